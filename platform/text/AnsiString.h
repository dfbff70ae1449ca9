// Byte strings in the system's code page (GB2312) and the byte-wise operations on them.
// Lengths and positions count bytes: a Chinese character is two bytes.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "platform/PlatformApi.h"

namespace plat {

// A GB2312 byte string. Text inside modules and controls is always held in this form.
using AnsiString = std::string;

// The part of text that Trim keeps, without a copy.
inline std::string_view TrimmedView(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    return text.substr(begin, end - begin);
}

// Removes every byte from 0x00 to 0x20 at both ends; bytes inside the text stay.
inline AnsiString Trim(std::string_view text) {
    return AnsiString(TrimmedView(text));
}
// The same on a string that is not needed afterwards (a value just read): trimmed in place.
template <class S>
requires std::same_as<S, AnsiString> AnsiString Trim(S&& text) {
    size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    size_t begin = 0;
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    if (end != text.size()) text.resize(end);
    if (begin != 0) text.erase(0, begin);
    return std::move(text);
}

// Upper-cases the ASCII letters a to z only, so that the length and positions stay.
PLATFORM_API AnsiString UpperCase(std::string_view text);

// Decimal text of an integer.
PLATFORM_API AnsiString IntToStr(long long value);

// Parses a decimal 32-bit integer with an optional sign; blanks are not allowed.
// Raises EConvertError naming the text when it is not such an integer.
PLATFORM_API int StrToInt(std::string_view text);

}  // namespace plat
