// The real kestrum-host program, started over a database with its screen on a free loopback
// port, and a client that talks to the screen as its page does: the printed address's token
// traded for a tab secret, then JSON requests that carry the secret in their Kestrum-Tab-Secret
// header and the page's own Origin, and no cookie.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/proof/ProofRig.h"

namespace proof {

class ScreenHost {
  public:
    // Whether the host may open a browser: never (--no-browser, so that tests run on a desktop
    // start none), or as its settings and the session say.
    enum class Browser { Never, AsConfigured };

    // Starts kestrum-host serve over the database with the given extra flags; returns once it
    // has printed the address of its screen. Raises std::runtime_error when it does not.
    ScreenHost(const std::string& hostProgram, const std::string& database,
               const std::vector<std::string>& flags = {}, Browser browser = Browser::Never);
    // Stops the host (SIGTERM) and waits for it.
    ~ScreenHost();

    int Port() const { return port_; }
    // What the host printed before the address of its screen, a line each.
    const std::vector<std::string>& StartLines() const { return startLines_; }
    const std::string& StartUrl() const { return url_; }
    // The token of the printed address (its fragment: "#token=...").
    std::string Token() const;
    ChildProcess& Process() { return *process_; }
    // Stops the host and returns its wait status.
    int Stop();

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
    std::vector<std::string> startLines_;
    int port_ = 0;
    bool stopped_ = false;
};

struct Reply {
    int status = -1;  // -1: no answer
    std::string body;
    nlohmann::json Json() const;  // raises for a body that is not JSON
};

class ScreenClient {
  public:
    // Trades the host's token for a tab secret. Raises std::runtime_error when refused.
    explicit ScreenClient(const ScreenHost& host);
    // A client of its own connection with the same tab secret, for another thread.
    std::unique_ptr<ScreenClient> Another() const;

    Reply Get(const std::string& target);
    // POST with the page's headers and a JSON body (text as it is, malformed or not).
    Reply Post(const std::string& path, const std::string& body,
               const std::string& contentType = "application/json");
    Reply Post(const std::string& path, const nlohmann::json& body) {
        return Post(path, body.dump());
    }

    // The state's first window: its id, and the picture of its control with that id.
    static int WindowId(const nlohmann::json& state);
    static const nlohmann::json* ControlPicture(const nlohmann::json& state, const std::string& id);

    // The tab secret.
    const std::string& Secret() const { return secret_; }
    // Gives up waiting for an answer after this long (60 s unless set).
    void SetReadTimeout(std::chrono::milliseconds timeout);

  private:
    ScreenClient(int port, std::string secret);
    void Configure();
    httplib::Headers Headers() const;
    int port_;
    std::string secret_;
    httplib::Client client_;
};

}  // namespace proof
