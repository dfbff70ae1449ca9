// Strict conversions between GB2312, UTF-16 and UTF-8, and the byte-wise text helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Exceptions.h"
#include "platform/dataset/DataPacket.h"
#include "platform/text/AnsiString.h"
#include "platform/text/CodePage.h"

using namespace plat;
using ::testing::HasSubstr;

namespace {

// The message of the EConvertError that f raises; a failure when it raises none.
template <class F>
std::string ConvertError(F f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no EConvertError";
    return {};
}

// ---- Round trips ---------------------------------------------------------------------------

TEST(CodePage, TextRoundTripsThroughAllThreeEncodings) {
    const char* const texts[] = {
        "",
        "abc 123 '\"\t\x01\x7f",
        "亲属关系设置",
        "修改成功！",
        "A·B—C",
        "１２ａＡ",
        "ā á ǎ à",
        "┌─┐ ①②",
        "Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1",
    };
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        const AnsiString gb = Utf8ToAnsi(utf8);
        EXPECT_TRUE(IsValidAnsi(gb));
        EXPECT_EQ(AnsiToUtf8(gb), utf8);
        const std::u16string wide = AnsiToWide(gb);
        EXPECT_EQ(wide, Utf8ToWide(utf8));
        EXPECT_EQ(WideToAnsi(wide), gb);
        EXPECT_EQ(WideToUtf8(wide), utf8);
    }
    // Outside GB2312, UTF-16 and UTF-8 still agree, a surrogate pair included.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(WideToUtf8(u"\U0001F600€"), "\xF0\x9F\x98\x80€");
}

TEST(CodePage, TwoByteCharactersMapAsWindowsMapsThem) {
    EXPECT_EQ(AnsiToWide("\xA1\xA4"), u"\u00B7");
    EXPECT_EQ(WideToAnsi(u"\u00B7"), "\xA1\xA4");
    EXPECT_EQ(AnsiToWide("\xA1\xAA"), u"\u2014");
    EXPECT_EQ(WideToAnsi(u"\u2014"), "\xA1\xAA");
    EXPECT_EQ(Utf8ToAnsi("亲"), "\xC7\xD7");
    // glibc's own GB2312 mappings of those two pairs are not Windows' and have no place.
    EXPECT_THAT(ConvertError([] { WideToAnsi(u"\u30FB"); }), HasSubstr("U+30FB"));
    EXPECT_THAT(ConvertError([] { WideToAnsi(u"\u2015"); }), HasSubstr("U+2015"));
}

TEST(CodePage, EveryGb2312PairRoundTripsAndNothingElseIsTaken) {
    // GB2312 holds 7445 characters (682 symbols, 6763 hanzi); GBK's additions inside the
    // same byte range (small roman numerals, vertical forms, a few pinyin letters) are not
    // GB2312.
    int mapped = 0;
    std::set<std::u16string> seen;
    for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            if (!IsValidAnsi(pair)) continue;
            ++mapped;
            const std::u16string wide = AnsiToWide(pair);
            ASSERT_EQ(wide.size(), 1u);
            ASSERT_TRUE(seen.insert(wide).second) << "two pairs decode to one character";
            ASSERT_EQ(WideToAnsi(wide), pair);
        }
    }
    EXPECT_EQ(mapped, 7445);
    for (const char* pair : {"\xA2\xA1", "\xA6\xE0", "\xA8\xBB", "\xA8\xC0"}) {
        SCOPED_TRACE(pair);
        EXPECT_FALSE(IsValidAnsi(pair));
    }
    EXPECT_THROW(WideToAnsi(u"\u2170"), EConvertError);  // ⅰ: GBK A2A1
    EXPECT_THROW(WideToAnsi(u"\u0251"), EConvertError);  // ɑ: GBK A8BB
}

// ---- Invalid input ------------------------------------------------------------------------

TEST(CodePage, InvalidGb2312RaisesWithTheOffsetAndTheBytes) {
    struct {
        const char* bytes;
        const char* message;
    } const cases[] = {
        // clang-format off
        {"\xC7",          "offset 0: 0xC7"},       // a lone lead byte at the end
        {"ab\xC7",        "offset 2: 0xC7"},
        {"\xC7'",         "offset 0: 0xC7 0x27"},  // a quote is never taken as a trail byte
        {"x\xC7'1'",      "offset 1: 0xC7 0x27"},
        {"\xC7\x7F",      "offset 0: 0xC7 0x7F"},
        {"\x80",          "offset 0: 0x80"},
        {"a\xFF",         "offset 1: 0xFF"},
        {"\xA0\xA1",      "offset 0: 0xA0"},
        {"\xAA\xA1",      "offset 0: 0xAA 0xA1"},  // an unassigned pair
        {"\xA2\xA1",      "offset 0: 0xA2 0xA1"},  // GBK only
        {"\x81\x40",      "offset 0: 0x81"},       // GBK only
        {"\xC7\xD7\xD7",  "offset 2: 0xD7"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(IsValidAnsi(c.bytes));
        EXPECT_THAT(ConvertError([&] { AnsiToWide(c.bytes); }), HasSubstr(c.message));
        EXPECT_THAT(ConvertError([&] { AnsiToUtf8(c.bytes); }), HasSubstr(c.message));
    }
}

TEST(CodePage, CharactersOutsideGb2312RaiseWithTheCharacterAndItsOffset) {
    EXPECT_THAT(ConvertError([] { Utf8ToAnsi("ab€"); }), HasSubstr("U+20AC at offset 2"));
    EXPECT_THAT(ConvertError([] { Utf8ToAnsi("亲한"); }), HasSubstr("U+D55C at offset 3"));
    EXPECT_THAT(ConvertError([] { Utf8ToAnsi("\xF0\x9F\x98\x80"); }), HasSubstr("U+1F600"));
    EXPECT_THAT(ConvertError([] { WideToAnsi(u"a\u20AC"); }), HasSubstr("U+20AC at offset 1"));
    EXPECT_THAT(ConvertError([] { WideToAnsi(u"\U0001F600"); }), HasSubstr("U+1F600"));
}

TEST(CodePage, MalformedUtf8RaisesWithItsOffset) {
    struct {
        const char* bytes;
        const char* what;
    } const cases[] = {
        // clang-format off
        {"a\xC0\xAF",         "overlong two-byte slash"},
        {"a\xC1\xBF",         "overlong two-byte"},
        {"a\xE0\x80\xAF",     "overlong three-byte"},
        {"a\xF0\x80\x80\xAF", "overlong four-byte"},
        {"a\xED\xA0\x80",     "encoded surrogate"},
        {"a\xF4\x90\x80\x80", "beyond U+10FFFF"},
        {"a\xF5\x80\x80\x80", "invalid lead"},
        {"a\xE4\xBA",         "truncated"},
        {"a\x80",             "lone continuation"},
        {"a\xE4\x41\x81",     "ASCII inside a sequence"},
        {"a\xFF",             "0xFF"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IsValidUtf8(c.bytes));
        EXPECT_THAT(ConvertError([&] { Utf8ToWide(c.bytes); }), HasSubstr("offset 1"));
        EXPECT_THAT(ConvertError([&] { Utf8ToAnsi(c.bytes); }), HasSubstr("offset 1"));
    }
}

// ASCII is seen a word at a time: a byte of 0x80 or more is found wherever it stands, and the
// writer of a packet refuses it there when it is no UTF-8.
TEST(CodePage, ANonAsciiByteIsFoundAtEveryPlace) {
    for (size_t n = 0; n <= 40; ++n) {
        const std::string ascii(n, '~');
        EXPECT_TRUE(IsAscii(ascii)) << n;
        for (size_t at = 0; at < n; ++at) {
            SCOPED_TRACE(std::to_string(n) + " bytes, at " + std::to_string(at));
            std::string text = ascii;
            text[at] = '\x80';
            EXPECT_FALSE(IsAscii(text));
            DataPacketWriter writer({{"text", FieldType::Text}});
            EXPECT_THROW(writer.AddText(text), EConvertError);
            writer.AddText(text.substr(0, at) + "亲" + text.substr(at + 1));
        }
    }
}

// The fast readers of UTF-8 (a validator, and the converter to GB2312 that a dataset uses with
// and without its output) take eight bytes at a time where they can: over texts made of every
// kind of piece, at every length and alignment, they judge as the converter that goes one
// character at a time does, and convert to the same bytes.
TEST(CodePage, TheWordAtATimeReadersJudgeAsTheCharacterAtATimeConverter) {
    const char* pieces[] = {
        "a",
        "09",
        "~",
        "\x7F",  // ASCII
        "丁",
        "亲属",
        "齐",            // Chinese characters GB2312 holds
        "\xE4\xB8\x80",  // U+4E00, which it holds too
        "\xEE\x80\x80",
        "\xE1\x80\x80",  // plain three-byte forms it does not hold
        "\xE0\xA0\x80",
        "\xED\x9F\xBF",
        "€",  // E0 and ED leads (valid), and one it lacks
        "\xC2\xB7",
        "\xF0\x9F\x98\x80",  // two and four bytes
        "\x80",
        "\xFF",
        "\xC0\x80",
        "\xE0\x80\x80",  // invalid: a lone continuation, never
        "\xED\xA0\x80",
        "\xE4\xB8",
        "\xE4",  // UTF-8, overlong, a surrogate, cut short
    };
    // The first fault in the text decides; the validator looks at every character.
    const auto judged = [](const std::string& text) {
        try {
            Utf8ToAnsi(text);
            return Utf8ToAnsiResult::Done;
        } catch (const EConvertError& error) {
            return std::string(error.what()).find("invalid UTF-8") != std::string::npos
                       ? Utf8ToAnsiResult::Invalid
                       : Utf8ToAnsiResult::Unrepresentable;
        }
    };
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const uint32_t count = next(12);
        // Mostly pieces that convert, so that a fault lies anywhere, often after long runs.
        for (uint32_t i = 0; i < count; ++i)
            text += pieces[next(4) ? next(8) : next(std::size(pieces))];
        std::string bytes;
        for (unsigned char c : text) bytes += std::to_string(c) + " ";
        SCOPED_TRACE(bytes);
        const Utf8ToAnsiResult expected = judged(text);
        bool valid = true;
        try {
            Utf8ToWide(text);
        } catch (const EConvertError&) {
            valid = false;
        }
        EXPECT_EQ(IsValidUtf8(text), valid);
        EXPECT_EQ(CheckUtf8ToAnsi(text), expected);
        std::string out(text.size(), '\0');
        size_t length = 0;
        ASSERT_EQ(Utf8ToAnsiInto(text, out.data(), length), expected);
        if (expected == Utf8ToAnsiResult::Done) {
            EXPECT_EQ(out.substr(0, length), Utf8ToAnsi(text));
        }
    }
}

TEST(CodePage, UnpairedSurrogatesRaiseWithTheirOffset) {
    const std::u16string cases[] = {u"a\xD800", u"a\xDC00", u"a\xD800z", u"a\xDBFF\xDBFF",
                                    u"a\xDC00\xD800"};
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(static_cast<int>(text[1]));
        EXPECT_THAT(ConvertError([&] { WideToUtf8(text); }), HasSubstr("offset 1"));
        EXPECT_THAT(ConvertError([&] { WideToAnsi(text); }), HasSubstr("offset 1"));
    }
}

// ---- Byte-wise helpers ---------------------------------------------------------------------

TEST(AnsiText, TrimRemovesBlankAndControlBytesAtTheEndsOnly) {
    using namespace std::string_literals;
    EXPECT_EQ(Trim(" \t\r\n a b \x01\x1f\x20"), "a b");
    EXPECT_EQ(Trim("\0\0x\0y\0"s), "x\0y"s);
    EXPECT_EQ(Trim("\x7f x \x7f"), "\x7f x \x7f");
    EXPECT_EQ(Trim("\xA1\xA1x\xA1\xA1"), "\xA1\xA1x\xA1\xA1");  // the ideographic space stays
    EXPECT_EQ(Trim("\x21!"), "!!");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(UpperCase("abz\xE1\xA1 AZ{"), "ABZ\xE1\xA1 AZ{");
}

TEST(AnsiText, StrToIntTakesASignedDecimal32BitIntegerOnly) {
    struct {
        const char* text;
        int value;
    } const valid[] = {
        // clang-format off
        {"0", 0}, {"007", 7}, {"-15", -15}, {"+15", 15},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        // clang-format on
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
    const char* const invalid[] = {
        "",  " 1",   "1 ",  "1a",    "+-1",        "++1",         "-",
        "+", "0x10", "1.0", "1,000", "2147483648", "-2147483649", "１",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_THAT(ConvertError([&] { StrToInt(text); }), HasSubstr("is not a valid integer"));
    }
    EXPECT_THAT(ConvertError([] { StrToInt("12x"); }), HasSubstr("'12x'"));
}

}  // namespace
