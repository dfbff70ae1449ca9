// The screen's HTTP server on 127.0.0.1: the page's files, the page's requests (each one
// carried onto the user-interface thread through the UiQueue, its answer awaited with a time
// limit), and the help topics. The head of every request passes the AccessGate first; slow
// and idle clients are bounded by the connections underneath (HttpConnections.h), and a
// connection that has shown the token or a tab secret is kept before every other.
//   GET  /, /<file>          the page and its scripts and styles: no secret in them
//   POST /api/tab            opens a tab: Kestrum-Token, the printed token, checked on the
//                            head; Kestrum-Tab-Name, the tab's name; answers {"secret": the
//                            tab secret}
//   GET  /api/state?since=n                        ScreenModel::State        (tab secret);
//                            while the user-interface thread waits for a database server,
//                            the last picture with "waiting": true (WaitingAnswers.h)
//   POST /api/open, /api/input, /api/dismiss       ScreenModel, JSON bodies  (tab secret)
//   POST /api/quit           the host stops after answering                  (tab secret)
//   GET  /help/<ticket>/<topic>   a file of the help folder, with a ticket from an answer
// The tab secret travels in the Kestrum-Tab-Secret header, with the name of the tab it was
// issued to in Kestrum-Tab-Name; cookies count for nothing. A GET takes no body, the token
// exchange a small one.
// Refusals: 401 (no tab secret, token or ticket, or a wrong one), 403 (a foreign Host, Origin
// or fetch site; a wrong token), 404, 405, 413 (a body over the limit, or any body on a GET),
// 415 (a POST that is not JSON), 431 (a head over the limit), 400 (a malformed request or
// number, or a head whose framing is not strict), 503 (the user-interface thread did not
// answer in time, or the host is stopping).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "kestrum/screen/session/ScreenModel.h"
#include "kestrum/screen/session/UiQueue.h"
#include "kestrum/screen/transport/AccessGate.h"

namespace kestrum::screen {

// The screen cannot start: its port is taken or cannot be bound.
class ScreenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~ScreenError() override;
};

struct ScreenServerOptions {
    int port = 8700;  // 0: any free port
    std::filesystem::path helpFolder;
    std::chrono::milliseconds uiTimeout{10000};
    size_t maxBody = 64 * 1024;
    // A connection that has not sent a whole request head in this time is closed.
    std::chrono::milliseconds headTimeout{5000};
    // Far above what a page needs (a few), far below what the system allows.
    size_t maxConnections = 64;
    // How long the user-interface thread may wait for a database before a state request is
    // answered from the last picture, with "waiting" (WaitingAnswers.h).
    std::chrono::milliseconds waitingMoment{300};
};

class ScreenServer {
  public:
    // ui, model and gate must outlive the server. Only tasks posted to ui touch the model.
    ScreenServer(UiQueue& ui, ScreenModel& model, AccessGate& gate, ScreenServerOptions options);
    // Stops the server when it still runs.
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Binds 127.0.0.1 and serves on a thread of its own; returns once the server accepts
    // connections. The gate learns the port. Raises ScreenError when the port is taken.
    void Start();
    int Port() const;
    // Stops accepting, finishes the requests in progress and joins the server's thread.
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrum::screen
