// The static text label.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TControl.h"

namespace plat {

class PLATFORM_API TLabel : public TGraphicControl {
  public:
    explicit TLabel(TComponent* owner);
    ~TLabel() override;
    bool Transparent = false;
    // The control the label names, where it is set; otherwise a label names the control it
    // stands beside (LabelOf).
    TWinControl* FocusControl = nullptr;

    void Describe(ControlPicture& picture) override;
};

// The label that names the control: the one whose FocusControl it is, or else the nearest
// label of the same parent that stands to its left on the same line. None when there is none.
PLATFORM_API const TLabel* LabelOf(const TWinControl& control);

}  // namespace plat
