// What the host's automation objects share: the current settings, the input codes and the
// presentation. The objects read the settings at every call, so a change reaches the next
// call. Used on the host's user-interface thread only.
#pragma once

#include <memory>

#include "kestrum/database/Database.h"
#include "kestrum/codes/InputCodes.h"
#include "kestrum/automation/Presentation.h"
#include "kestrum/settings/Settings.h"

namespace kestrum {

class HostContext {
  public:
    // A null presentation means the default one, on standard error.
    HostContext(Settings settings, std::shared_ptr<const InputCodes> codes,
                std::shared_ptr<Presentation> presentation = nullptr);
    ~HostContext();

    const Settings& CurrentSettings() const { return settings_; }
    void SetSettings(Settings settings) { settings_ = std::move(settings); }

    const InputCodes& Codes() const { return *codes_; }

    Presentation& Present() const { return *presentation_; }
    // Replaces the presentation (the screen installs its own); null restores the default.
    void SetPresentation(std::shared_ptr<Presentation> presentation);

    DatabaseSettings Database() const;

  private:
    Settings settings_;
    std::shared_ptr<const InputCodes> codes_;
    std::shared_ptr<Presentation> presentation_;
};

}  // namespace kestrum
