// The radio button: a click checks it and unchecks the other radio buttons of its parent.
#include "platform/ui/TRadioButton.h"

#include "platform/ui/ControlPicture.h"
#include "platform/ui/TButton.h"

namespace plat {

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) {}

TRadioButton::~TRadioButton() = default;

void TRadioButton::Click() {
    if (!EffectivelyEnabled()) return;
    if (TWinControl* parent = Parent()) {
        for (int i = 0; i < parent->GetControlCount(); ++i) {
            auto* other = dynamic_cast<TRadioButton*>(parent->GetControl(i));
            if (other && other != this) other->Checked = false;
        }
    }
    Checked = true;
    TControl::Click();
}

void TRadioButton::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::Radio;
    picture.caption = SplitCaption(Caption());
    picture.checked = Checked;
}

}  // namespace plat
