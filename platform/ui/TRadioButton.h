// The radio button.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TWinControl.h"

namespace plat {

class PLATFORM_API TRadioButton : public TWinControl {
  public:
    explicit TRadioButton(TComponent* owner);
    ~TRadioButton() override;
    bool Checked = false;
    // Checks the button (and unchecks the other radio buttons of its parent), then runs
    // OnClick; a disabled button does nothing.
    void Click() override;

    void Describe(ControlPicture& picture) override;
};

}  // namespace plat
