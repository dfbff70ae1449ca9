// Who may talk to the screen. The screen listens on 127.0.0.1 only and lets in only the
// browser of the user who started the host. The address it prints carries a random token in
// its fragment, which browsers never send to a server, put in a Referer or keep once the page
// has taken it out of the address bar. The page trades the token for a tab secret of its own
// (a fresh one for every tab that opens the address) and sends that secret in a request
// header with every request: a browser hands a header to no one, while it would hand a
// cookie of 127.0.0.1 to every other port of this machine. So the screen sets no cookie, and
// no cookie counts. Every request must also name the screen's own Host (DNS rebinding fails
// there) and come from the screen's own origin when it names one (other sites and the other
// ports of this machine fail there). Help topics open in tabs of their own, which hold no
// secret: the page gets a short-lived ticket for them with its answers. Token, tab secrets
// and tickets are secrets: never log them.
//
// Safe to use from any thread once the port is set.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::screen {

class AccessGate {
  public:
    using Clock = std::chrono::steady_clock;

    // A fresh token from the system's random source (128 bits).
    AccessGate();
    // A known token, for tests.
    explicit AccessGate(std::string token);

    // The port the screen is bound to; Host and Origin must name it. Set before serving.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    // The address the user opens: http://127.0.0.1:PORT/#token=...
    std::string StartUrl() const;

    // The Host header names 127.0.0.1:PORT or localhost:PORT.
    bool IsOwnHost(std::string_view host) const;
    // The Origin header (when there is one) is http://127.0.0.1:PORT or http://localhost:PORT.
    bool IsOwnOrigin(std::string_view origin) const;
    // The Sec-Fetch-Site header (when there is one) says same-origin or none (typed in).
    static bool IsOwnFetchSite(std::string_view site);
    // The Sec-Fetch-Mode and Sec-Fetch-Dest headers say that the browser opens a page in a tab
    // (not in a frame, not by a script's fetch). The host's private page that leads a new
    // browser to the screen is a file, and a browser calls a navigation from a file cross-site.
    static bool IsTopLevelNavigation(std::string_view mode, std::string_view dest);

    // The text is the printed token.
    bool IsToken(std::string_view token) const;
    // A new tab secret for the right token, nothing for any other text. The token stays
    // good while the host runs, so the printed address opens any number of tabs; the
    // secrets of the oldest tabs are forgotten once kMaxTabs are out. The secret is issued
    // to the tab of that name (the page names itself with a random name of its own) and
    // goes with no other name; one issued to no name (a tool's, a test's) goes with any.
    std::optional<std::string> OpenTab(std::string_view token, std::string_view tab = {});
    // The text is the secret of a tab that is still known, and tab is the name it was
    // issued to.
    bool IsTab(std::string_view secret, std::string_view tab) const;

    // A ticket that opens the help folder for kTicketLifetime from now.
    std::string HelpTicket();
    // The text is a ticket that has not yet run out at now.
    bool IsHelpTicket(std::string_view ticket, Clock::time_point now = Clock::now()) const;

    // The request headers the page sends: the token once, when it opens its tab; the tab
    // secret and the tab's name always.
    static constexpr const char* kTokenHeader = "Kestrum-Token";
    static constexpr const char* kTabSecretHeader = "Kestrum-Tab-Secret";
    static constexpr const char* kTabNameHeader = "Kestrum-Tab-Name";
    static constexpr size_t kMaxTabs = 32;
    static constexpr size_t kMaxTickets = 32;
    static constexpr std::chrono::seconds kTicketLifetime{120};

  private:
    struct Ticket {
        std::string secret;
        Clock::time_point expires;
    };
    struct Tab {
        std::string secret;
        std::string name;  // empty: issued to no name
    };

    std::string token_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::deque<Tab> tabs_;        // oldest first
    std::deque<Ticket> tickets_;  // oldest first
};

}  // namespace kestrum::screen
