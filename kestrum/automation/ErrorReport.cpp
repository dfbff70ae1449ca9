// The application's error report, drawn by the host's presentation.
#include "kestrum/automation/ErrorReport.h"

#include "platform/ui/TApplication.h"

namespace kestrum {

void RouteErrorReport(std::shared_ptr<HostContext> context) {
    plat::Application->OnException = [context](plat::TObject*, const std::exception& error) {
        context->Present().ReportError(error.what());
    };
}

}  // namespace kestrum
