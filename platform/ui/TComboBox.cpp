// The combo box. The program's assignment of its text runs no change event: only the user's
// edits do, as with the platform's combo boxes.
#include "platform/ui/TComboBox.h"

#include "platform/ui/ControlPicture.h"
#include "platform/ui/TLabel.h"

namespace plat {

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner) {
    SetColor(clWindow);
}

TComboBox::~TComboBox() = default;

void TComboBox::SetTextValue(const AnsiString& text) {
    text_ = text;
}

void TComboBox::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::Combo;
    if (const TLabel* label = LabelOf(*this)) picture.label = label->Caption();
}

}  // namespace plat
