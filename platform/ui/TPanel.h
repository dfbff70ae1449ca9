// The panel: a container with an outer and an inner bevel.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TWinControl.h"

namespace plat {

class PLATFORM_API TPanel : public TWinControl {
  public:
    explicit TPanel(TComponent* owner);
    ~TPanel() override;

    TBevelCut BevelOuter = TBevelCut::Raised;
    TBevelCut BevelInner = TBevelCut::None;
    int BevelWidth = 1;
    int BorderWidth = 0;

    // The bounds less the bevels and the border: BorderWidth, plus BevelWidth for each of
    // BevelOuter and BevelInner that is not None.
    TRect ClientRect() const override;
    // A container: Tab passes it by and a click leaves the focus where it is.
    bool AcceptsFocus() const override { return false; }

    void Describe(ControlPicture& picture) override;
};

}  // namespace plat
