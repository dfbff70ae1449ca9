// Registering the host's two automation classes.
#include "kestrum/automation/AutomationServer.h"

#include "kestrum/automation/DataCtl.h"
#include "kestrum/automation/FuncStorage.h"
#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"

namespace kestrum {

AutomationServer::AutomationServer(std::shared_ptr<HostContext> context)
    : context_(std::move(context)) {
    plat::RegisterOleClass(kDataCtlProgId, [context = context_]() -> plat::DispatchPtr {
        try {
            return new DataCtl(OpenDatabase(context->Database()));
        } catch (const DatabaseError& error) {
            // The platform's own exception type, so that every library can catch it.
            throw plat::EOleError(UserMessage(error) + "\n(cannot create " + kDataCtlProgId + ")");
        }
    });
    plat::RegisterOleClass(kFuncStorageProgId, [context = context_]() -> plat::DispatchPtr {
        return new FuncStorage(context);
    });
}

AutomationServer::~AutomationServer() {
    plat::UnregisterOleClass(kDataCtlProgId);
    plat::UnregisterOleClass(kFuncStorageProgId);
}

}  // namespace kestrum
