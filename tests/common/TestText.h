// Test sources are UTF-8; the module and the controls hold GB2312. GB() converts a literal.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/CodePage.h"

inline std::string GB(std::string_view utf8) {
    return plat::Utf8ToAnsi(utf8);
}
inline std::string U8(std::string_view gb2312) {
    return plat::AnsiToUtf8(gb2312);
}
