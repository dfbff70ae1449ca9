// The screen's access checks and its secrets.
#include "kestrum/screen/transport/AccessGate.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "kestrum/system/Process.h"

namespace kestrum::screen {

namespace {

// Issues random secrets and checks what a request presents against them. OpenTab trades the token
// for a tab secret, which IsTab then checks together with the tab's name; HelpTicket and
// IsHelpTicket do the like with secrets that run out. StartUrl, IsOwnHost and IsOwnOrigin build on
// port_, so the port must be set before they are used. mutex_ guards the two bounded lists, while
// token_ and port_ are read without it.
std::string RandomHex(size_t bytes) {
    std::array<unsigned char, 32> random{};
    try {
        if (bytes > random.size()) throw std::runtime_error("too many bytes");
        system::RandomBytes(random.data(), bytes);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("the system's random source failed; the screen cannot start");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes; ++i) {
        // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 characters.
        text += kHex[random[i] >> 4];
        text += kHex[random[i] & 15];
    }
    return text;
}

// Compares without stopping at the first difference, so that timing tells nothing.
bool SecretEquals(std::string_view a, std::string_view b) {
    // Two empty texts do not match, so a missing secret is refused even where the known one is
    // empty.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

AccessGate::AccessGate() : token_(RandomHex(16)) {}

AccessGate::AccessGate(std::string token) : token_(std::move(token)) {}

std::string AccessGate::StartUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

bool AccessGate::IsOwnHost(std::string_view host) const {
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool AccessGate::IsOwnOrigin(std::string_view origin) const {
    return origin.empty() || IsOwnHost(origin.substr(0, 7) == "http://" ? origin.substr(7) : "");
}

bool AccessGate::IsOwnFetchSite(std::string_view site) {
    // The value same-site is refused too, since it also covers other ports of the same host.
    return site.empty() || site == "same-origin" || site == "none";
}

bool AccessGate::IsTopLevelNavigation(std::string_view mode, std::string_view dest) {
    return mode == "navigate" && dest == "document";
}

bool AccessGate::IsToken(std::string_view token) const {
    return SecretEquals(token, token_);
}

std::optional<std::string> AccessGate::OpenTab(std::string_view token, std::string_view tab) {
    if (!IsToken(token)) return std::nullopt;
    std::string secret = RandomHex(16);
    std::lock_guard lock(mutex_);
    // With 32 tabs out, the 33rd pushes out the oldest, whose secret IsTab then no longer knows.
    if (tabs_.size() == kMaxTabs) tabs_.pop_front();
    tabs_.push_back(Tab{secret, std::string(tab)});
    return secret;
}

bool AccessGate::IsTab(std::string_view secret, std::string_view tab) const {
    std::lock_guard lock(mutex_);
    // Every one is compared, so that timing does not tell which tab matched.
    bool known = false;
    for (const Tab& issued : tabs_)
        known |= SecretEquals(secret, issued.secret) && (issued.name.empty() || issued.name == tab);
    return known;
}

std::string AccessGate::HelpTicket() {
    std::string secret = RandomHex(16);
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // Each ticket has the same lifetime and now is read under the lock, so the front one runs out
    // first and the loop can stop at the first live ticket. With 32 live tickets it drops one and
    // stops at 31.
    while (!tickets_.empty() &&
           (tickets_.front().expires <= now || tickets_.size() == kMaxTickets)) {
        tickets_.pop_front();
    }
    tickets_.push_back(Ticket{secret, now + kTicketLifetime});
    return secret;
}

bool AccessGate::IsHelpTicket(std::string_view ticket, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    bool valid = false;
    for (const Ticket& known : tickets_)
        valid |= SecretEquals(ticket, known.secret) && now < known.expires;
    return valid;
}

}  // namespace kestrum::screen
