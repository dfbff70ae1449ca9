// Registering the host's two automation classes.
#include "kestrum/automation/AutomationServer.h"

#include "kestrum/automation/DataCtl.h"
#include "kestrum/automation/FuncStorage.h"
#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"

namespace kestrum {

AutomationServer::AutomationServer(std::shared_ptr<HostContext> context)
    : context_(std::move(context)), idle_(std::make_shared<IdleConnections>()) {
    // The factories capture copies of the shared pointers, not this, so an object they made never
    // reaches back into the server.
    plat::RegisterOleClass(
        kDataCtlProgId, [context = context_, idle = idle_]() -> plat::DispatchPtr {
            try {
                // The settings are read at each creation, so a change of database reaches the next
                // DataCtl while existing ones keep their connection.
                DatabaseSettings settings = context->Database();
                std::unique_ptr<DbConnection> connection = idle->Take(settings);
                return new DataCtl(std::move(connection),
                                   [idle, settings = std::move(settings)](
                                       std::unique_ptr<DbConnection> released) mutable {
                                       // The connection goes back with the settings it was taken
                                       // for, not the context's current ones, which may name
                                       // another database by then. Moving them out means this
                                       // release can run only once.
                                       idle->Give(std::move(released), std::move(settings));
                                   });
            } catch (const DatabaseError& error) {
                // The platform's own exception type, so that every library can catch it.
                throw plat::EOleError(UserMessage(error) + "\n(cannot create " + kDataCtlProgId +
                                      ")");
            }
        });
    plat::RegisterOleClass(kFuncStorageProgId, [context = context_]() -> plat::DispatchPtr {
        return new FuncStorage(context);
    });
}

// Both classes are unregistered before the idle connections close, so no factory can be started on
// a closed store.
AutomationServer::~AutomationServer() {
    plat::UnregisterOleClass(kDataCtlProgId);
    plat::UnregisterOleClass(kFuncStorageProgId);
    idle_->Close();
}

}  // namespace kestrum
