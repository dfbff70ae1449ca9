// The static text label: a graphic control that shows its caption and never takes the focus.
#include "platform/ui/TLabel.h"

namespace plat {

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {}

TLabel::~TLabel() = default;

}  // namespace plat
