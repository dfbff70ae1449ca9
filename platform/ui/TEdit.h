// The plain edit box.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TCustomEdit.h"

namespace plat {

class PLATFORM_API TEdit : public TCustomEdit {
  public:
    using TCustomEdit::TCustomEdit;
    ~TEdit() override;
};

}  // namespace plat
