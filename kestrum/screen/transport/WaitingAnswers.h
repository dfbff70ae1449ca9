// The state requests that the screen answers while the user-interface thread waits for a
// database server: a server that does not answer keeps a statement, and so the thread, for up
// to the busy timeout and its grace, and every request queued behind it would wait as long.
// Once the wait has lasted a moment, each state request that waits for the thread is answered
// from the last picture the driving tab was sent, with "waiting": true and without notes; the
// thread still answers it later, and that answer is dropped. Only requests that change
// nothing are answered so: input, opening and claiming keep their turn on the thread.
// No control is touched: the picture is text the thread wrote.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "kestrum/screen/transport/HttpConnections.h"

namespace kestrum::screen {

class WaitingAnswers {
  public:
    // send answers a request with a JSON body, from the watching thread.
    using Send = std::function<void(const Responder& res, std::string body)>;
    WaitingAnswers(Send send, std::chrono::milliseconds moment);
    // Stops watching.
    ~WaitingAnswers();
    WaitingAnswers(const WaitingAnswers&) = delete;
    WaitingAnswers& operator=(const WaitingAnswers&) = delete;

    // The whole state just answered to a tab that drives the screen (any thread; the
    // user-interface thread in practice).
    void Remember(const std::string& tab, std::string picture);

    // A state request of tab, with the page's "since", that now waits for the thread. Returns
    // the ticket that Release takes once the thread has answered it.
    uint64_t Hold(const Responder& res, std::string tab, int since);
    void Release(uint64_t ticket);

    // The answer given from the picture: the driving tab's last picture with "waiting": true,
    // no notes and its lastNote no later than since; {"elsewhere": true} for another tab;
    // {"waiting": true} alone before any picture.
    static std::string WaitingText(const std::string& picture, const std::string& pictureTab,
                                   const std::string& tab, int since);

  private:
    struct Held {
        Responder res;
        std::string tab;
        int since;
    };

    void Watch();

    Send send_;
    std::chrono::milliseconds moment_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint64_t, Held> held_;
    uint64_t lastTicket_ = 0;
    std::string picture_;
    std::string pictureTab_;
    bool stopping_ = false;
    std::thread watcher_;  // last: it starts once the rest is there
};

}  // namespace kestrum::screen
