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

    void Describe(ControlPicture& picture) override;
};

}  // namespace plat
