// The serve command's screen: runs the host until the user quits.
#pragma once

#include <iosfwd>

#include "kestrum/automation/HostContext.h"
#include "kestrum/modules/ModuleHost.h"

namespace kestrum::screen {

// Serves the shelf and the module windows on 127.0.0.1 at the settings' port and prints the
// address to open (with its access token) once on out; on a desktop it also opens the address
// in the browser, unless the settings say not to (OpenInBrowser). The calling thread becomes
// the user-interface thread: it runs every request's work until the user quits, from the shelf
// or with Ctrl+C (SIGINT), SIGTERM or SIGHUP. Then every window the shelf created is freed
// with FreeModule; the libraries stay loaded for the caller to unload. The messages of the
// module and the application's error report go to the page while the screen runs.
// Returns the exit status (0). Raises ScreenError when the port is taken.
int RunScreen(HostContext& context, ModuleHost& modules, std::ostream& out);

}  // namespace kestrum::screen
