// The plain edit box: all of its behaviour is the shared edit's.
#include "platform/ui/TEdit.h"

namespace plat {

TEdit::~TEdit() = default;

}  // namespace plat
