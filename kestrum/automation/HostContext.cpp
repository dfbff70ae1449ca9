// The shared state of the host's automation objects.
#include "kestrum/automation/HostContext.h"

#include <cassert>

namespace kestrum {

HostContext::HostContext(Settings settings, std::shared_ptr<const InputCodes> codes,
                         std::shared_ptr<Presentation> presentation)
    : settings_(std::move(settings)), codes_(std::move(codes)) {
    assert(codes_ && "HostContext needs the input codes: load them with InputCodes::Load first");
    SetPresentation(std::move(presentation));
}

HostContext::~HostContext() = default;

void HostContext::SetPresentation(std::shared_ptr<Presentation> presentation) {
    presentation_ = presentation ? std::move(presentation) : std::make_shared<StreamPresentation>();
}

DatabaseSettings HostContext::Database() const {
    return DatabaseSettings{settings_.database, settings_.busyTimeoutMs};
}

}  // namespace kestrum
