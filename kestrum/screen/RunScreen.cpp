// The host's main loop while the screen runs, and its orderly end on a signal.
#include "kestrum/screen/RunScreen.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "kestrum/screen/ScreenPresentation.h"
#include "kestrum/screen/ScreenServer.h"
#include "kestrum/screen/Shelf.h"

namespace kestrum::screen {

namespace {

// Blocks the stop signals in this thread and so in every thread started after it; one
// thread then takes them with sigwait. Restores the old mask when it goes.
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~StopSignals() {
        Stop();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

    // Waits for a stop signal on a thread of its own, then runs onSignal.
    void Watch(std::function<void(int)> onSignal) {
        watcher_ = std::thread([this, onSignal = std::move(onSignal)] {
            int signal = 0;
            sigwait(&set_, &signal);
            if (done_.exchange(true)) return;  // woken by Stop
            onSignal(signal);
        });
    }

    // Ends the watch when no signal came.
    void Stop() {
        if (!watcher_.joinable()) return;
        // The signal stays blocked in the watcher, so sigwait takes it there.
        if (!done_.exchange(true)) pthread_kill(watcher_.native_handle(), SIGTERM);
        watcher_.join();
    }

  private:
    sigset_t set_{};
    sigset_t old_{};
    std::thread watcher_;
    std::atomic<bool> done_{false};
};

}  // namespace

int RunScreen(HostContext& context, ModuleHost& modules, std::ostream& out) {
    StopSignals signals;
    const Settings& settings = context.CurrentSettings();
    auto presentation = std::make_shared<ScreenPresentation>(settings.helpFolder);
    Shelf shelf(modules);
    ScreenModel model(shelf, *presentation);
    UiQueue ui;
    AccessGate gate;
    ScreenServer server(ui, model, gate, ScreenServerOptions{settings.port, settings.helpFolder});
    server.Start();

    context.SetPresentation(presentation);
    out << "Open " << gate.StartUrl() << std::endl;
    out << "Press Ctrl+C to stop the host." << std::endl;
    signals.Watch([&](int) { ui.Quit(); });

    ui.Run();

    signals.Stop();
    server.Stop();
    out << "Stopping: freeing the windows." << std::endl;
    shelf.FreeWindows(
        [](const std::string& message) { std::cerr << "kestrum-host: " << message << '\n'; });
    context.SetPresentation(nullptr);
    return 0;
}

}  // namespace kestrum::screen
