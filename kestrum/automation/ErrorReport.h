// Routes the platform application's error report (an exception that left an event handler of
// a module's window) to the host's presentation.
#pragma once

#include <memory>

#include "kestrum/automation/HostContext.h"

namespace kestrum {

// Installs the route; the presentation is looked up at each report, so a later
// SetPresentation takes effect at once. The context is kept alive by the route.
void RouteErrorReport(std::shared_ptr<HostContext> context);

}  // namespace kestrum
