// The panel: a container whose border and bevels narrow the area its aligned children share.
#include "platform/ui/TPanel.h"

#include <algorithm>

#include "platform/ui/ControlPicture.h"

namespace plat {

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    TabStop = false;
}

TPanel::~TPanel() = default;

TRect TPanel::ClientRect() const {
    int inset = BorderWidth;
    if (BevelOuter != TBevelCut::None) inset += BevelWidth;
    if (BevelInner != TBevelCut::None) inset += BevelWidth;
    const int right = std::max(Width() - inset, inset);
    const int bottom = std::max(Height() - inset, inset);
    return TRect{inset, inset, right, bottom};
}

void TPanel::Describe(ControlPicture& picture) {
    TWinControl::Describe(picture);
    picture.kind = ControlKind::Panel;
    picture.text = Caption();
    picture.panel = PanelParts{BevelOuter, BevelInner, BevelWidth, BorderWidth};
}

}  // namespace plat
