// Strict code-page conversions. They look characters up in the GB2312 table in both
// directions, so a conversion never depends on a converter's handling of invalid input. The
// table (Gb2312Table.h) is written at build time from glibc's converters: every pair of bytes
// 0xA1 to 0xFE that the GB2312 (EUC-CN) converter accepts, decoded as the GBK converter
// decodes it, which maps A1A4 and A1AA as Windows does. The pairs that GBK adds in this range
// (small roman numerals, vertical forms, a few pinyin letters) and the pairs nobody assigns
// stay unmapped.
#include "platform/text/CodePage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/text/Gb2312Table.h"
#include "platform/text/SmallCopy.h"

namespace plat {

namespace {

using gb2312::kFirst;
using gb2312::kLast;
using gb2312::kSpan;

bool IsGbByte(unsigned char c) {
    return c >= kFirst && c <= kLast;
}

// The reverse of the generated table, made on first use.
struct Gb2312Table {
    std::vector<uint16_t> fromWide = std::vector<uint16_t>(0x10000, 0);  // 0: unmapped

    // Out of line, so that the lookups, which ask for the table on every call, stay small.
    // Where two pairs decode to one character, the first one is the character's encoding.
    [[gnu::noinline]] Gb2312Table() {
        for (unsigned lead = kFirst; lead <= kLast; ++lead) {
            for (unsigned trail = kFirst; trail <= kLast; ++trail) {
                const char16_t wide = gb2312::kToWide[(lead - kFirst) * kSpan + (trail - kFirst)];
                if (wide == 0) continue;
                if (fromWide[wide] == 0) fromWide[wide] = static_cast<uint16_t>(lead << 8 | trail);
            }
        }
    }
};

inline const Gb2312Table& Table() {
    static const Gb2312Table table;
    return table;
}

std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

std::string ByteList(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        text += "0x" + Hex(c, 2);
    }
    return text;
}

[[noreturn]] void InvalidAnsi(std::string_view text, size_t offset, size_t length) {
    throw EConvertError("invalid GB2312 byte sequence at offset " + std::to_string(offset) + ": " +
                        ByteList(text.substr(offset, length)));
}

[[noreturn]] void Unrepresentable(char32_t ch, size_t offset) {
    throw EConvertError("character U+" + Hex(static_cast<unsigned>(ch), 4) + " at offset " +
                        std::to_string(offset) + " cannot be represented in GB2312");
}

// Decodes the GB2312 character at offset; returns its UTF-16 unit and sets its length.
char16_t DecodeAnsi(std::string_view text, size_t offset, size_t& length) {
    const unsigned char lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (!IsGbByte(lead) || offset + 1 >= text.size()) InvalidAnsi(text, offset, 1);
    const unsigned char trail = static_cast<unsigned char>(text[offset + 1]);
    // An invalid trail byte is reported alone with its lead: it is never taken as part of
    // the character, so a following quote or digit stays where it is.
    if (!IsGbByte(trail)) InvalidAnsi(text, offset, 2);
    const char16_t wide = gb2312::kToWide[(lead - kFirst) * kSpan + (trail - kFirst)];
    if (wide == 0) InvalidAnsi(text, offset, 2);
    length = 2;
    return wide;
}

void AppendAnsi(AnsiString& out, char32_t ch, size_t offset) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
        return;
    }
    if (ch > 0xFFFF) Unrepresentable(ch, offset);
    const uint16_t code = Table().fromWide[ch];
    if (code == 0) Unrepresentable(ch, offset);
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

void AppendWide(std::u16string& out, char32_t ch) {
    if (ch < 0x10000) {
        out += static_cast<char16_t>(ch);
        return;
    }
    ch -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (ch >> 10));
    out += static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
}

// Decodes one UTF-8 character; returns false for a malformed sequence.
bool DecodeUtf8(std::string_view text, size_t offset, char32_t& ch, size_t& length) {
    const unsigned char c = static_cast<unsigned char>(text[offset]);
    if (c < 0x80) {
        ch = c;
        length = 1;
        return true;
    }
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, ch = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, ch = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, ch = c & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (offset + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char t = static_cast<unsigned char>(text[offset + i]);
        if ((t & 0xC0) != 0x80) return false;
        ch = (ch << 6) | (t & 0x3F);
    }
    return ch >= min && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
}

// The GB2312 pair of a character, 0 for none.
[[gnu::always_inline]] inline uint16_t PairOf(const uint16_t* fromWide, char32_t ch) {
    return ch <= 0xFFFF ? fromWide[ch] : 0;
}

// Writes a GB2312 pair at o and moves o past it.
[[gnu::always_inline]] inline void PutPair(char*& o, uint16_t code) {
    o[0] = static_cast<char>(code >> 8);
    o[1] = static_cast<char>(code & 0xFF);
    o += 2;
}

// A three-byte UTF-8 character whose lead byte admits every continuation (E1 to EC, EE and
// EF: no overlong form, no surrogate), the form of every Chinese character. Sets ch and
// returns true when the three bytes from p are one; false leaves the case to DecodeUtf8.
[[gnu::always_inline]] inline bool PlainThreeByte(const unsigned char* p, const unsigned char* end,
                                                  char32_t& ch) {
    const unsigned lead = p[0];
    if (lead - 0xE1U > 0xEFU - 0xE1U || lead == 0xED || end - p < 3) return false;
    // Both continuation bytes are 10xxxxxx: each is below 0x40 once its high bit is flipped.
    if (((p[1] ^ 0x80U) | (p[2] ^ 0x80U)) >= 0x40U) return false;
    ch = (static_cast<char32_t>(lead & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) |
         (p[2] & 0x3F);
    return true;
}

// Eight bytes of UTF-8 at a time, for the long runs of ASCII and of Chinese characters that
// most texts are. Each step looks at the eight bytes from p, of which it takes what it can
// judge from them alone: a run of ASCII, two or one Chinese characters of the plain
// three-byte form (PlainThreeByte's), or nothing, which leaves the character to be decoded
// alone.
struct Utf8Word {
    static constexpr uint64_t kHigh = 0x8080808080808080ULL;
    // 1110xxxx 10xxxxxx 10xxxxxx, once or twice from the first byte.
    static constexpr uint64_t kOneMask = 0xC0C0F0ULL, kOne = 0x8080E0ULL;
    static constexpr uint64_t kTwoMask = 0xC0C0F0C0C0F0ULL, kTwo = 0x8080E08080E0ULL;

    explicit Utf8Word(const unsigned char* p) {
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    }
    // The bytes from p to end, fewer than eight, of a text of eight bytes or more: taken from
    // the eight that end the text, the bytes past the end read as zero (as ASCII, which the
    // caller cuts at the end; they complete no Chinese character).
    static Utf8Word Ending(const unsigned char* p, const unsigned char* end) {
        Utf8Word word(end - 8);
        word.w >>= 8 * (p - (end - 8));
        return word;
    }
    // How many of the bytes are ASCII from the first on (0 when the first is not).
    size_t AsciiBytes() const {
        const uint64_t high = w & kHigh;
        return high ? static_cast<size_t>(std::countr_zero(high)) >> 3 : 8;
    }
    // Whether the lead byte of the character starting at byte 0 or byte 3 admits every
    // continuation: E0 and ED do not.
    bool PlainLead(int at) const { return ((0x2001U >> ((w >> (8 * at)) & 0x0F)) & 1U) == 0; }
    bool TwoChinese() const { return (w & kTwoMask) == kTwo && PlainLead(0) && PlainLead(3); }
    bool OneChinese() const { return (w & kOneMask) == kOne && PlainLead(0); }
    // The code point of the character starting at byte 0 or byte 3.
    char32_t CodePoint(int at) const {
        const uint64_t v = w >> (8 * at);
        return static_cast<char32_t>((v & 0x0F) << 12 | (v >> 2 & 0xFC0) | (v >> 16 & 0x3F));
    }

    uint64_t w;
};

[[noreturn]] void InvalidUtf8(std::string_view text, size_t offset) {
    throw EConvertError("invalid UTF-8 byte sequence at offset " + std::to_string(offset) + ": " +
                        ByteList(text.substr(offset, std::min<size_t>(4, text.size() - offset))));
}

// Decodes one UTF-16 character; raises for an unpaired surrogate.
char32_t DecodeWide(std::u16string_view text, size_t offset, size_t& length) {
    const char16_t unit = text[offset];
    length = 1;
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && offset + 1 < text.size() && text[offset + 1] >= 0xDC00 &&
        text[offset + 1] <= 0xDFFF) {
        length = 2;
        return 0x10000 + ((unit - 0xD800) << 10) + (text[offset + 1] - 0xDC00);
    }
    throw EConvertError("unpaired UTF-16 surrogate U+" + Hex(unit, 4) + " at offset " +
                        std::to_string(offset));
}

}  // namespace

std::u16string AnsiToWide(std::string_view gb2312) {
    if (IsAscii(gb2312)) return std::u16string(gb2312.begin(), gb2312.end());
    // Never more units than bytes: the result is written in place and cut to its length.
    std::u16string out(gb2312.size(), u'\0');
    size_t units = 0;
    for (size_t i = 0, n; i < gb2312.size(); i += n) {
        const unsigned char c = static_cast<unsigned char>(gb2312[i]);
        if (c < 0x80) {
            out[units++] = c;
            n = 1;
            continue;
        }
        out[units++] = DecodeAnsi(gb2312, i, n);
    }
    out.resize(units);
    return out;
}

AnsiString WideToAnsi(std::u16string_view utf16) {
    AnsiString out;
    out.reserve(utf16.size() * 2);
    for (size_t i = 0, n; i < utf16.size(); i += n) AppendAnsi(out, DecodeWide(utf16, i, n), i);
    return out;
}

std::string AnsiToUtf8(std::string_view gb2312) {
    if (IsAscii(gb2312)) return std::string(gb2312);
    // A character of two bytes takes at most three in UTF-8 (GB2312 lies within the first
    // plane), one byte one: the result is written in place and cut to its length.
    std::string out(gb2312.size() + gb2312.size() / 2, '\0');
    const char16_t* toWide = gb2312::kToWide;
    size_t length = 0;
    for (size_t i = 0, n; i < gb2312.size(); i += n) {
        const unsigned char c = static_cast<unsigned char>(gb2312[i]);
        if (c < 0x80) {
            out[length++] = static_cast<char>(c);
            n = 1;
            continue;
        }
        // A mapped pair is looked up here; anything else is DecodeAnsi's to report.
        const unsigned char trail =
            i + 1 < gb2312.size() ? static_cast<unsigned char>(gb2312[i + 1]) : 0;
        char16_t wide = IsGbByte(c) && IsGbByte(trail)
                            ? toWide[(c - kFirst) * kSpan + (trail - kFirst)]
                            : char16_t(0);
        if (wide != 0) {
            n = 2;
        } else {
            wide = DecodeAnsi(gb2312, i, n);
        }
        if (wide < 0x80) {
            out[length++] = static_cast<char>(wide);
            continue;
        }
        if (wide < 0x800) {
            out[length++] = static_cast<char>(0xC0 | (wide >> 6));
        } else {
            out[length++] = static_cast<char>(0xE0 | (wide >> 12));
            out[length++] = static_cast<char>(0x80 | ((wide >> 6) & 0x3F));
        }
        out[length++] = static_cast<char>(0x80 | (wide & 0x3F));
    }
    out.resize(length);
    return out;
}

AnsiString Utf8ToAnsi(std::string_view utf8) {
    if (IsAscii(utf8)) return AnsiString(utf8);
    // A character takes no more bytes in GB2312 than in UTF-8 (two for two or three, and
    // none of four), so the input's length is room enough. A short text (a field value) is
    // converted on the stack and then fits the string itself.
    char small[64];
    AnsiString large;
    char* out = small;
    if (utf8.size() > sizeof small) {
        large.resize(utf8.size());
        out = large.data();
    }
    const uint16_t* fromWide = Table().fromWide.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* end = bytes + utf8.size();
    size_t length = 0;
    char32_t ch;
    for (size_t i = 0, n; i < utf8.size(); i += n) {
        if (bytes[i] < 0x80) {
            out[length++] = utf8[i];
            n = 1;
            continue;
        }
        if (PlainThreeByte(bytes + i, end, ch)) {
            n = 3;
        } else if (!DecodeUtf8(utf8, i, ch, n)) {
            InvalidUtf8(utf8, i);
        }
        const uint16_t code = PairOf(fromWide, ch);
        if (code == 0) Unrepresentable(ch, i);
        out[length++] = static_cast<char>(code >> 8);
        out[length++] = static_cast<char>(code & 0xFF);
    }
    if (out == small) return AnsiString(small, length);
    large.resize(length);
    return large;
}

AnsiString Utf8ToAnsiMarked(std::string_view utf8, std::string_view mark) {
    const uint16_t* fromWide = Table().fromWide.data();
    AnsiString out;
    out.reserve(utf8.size());
    char32_t ch;
    for (size_t i = 0, n; i < utf8.size(); i += n) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i];
            n = 1;
            continue;
        }
        if (!DecodeUtf8(utf8, i, ch, n)) InvalidUtf8(utf8, i);
        const uint16_t code = PairOf(fromWide, ch);
        if (code == 0) {
            out += mark;
            continue;
        }
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

namespace {

// Utf8ToAnsiInto, or with write false its judgement alone: nothing is written and length is
// left as it is.
template <bool write>
[[gnu::always_inline]] inline Utf8ToAnsiResult ConvertUtf8ToAnsi(std::string_view utf8, char* out,
                                                                 size_t& length) {
    const uint16_t* fromWide = Table().fromWide.data();
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* p = begin;
    const unsigned char* end = p + utf8.size();
    char* o = out;
    // A short text one character at a time.
    while (end - begin < 8 && p < end) {
        char32_t ch;
        size_t n = 1;
        if (*p < 0x80) {
            if constexpr (write) *o++ = static_cast<char>(*p);
            ++p;
            continue;
        }
        if (PlainThreeByte(p, end, ch)) {
            n = 3;
        } else if (!DecodeUtf8(utf8, static_cast<size_t>(p - begin), ch, n)) {
            return Utf8ToAnsiResult::Invalid;
        }
        const uint16_t code = PairOf(fromWide, ch);
        if (code == 0) return Utf8ToAnsiResult::Unrepresentable;
        if constexpr (write) PutPair(o, code);
        p += n;
    }
    // Any other eight bytes at a time. The output never runs ahead of the input (GB2312 is
    // never longer), so eight bytes may be written at o whenever eight remain at p.
    while (p < end) {
        const bool full = end - p >= 8;
        const Utf8Word word = full ? Utf8Word(p) : Utf8Word::Ending(p, end);
        if (size_t ascii = word.AsciiBytes()) {
            if (!full) ascii = std::min(ascii, static_cast<size_t>(end - p));
            if constexpr (write) {
                if (full) {
                    std::memcpy(o, p, 8);
                } else {
                    CopySmall(o, p, ascii);
                }
                o += ascii;
            }
            p += ascii;
            continue;
        }
        if (word.TwoChinese()) {
            const uint16_t first = fromWide[word.CodePoint(0)];
            const uint16_t second = fromWide[word.CodePoint(3)];
            if (first == 0 || second == 0) return Utf8ToAnsiResult::Unrepresentable;
            if constexpr (write) {
                PutPair(o, first);
                PutPair(o, second);
            }
            p += 6;
            continue;
        }
        char32_t ch;
        size_t n = 3;
        if (word.OneChinese()) {
            ch = word.CodePoint(0);
        } else if (!DecodeUtf8(utf8, static_cast<size_t>(p - begin), ch, n)) {
            return Utf8ToAnsiResult::Invalid;
        }
        const uint16_t code = PairOf(fromWide, ch);
        if (code == 0) return Utf8ToAnsiResult::Unrepresentable;
        if constexpr (write) PutPair(o, code);
        p += n;
    }
    if constexpr (write) length = static_cast<size_t>(o - out);
    return Utf8ToAnsiResult::Done;
}

}  // namespace

Utf8ToAnsiResult Utf8ToAnsiInto(std::string_view utf8, char* out, size_t& length) noexcept {
    return ConvertUtf8ToAnsi<true>(utf8, out, length);
}

Utf8ToAnsiResult CheckUtf8ToAnsi(std::string_view utf8) noexcept {
    size_t unused = 0;
    return ConvertUtf8ToAnsi<false>(utf8, nullptr, unused);
}

std::string WideToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0, n; i < utf16.size(); i += n) AppendUtf8(out, DecodeWide(utf16, i, n));
    return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    char32_t ch;
    for (size_t i = 0, n; i < utf8.size(); i += n) {
        if (!DecodeUtf8(utf8, i, ch, n)) InvalidUtf8(utf8, i);
        AppendWide(out, ch);
    }
    return out;
}

void CheckAnsi(std::string_view gb2312) {
    // The conversion names the first fault.
    if (!IsValidAnsi(gb2312)) AnsiToWide(gb2312);
}

bool IsValidAnsi(std::string_view gb2312) noexcept {
    const char16_t* toWide = gb2312::kToWide;
    const auto* p = reinterpret_cast<const unsigned char*>(gb2312.data());
    const unsigned char* end = p + gb2312.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // A pair: both bytes A1 to FE, and assigned.
        const unsigned lead = p[0] - kFirst;
        if (lead >= kSpan || end - p < 2) return false;
        const unsigned trail = p[1] - kFirst;
        if (trail >= kSpan || toWide[lead * kSpan + trail] == 0) return false;
        p += 2;
    }
    return true;
}

bool IsValidUtf8(std::string_view utf8) noexcept {
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* p = begin;
    const unsigned char* end = p + utf8.size();
    char32_t ch;
    size_t n;
    // As ConvertUtf8ToAnsi reads it: a short text one character at a time, any other eight
    // bytes at a time.
    while (end - begin < 8 && p < end) {
        if (*p < 0x80) {
            ++p;
        } else if (PlainThreeByte(p, end, ch)) {
            p += 3;
        } else if (DecodeUtf8(utf8, static_cast<size_t>(p - begin), ch, n)) {
            p += n;
        } else {
            return false;
        }
    }
    while (p < end) {
        const Utf8Word word = end - p >= 8 ? Utf8Word(p) : Utf8Word::Ending(p, end);
        if (const size_t ascii = word.AsciiBytes()) {
            p += std::min(ascii, static_cast<size_t>(end - p));
        } else if (word.TwoChinese()) {
            p += 6;
        } else if (word.OneChinese()) {
            p += 3;
        } else if (DecodeUtf8(utf8, static_cast<size_t>(p - begin), ch, n)) {
            p += n;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace plat
