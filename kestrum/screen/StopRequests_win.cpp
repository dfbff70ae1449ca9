// Stop requests on Windows: a console control handler (SetConsoleCtrlHandler), which the
// system calls on a thread of its own, wakes the watch through an event. For the console
// closed, the user logging off or the system shutting down, Windows ends the process once
// the handler returns, so the handler waits there (within the few seconds Windows allows)
// until the host has freed its windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "kestrum/screen/StopRequests.h"

namespace kestrum::screen {

struct StopRequests::State {
    HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

namespace {

// The console's handler has no context argument: the one watch of the process.
std::atomic<StopRequests::State*> current{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    StopRequests::State* state = current.load();
    if (!state) return FALSE;
    SetEvent(state->requested);
    const bool ending =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (ending) WaitForSingleObject(state->finished, 4500);
    return TRUE;
}

}  // namespace

StopRequests::StopRequests() : state_(new State) {
    current.store(state_);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequests::~StopRequests() {
    Stop();
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    current.store(nullptr);
    // A handler still waiting for the end goes on now. The state is kept: a handler the
    // system started just before may still read it, and there is one per process.
    SetEvent(state_->finished);
}

void StopRequests::Watch(std::function<void()> onStop) {
    watcher_ = std::thread([this, onStop = std::move(onStop)] {
        WaitForSingleObject(state_->requested, INFINITE);
        if (done_.exchange(true)) return;  // woken by Stop
        onStop();
    });
}

void StopRequests::Stop() {
    if (!watcher_.joinable()) return;
    if (!done_.exchange(true)) SetEvent(state_->requested);
    watcher_.join();
}

}  // namespace kestrum::screen
