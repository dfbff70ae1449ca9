// The currency edit of the list component's editors: one more edit kind.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TCustomEdit.h"

namespace plat {

class PLATFORM_API TdxCurrencyEdit : public TCustomEdit {
  public:
    using TCustomEdit::TCustomEdit;
    ~TdxCurrencyEdit() override;
    int DecimalPlaces = 2;
};

}  // namespace plat
