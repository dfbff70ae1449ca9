// The static text label: a graphic control that shows its caption and never takes the focus.
#include "platform/ui/TLabel.h"

#include "platform/ui/ControlPicture.h"

namespace plat {

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {}

TLabel::~TLabel() = default;

void TLabel::Describe(ControlPicture& picture) {
    TGraphicControl::Describe(picture);
    picture.kind = ControlKind::Label;
    picture.text = Caption();
    picture.transparent = Transparent;
}

}  // namespace plat
