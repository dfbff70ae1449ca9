// Byte strings in the system's code page (GB2312) and the byte-wise operations on them.
// Lengths and positions count bytes: a Chinese character is two bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/PlatformApi.h"

namespace plat {

// A GB2312 byte string. Text inside modules and controls is always held in this form.
using AnsiString = std::string;

// Removes every byte from 0x00 to 0x20 at both ends; bytes inside the text stay.
PLATFORM_API AnsiString Trim(std::string_view text);

// Upper-cases the ASCII letters a to z only, so that the length and positions stay.
PLATFORM_API AnsiString UpperCase(std::string_view text);

// Decimal text of an integer.
PLATFORM_API AnsiString IntToStr(long long value);

// Parses a decimal 32-bit integer with an optional sign; blanks are not allowed.
// Raises EConvertError naming the text when it is not such an integer.
PLATFORM_API int StrToInt(std::string_view text);

}  // namespace plat
