// The static text label: a graphic control that shows its caption and never takes the focus.
#include "platform/ui/TLabel.h"

#include "platform/ui/ControlPicture.h"
#include "platform/ui/TWinControl.h"

namespace plat {

// Finds the label that names a control in one pass over its parent's children, and adds a label's
// own parts to a picture after the base class has described the rest. A visible label with a
// matching FocusControl ends the search at once; position only yields a candidate.
TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {}

TLabel::~TLabel() = default;

const TLabel* LabelOf(const TWinControl& control) {
    const TWinControl* parent = control.Parent();
    if (!parent) return nullptr;
    const TLabel* beside = nullptr;
    for (int i = 0; i < parent->GetControlCount(); ++i) {
        const auto* label = dynamic_cast<const TLabel*>(parent->GetControl(i));
        if (!label || !label->Visible()) continue;
        if (label->FocusControl == &control) return label;
        if (label->FocusControl) continue;  // it names another control
        const bool left = label->Left() + label->Width() <= control.Left();
        const bool sameLine = label->Top() < control.Top() + control.Height() &&
                              control.Top() < label->Top() + label->Height();
        // For a control at 100, labels at 10 and 60 that both end before it give the one at 60.
        if (left && sameLine && (!beside || label->Left() > beside->Left())) beside = label;
    }
    return beside;
}

void TLabel::Describe(ControlPicture& picture) {
    TGraphicControl::Describe(picture);
    picture.kind = ControlKind::Label;
    picture.text = Caption();
    picture.transparent = Transparent;
}

}  // namespace plat
