// Strict conversions between the three encodings of the system: GB2312 inside modules and
// controls, UTF-16 in automation calls, UTF-8 in databases, JSON, HTTP and the host.
//
// GB2312 is the code page as Windows maps it: ASCII bytes, and the 7445 byte pairs of GB2312
// (both bytes 0xA1 to 0xFE), decoded as GBK decodes them (so A1A4 is U+00B7 and A1AA is
// U+2014). The characters that GBK adds in the same byte range are not GB2312.
// Strict means: an invalid sequence, or a character that GB2312 cannot hold, raises
// EConvertError naming the offset and the bytes or the character. Nothing is replaced and
// no byte is swallowed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/PlatformApi.h"
#include "platform/text/AnsiString.h"

namespace plat {

PLATFORM_API std::u16string AnsiToWide(std::string_view gb2312);
PLATFORM_API AnsiString WideToAnsi(std::u16string_view utf16);

PLATFORM_API std::string AnsiToUtf8(std::string_view gb2312);
PLATFORM_API AnsiString Utf8ToAnsi(std::string_view utf8);

PLATFORM_API std::string WideToUtf8(std::u16string_view utf16);
PLATFORM_API std::u16string Utf8ToWide(std::string_view utf8);

// The GB2312 form of UTF-8 text with each character that GB2312 cannot hold replaced by mark
// (GB2312 text), for showing such text without losing the rest of it. Raises EConvertError
// for bytes that are not UTF-8.
PLATFORM_API AnsiString Utf8ToAnsiMarked(std::string_view utf8, std::string_view mark);

// Writes the GB2312 form of UTF-8 text to out, which has room for utf8.size() bytes (GB2312 is
// never longer), and sets length; fails without raising: Invalid for bytes that are not UTF-8,
// Unrepresentable for a character GB2312 cannot hold.
enum class Utf8ToAnsiResult { Done, Invalid, Unrepresentable };
PLATFORM_API Utf8ToAnsiResult Utf8ToAnsiInto(std::string_view utf8, char* out,
                                             size_t& length) noexcept;
// What Utf8ToAnsiInto would give, without writing anything.
PLATFORM_API Utf8ToAnsiResult CheckUtf8ToAnsi(std::string_view utf8) noexcept;

// True when the bytes are valid GB2312 text (every conversion from them would succeed).
PLATFORM_API bool IsValidAnsi(std::string_view gb2312) noexcept;
// Raises the EConvertError a conversion would raise when the bytes are not GB2312 text.
PLATFORM_API void CheckAnsi(std::string_view gb2312);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
PLATFORM_API bool IsValidUtf8(std::string_view utf8) noexcept;

// True when every byte is ASCII: such text is the same in GB2312 and UTF-8. Inline, for the
// short values of a table's rows: up to 16 bytes in two overlapping loads, longer text eight
// bytes at a time.
inline bool IsAscii(std::string_view text) noexcept {
    const char* p = text.data();
    const size_t n = text.size();
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    if (n >= 8) {
        uint64_t seen = 0, word;
        size_t i = 0;
        for (; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            seen |= word;
        }
        std::memcpy(&word, p + n - 8, 8);
        return ((seen | word) & kHigh) == 0;
    }
    if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        return ((head | tail) & 0x80808080U) == 0;
    }
    unsigned seen = 0;
    for (size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
    return (seen & 0x80) == 0;
}

}  // namespace plat
