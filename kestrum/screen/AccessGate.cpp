// The screen's access checks and its secrets.
#include "kestrum/screen/AccessGate.h"

#include <unistd.h>

#include <array>
#include <stdexcept>

namespace kestrum::screen {

namespace {

// Each byte becomes two digits, high half first: 0xA7 gives "a7", and 16 bytes give 32 characters.
std::string RandomHex(size_t bytes) {
    std::array<unsigned char, 32> random{};
    // The size is tested first, so getentropy is never asked to write past the 32-byte buffer.
    if (bytes > random.size() || getentropy(random.data(), bytes) != 0)
        throw std::runtime_error("the system's random source failed; the screen cannot start");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes; ++i) {
        text += kHex[random[i] >> 4];
        text += kHex[random[i] & 15];
    }
    return text;
}

// Compares without stopping at the first difference, so that timing tells nothing.
bool SecretEquals(std::string_view a, std::string_view b) {
    // Two empty strings count as different, so an empty value from a request matches nothing.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char difference = 0;
    // A bit that differs stays set through the later steps: '7' against '5' leaves 2, and the
    // result can no longer be 0.
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

AccessGate::AccessGate() : token_(RandomHex(16)), session_(RandomHex(16)) {}

AccessGate::AccessGate(std::string token, std::string session)
    : token_(std::move(token)), session_(std::move(session)) {}

// The port is 0 until SetPort is called, so the address is of use only after that.
std::string AccessGate::StartUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

// The match is exact and includes the port: with port 8080, "localhost:8080" passes and
// "localhost" alone does not.
bool AccessGate::IsOwnHost(std::string_view host) const {
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool AccessGate::IsOwnOrigin(std::string_view origin) const {
    // An origin with another scheme, or the literal "null", is turned into an empty host.
    // IsOwnHost refuses that, since its names always hold a port.
    return origin.empty() || IsOwnHost(origin.substr(0, 7) == "http://" ? origin.substr(7) : "");
}

bool AccessGate::IsOwnFetchSite(std::string_view site) {
    return site.empty() || site == "same-origin" || site == "none";
}

bool AccessGate::IsToken(std::string_view token) const {
    return SecretEquals(token, token_);
}

bool AccessGate::HasSession(std::string_view cookieHeader) const {
    // "a=1; kestrum_session=...; b=2"
    const std::string_view name = kCookieName;
    for (size_t at = 0; at < cookieHeader.size();) {
        // The last pair has no semicolon and ends with the header. For "a=1" end is 3 and at
        // becomes 4, which ends the loop.
        size_t end = cookieHeader.find(';', at);
        if (end == std::string_view::npos) end = cookieHeader.size();
        std::string_view pair = cookieHeader.substr(at, end - at);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
        // The length test comes first because pair[name.size()] is read next. A pair of the right
        // name with another value does not end the search, so a later pair may still match.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=' && SecretEquals(pair.substr(name.size() + 1), session_)) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// With neither Max-Age nor Expires, the browser keeps the cookie only for its own session.
std::string AccessGate::SessionCookie() const {
    return std::string(kCookieName) + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace kestrum::screen
