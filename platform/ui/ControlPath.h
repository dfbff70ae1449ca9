// The handles by which a backend names a form's controls: a control's Name where no other
// control of its form has the same one, otherwise its path of child positions from the form
// ("#0.3.1"); the form itself is "#". Handles are GB2312, as names are.
#pragma once

#include <string_view>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/text/AnsiString.h"

namespace plat {

class TControl;
class TForm;

// The control's path of child positions from its form: "#0.3.1", "#" for the form.
PLATFORM_API AnsiString PathOf(const TControl& control);
// The control's handle.
PLATFORM_API AnsiString ControlId(const TControl& control);
// The control of the form with that handle, or none.
PLATFORM_API TControl* FindControl(TForm& form, std::string_view id);

// The handles of one form's controls, its names counted once: for a backend that names every
// control of a form in one go.
class PLATFORM_API ControlIds {
  public:
    explicit ControlIds(const TForm& form);
    // The handle of a control of that form.
    AnsiString Of(const TControl& control) const;

  private:
    const TForm& form_;
    std::vector<std::string_view> names_;  // of every control of the form, sorted
};

}  // namespace plat
