// The masked edit box; the mask is kept but not enforced by this platform.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TCustomEdit.h"

namespace plat {

class PLATFORM_API TMaskEdit : public TCustomEdit {
  public:
    using TCustomEdit::TCustomEdit;
    ~TMaskEdit() override;
    AnsiString EditMask;
};

}  // namespace plat
