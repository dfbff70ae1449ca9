// The panel: a container whose border and bevels narrow the area its aligned children share.
#include "platform/ui/TPanel.h"

#include <algorithm>

namespace plat {

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { TabStop = false; }

TPanel::~TPanel() = default;

TRect TPanel::ClientRect() const {
    int inset = BorderWidth;
    if (BevelOuter != TBevelCut::None) inset += BevelWidth;
    if (BevelInner != TBevelCut::None) inset += BevelWidth;
    const int right = std::max(Width() - inset, inset);
    const int bottom = std::max(Height() - inset, inset);
    return TRect{inset, inset, right, bottom};
}

}  // namespace plat
