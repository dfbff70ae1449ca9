// Who may talk to the screen. The screen listens on 127.0.0.1 only and lets in only the
// browser of the user who started the host: the address it prints holds a random token,
// which the first request exchanges for a session cookie (HttpOnly, SameSite=Strict). Every
// later request must carry the cookie, name the screen's own Host, and come from the
// screen's own origin when it names one; anything else is forbidden. DNS rebinding fails on
// the Host check, other sites (other ports of this machine included) on the Origin and
// Sec-Fetch-Site checks. The token and the session are secrets: never log them.
#pragma once

#include <string>
#include <string_view>

namespace kestrum::screen {

class AccessGate {
  public:
    // A fresh token and session from the system's random source (128 bits each).
    AccessGate();
    // Known secrets, for tests.
    AccessGate(std::string token, std::string session);

    // The port the screen is bound to; Host and Origin must name it.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    // The address the user opens: http://127.0.0.1:PORT/?token=...
    std::string StartUrl() const;

    // The Host header names 127.0.0.1:PORT or localhost:PORT.
    bool IsOwnHost(std::string_view host) const;
    // The Origin header (when there is one) is http://127.0.0.1:PORT or http://localhost:PORT.
    bool IsOwnOrigin(std::string_view origin) const;
    // The Sec-Fetch-Site header (when there is one) says same-origin or none (typed in).
    static bool IsOwnFetchSite(std::string_view site);

    bool IsToken(std::string_view token) const;
    // The Cookie header carries the session.
    bool HasSession(std::string_view cookieHeader) const;
    // The Set-Cookie value that hands the session to the browser.
    std::string SessionCookie() const;

    static constexpr const char* kCookieName = "kestrum_session";

  private:
    std::string token_;
    std::string session_;
    int port_ = 0;
};

}  // namespace kestrum::screen
