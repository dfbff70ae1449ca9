// The host's main loop while the screen runs, and its orderly end when the user stops it
// (Ctrl+C, a signal, the console closed).
#include "kestrum/screen/RunScreen.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "kestrum/database/Database.h"
#include "kestrum/screen/StopRequests.h"
#include "kestrum/screen/session/ScreenPresentation.h"
#include "kestrum/screen/session/Shelf.h"
#include "kestrum/screen/transport/BrowserOpener.h"
#include "kestrum/screen/transport/ScreenServer.h"

namespace kestrum::screen {

namespace {

// How long the screen waits for the user-interface thread: longer than a statement keeps it
// (the wait for a lock, the statement's own grace, and a margin for the rest of a save), so
// that a request is never refused as busy for a save that then goes on and commits.
std::chrono::milliseconds ScreenWait(const Settings& settings) {
    constexpr std::chrono::milliseconds kLeast{10000}, kMargin{2000};
    return std::max(kLeast,
                    std::chrono::milliseconds(settings.busyTimeoutMs + settings.graceMs) + kMargin);
}

}  // namespace

int RunScreen(HostContext& context, ModuleHost& modules, std::ostream& out) {
    StopRequests signals;
    const Settings& settings = context.CurrentSettings();
    auto presentation = std::make_shared<ScreenPresentation>(settings.helpFolder);
    Shelf shelf(modules);
    // What setting up the database left undone, or else the answer the database gave last
    // about the modify right: the start page asks for its note at every picture, which must
    // not put a question to the database each time.
    shelf.SetNote([&context]() -> std::string {
        if (!context.DatabaseProblem().empty()) return context.DatabaseProblem();
        return context.ModifyRefusedByDatabase() ? kReadOnlyNote : "";
    });
    ScreenModel model(shelf, *presentation);
    UiQueue ui;
    AccessGate gate;
    ScreenServerOptions options{settings.port, settings.helpFolder};
    options.uiTimeout = ScreenWait(settings);
    ScreenServer server(ui, model, gate, options);
    server.Start();

    context.SetPresentation(presentation);
    out << "Open " << gate.StartUrl() << std::endl;
    // The page that opened the browser goes when the screen stops, however it stops.
    std::unique_ptr<BrowserLaunch> browser;
    if (settings.openBrowser)
        browser = OpenInBrowser(gate.StartUrl(), settings.runtimeFolder, std::cerr);
    out << "Press Ctrl+C to stop the host." << std::endl;
    // A statement under way is cancelled, so that the user-interface thread ends its task and
    // sees the quit at once, whatever lock the statement waits for.
    signals.Watch([&] {
        StopStatements();
        ui.Quit();
    });

    ui.Run();

    signals.Stop();
    browser.reset();
    server.Stop();
    out << "Stopping: freeing the windows." << std::endl;
    shelf.FreeWindows(
        [](const std::string& message) { std::cerr << "kestrum-host: " << message << '\n'; });
    context.SetPresentation(nullptr);
    return 0;
}

}  // namespace kestrum::screen
