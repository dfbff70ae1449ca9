// The push button. Its caption marks the accelerator letter with '&'.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/TWinControl.h"

namespace plat {

class PLATFORM_API TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    // The accelerator letter, upper-cased, or 0 when the caption has none ("&&" is a literal
    // ampersand).
    char Accelerator() const;
    // The caption without the accelerator marks.
    AnsiString DisplayCaption() const;

    // Runs OnClick when the button is enabled.
    void Click() override;
    // Enter and Space press the focused button.
    bool DefaultKeyDown(uint16_t key, TShiftState shift) override;
};

}  // namespace plat
