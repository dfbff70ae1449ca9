// The combo box: an edit text with a list of items.
#pragma once

#include <vector>

#include "platform/PlatformApi.h"
#include "platform/ui/TWinControl.h"

namespace plat {

class PLATFORM_API TComboBox : public TWinControl {
  public:
    explicit TComboBox(TComponent* owner);
    ~TComboBox() override;

    std::vector<AnsiString> Items;
    TNotifyEvent OnChange;

    void Describe(ControlPicture& picture) override;

  protected:
    AnsiString GetText() const override { return text_; }
    void SetTextValue(const AnsiString& text) override;

  private:
    AnsiString text_;
};

}  // namespace plat
