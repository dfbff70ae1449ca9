// Stop requests on Linux: SIGINT, SIGTERM and SIGHUP are blocked in the main thread and so in
// every thread started after it; one thread takes them with sigwait.
#include <pthread.h>
#include <signal.h>

#include "kestrum/screen/StopRequests.h"

namespace kestrum::screen {

struct StopRequests::State {
    sigset_t set{};
    sigset_t old{};
};

StopRequests::StopRequests() : state_(new State) {
    sigemptyset(&state_->set);
    sigaddset(&state_->set, SIGINT);
    sigaddset(&state_->set, SIGTERM);
    sigaddset(&state_->set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &state_->set, &state_->old);
}

StopRequests::~StopRequests() {
    Stop();
    pthread_sigmask(SIG_SETMASK, &state_->old, nullptr);
    delete state_;
}

void StopRequests::Watch(std::function<void()> onStop) {
    watcher_ = std::thread([this, onStop = std::move(onStop)] {
        int signal = 0;
        sigwait(&state_->set, &signal);
        if (done_.exchange(true)) return;  // woken by Stop
        onStop();
    });
}

void StopRequests::Stop() {
    if (!watcher_.joinable()) return;
    // The signal stays blocked in the watcher, so sigwait takes it there.
    if (!done_.exchange(true)) pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
}

}  // namespace kestrum::screen
