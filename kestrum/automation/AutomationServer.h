// The host's automation server: registers Kestrum.DataCtl and Kestrum.FuncStorage in the
// platform's class registry for as long as it lives. Create it before loading any module.
// The registry is process-wide, so there is one server at a time: destroying one unregisters
// both classes, whoever registered them last.
#pragma once

#include <memory>

#include "kestrum/automation/HostContext.h"
#include "kestrum/database/IdleConnections.h"

namespace kestrum {

class AutomationServer {
  public:
    // Each Kestrum.DataCtl made from now on has a connection of its own to the database the
    // context's settings name at that moment: the one a released DataCtl left, reset, when it
    // leads there and is still sound, otherwise a new one. A connection that cannot be opened
    // raises from CreateOleObject with the database's message.
    explicit AutomationServer(std::shared_ptr<HostContext> context);
    ~AutomationServer();

    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;

  private:
    std::shared_ptr<HostContext> context_;
    // Shared with the DataCtl objects, which may outlive the server; closed with it.
    std::shared_ptr<IdleConnections> idle_;
};

}  // namespace kestrum
