// SQL string literals.
#include "toolkit/SqlText.h"

namespace pelmora {

AnsiString QuotedStr(const AnsiString& value) {
    AnsiString literal;
    // Room for the enclosing quotes only; each doubled quote needs one byte more.
    literal.reserve(value.size() + 2);
    literal += '\'';
    for (char c : value) {
        literal += c;
        // The value it's becomes 'it''s'; an empty one gives ''.
        if (c == '\'') literal += '\'';
    }
    literal += '\'';
    return literal;
}

}  // namespace pelmora
