// The masked edit box: the mask is kept for the layout and not enforced.
#include "platform/ui/TMaskEdit.h"

namespace plat {

TMaskEdit::~TMaskEdit() = default;

}  // namespace plat
