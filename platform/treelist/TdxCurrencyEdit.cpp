// The currency edit: an edit kind of its own; its text behaves as any edit's.
#include "platform/treelist/TdxCurrencyEdit.h"

namespace plat {

TdxCurrencyEdit::~TdxCurrencyEdit() = default;

}  // namespace plat
