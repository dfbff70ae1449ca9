// Values written into SQL text. The host takes a statement as text only, so every value of a
// statement enters it as an SQL string literal.
#pragma once

#include "platform/text/AnsiString.h"

namespace pelmora {

using plat::AnsiString;

// The value enclosed in single quotes, each single quote inside it written twice. The value
// is GB2312 text: its trail bytes (0xA1 to 0xFE) are never a quote, so doubling byte by byte
// is exact. Nothing else is changed; a value the host cannot take (bytes that are not
// GB2312) is refused when the statement is converted for the call, before it runs.
AnsiString QuotedStr(const AnsiString& value);

}  // namespace pelmora
