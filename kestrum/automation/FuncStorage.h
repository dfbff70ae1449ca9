// Kestrum.FuncStorage: host parameters, messages, input codes, help and the operator's
// rights, answered from the host's current settings at every call; the rights are those of
// the settings less what the database does not let this login do (HostContext::Rights).
//   CustomParam[name]            "AreaCode" -> text; "Color-1", "Color-2", "Color-5" -> integer
//   alert(message)  ShowHint(message)
//   getpym(name) -> text         getwbm(name) -> text
//   HelpFile() -> the help folder as text    OpenHelp(helpFile, topic)
//   rightparam() -> "", "1", "1&&5", ...
#pragma once

#include <memory>

#include "kestrum/automation/HostContext.h"
#include "platform/automation/Dispatch.h"

namespace kestrum {

inline constexpr const char* kFuncStorageProgId = "Kestrum.FuncStorage";

class FuncStorage : public plat::DispatchObject {
  public:
    explicit FuncStorage(std::shared_ptr<HostContext> context);
    ~FuncStorage() override;

  private:
    plat::Variant CustomParam(const std::string& name) const;
    void OpenHelp(const std::string& folder, const std::string& topic) const;

    std::shared_ptr<HostContext> context_;
};

}  // namespace kestrum
