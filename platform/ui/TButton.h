// The push button. Its caption marks the accelerator letter with '&'.
#pragma once

#include "platform/PlatformApi.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TWinControl.h"

namespace plat {

// The caption split around its accelerator mark: the one rule for every captioned control
// and every backend.
PLATFORM_API CaptionParts SplitCaption(const AnsiString& caption);

class PLATFORM_API TButton : public TWinControl {
  public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    // The accelerator letter, upper-cased, or 0 when the caption marks none or marks a
    // character that is not an ASCII letter or digit ("&&" is a literal ampersand).
    char Accelerator() const;
    // The caption without the accelerator marks.
    AnsiString DisplayCaption() const;

    // Runs OnClick when the button is enabled.
    void Click() override;
    // Enter and Space press the focused button.
    bool DefaultKeyDown(uint16_t key, TShiftState shift) override;

    void Describe(ControlPicture& picture) override;
};

}  // namespace plat
