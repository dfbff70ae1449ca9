// The user's request to stop the host while its screen runs: Ctrl+C, and on Linux SIGTERM
// and SIGHUP, on Windows Ctrl+Break and the console window closed. StopRequests_posix.cpp
// and StopRequests_win.cpp implement it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kestrum::screen {

// Made first in the host's main thread, before any other thread starts: from then on a stop
// request reaches only the watch, never the process's default handling (which would end the
// host without freeing its windows). Made once per process.
class StopRequests {
  public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Runs onStop on a thread of its own at the first stop request.
    void Watch(std::function<void()> onStop);
    // Ends the watch when no request came; after it returns onStop is not running.
    void Stop();

    struct State;  // the platform's

  private:
    State* state_;
    std::thread watcher_;
    std::atomic<bool> done_{false};
};

}  // namespace kestrum::screen
