// The text helpers over the cases the rights lists and the code field meet, and a property
// check of the digit filter against the digit test over random GB2312 texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "tests/common/TestText.h"
#include "toolkit/TextHelpers.h"

using namespace pelmora;

namespace {

// ---- Delimited lists --------------------------------------------------------------------

struct ListCase {
    const char* text;
    int count;
    std::vector<const char*> items;  // GetDelimitedItem for the indexes 0 to count - 1
    bool failsAtLastIndex;           // the last index of items runs past the built list
};

const ListCase kListCases[] = {
    {"1&&2&&3", 3, {"1", "2", "3"}, false},
    {"7", 1, {"7"}, false},
    {"", 1, {""}, false},
    {" 1 && 2 ", 2, {"1", "2"}, false},
    {"1&&", 2, {"1", ""}, false},
    {"1&&2&&", 3, {"1", "2", ""}, false},
    {"&&1", 2, {"&&1", "&&1"}, false},
    {"1&&&&2", 4, {"1", "", "2", "2"}, false},
    {"1&&&2", 3, {"1", "&2", nullptr}, true},
    {"12&&345&&6&&78", 4, {"12", "345", "6", "78"}, false},
};

TEST(DelimitedList, CountsAndItemsOfTheRightsLists) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(CountDelimitedItems(c.text, "&&"), c.count);
        for (size_t i = 0; i < c.items.size(); ++i) {
            SCOPED_TRACE("index " + std::to_string(i));
            if (c.failsAtLastIndex && i + 1 == c.items.size()) {
                EXPECT_THROW(GetDelimitedItem(c.text, "&&", static_cast<int>(i)), plat::EListError);
            } else {
                EXPECT_EQ(GetDelimitedItem(c.text, "&&", static_cast<int>(i)), c.items[i]);
            }
        }
    }
}

TEST(DelimitedList, ThePastTheEndIndexRepeatsTheLastItemOnlyForOneOrThreeAndMoreItems) {
    EXPECT_EQ(GetDelimitedItem("7", "&&", 1), "7");
    EXPECT_THROW(GetDelimitedItem("7", "&&", 2), plat::EListError);
    EXPECT_EQ(GetDelimitedItem("1&&2&&3", "&&", 3), "3");
    EXPECT_THROW(GetDelimitedItem("1&&2&&3", "&&", 4), plat::EListError);
    EXPECT_THROW(GetDelimitedItem("1&&2", "&&", 2), plat::EListError);
    EXPECT_THROW(GetDelimitedItem("1&&2", "&&", -1), plat::EListError);
    // The two early answers hold for every index, negative ones included.
    EXPECT_EQ(GetDelimitedItem("  ", "&&", 5), "");
    EXPECT_EQ(GetDelimitedItem(" &&1", "&&", -3), " &&1");
}

TEST(DelimitedList, SplitTrimsAroundTheFirstDelimiterAndReturnsTheTextUntouchedWithoutOne) {
    struct {
        const char* text;
        const char* delimiter;
        const char* before;
        const char* after;
    } const cases[] = {
        // clang-format off
        {" a && b ", "&&", "a", "b"},
        {" a && b && c ", "&&", "a", "b && c"},
        {" x ", "&&", " x ", " x "},
        {"1&&", "&&", "1", ""},
        {"&&", "&&", "", ""},
        {"1AND2", "and", "1", "2"},
        {"1and2", "AND", "1", "2"},
        {"abc", "", "abc", "abc"},
        {"", "&&", "", ""},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\", delimiter \"" + c.delimiter + "\"");
        EXPECT_EQ(SplitAtDelimiter(c.text, c.delimiter, true), c.before);
        EXPECT_EQ(SplitAtDelimiter(c.text, c.delimiter, false), c.after);
    }
}

TEST(DelimitedList, TheSplitIgnoresAsciiCaseWhileTheCountDoesNot) {
    EXPECT_EQ(CountDelimitedItems("1AND2", "and"), 1);
    EXPECT_EQ(CountDelimitedItems("1and2", "and"), 2);
    EXPECT_EQ(GetDelimitedItem("1AND2", "and", 0), "1");
    EXPECT_EQ(GetDelimitedItem("1AND2", "and", 1), "2");
}

TEST(DelimitedList, ChineseBytesAreNeverTakenForTheDelimiter) {
    // Upper-casing leaves the bytes of 0x80 and above alone: Chinese text around the
    // delimiter keeps its bytes, and a Chinese delimiter is found as it is.
    const std::string text = GB("亲属&&关系");
    EXPECT_EQ(CountDelimitedItems(text, "&&"), 2);
    EXPECT_EQ(U8(GetDelimitedItem(text, "&&", 0)), "亲属");
    EXPECT_EQ(U8(GetDelimitedItem(text, "&&", 1)), "关系");
    EXPECT_EQ(SplitAtDelimiter(GB("亲属"), GB("属"), true), GB("亲"));
}

// ---- Typed values ------------------------------------------------------------------------

TEST(CharacterClasses, FilterKeepsTheBytesOfEachClass) {
    struct {
        const char* text;  // UTF-8
        char charClass;
        const char* kept;  // UTF-8
    } const cases[] = {
        // clang-format off
        {" 12a3 ", 'I', "123"},
        {" 12a3 ", 'i', "123"},
        {" - 1.0 ", 'N', "-1.0"},
        {"ab12", 'E', "ab"},
        {"ab12", 'B', "ab"},
        {"A亲属1", 'C', "亲属"},
        {"A亲属1", 'c', "亲属"},
        {"A亲属1", 'A', "A1"},
        {"A亲属1", 'B', "A亲属"},
        {"aZ-9.", 'e', "aZ"},
        {"abc", 'X', ""},
        {"abc", '\0', ""},
        {" \t ", 'B', ""},
        {"a b", 'B', "a b"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\", class '" + c.charClass + "'");
        EXPECT_EQ(U8(FilterChars(GB(c.text), c.charClass)), c.kept);
    }
}

TEST(CharacterClasses, DigitTestAcceptsTrimmedAsciiDigitsOnly) {
    struct {
        const char* text;
        bool digits;
    } const cases[] = {
        // clang-format off
        {"", true},      {"   ", true},   {" 123 ", true}, {"007", true},  {"\t42\r\n", true},
        {"12 3", false}, {"-1", false},   {"1.5", false},  {"１２", false}, {"1a", false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(IsAllDigits(GB(c.text)), c.digits);
    }
}

// A random GB2312 text: blanks, control bytes, digits, punctuation, letters and Chinese
// characters (whose bytes are all 0xA1 and above, never a digit).
std::string RandomGbText(std::mt19937& random) {
    // clang-format off
    static const std::vector<std::string> pieces = {
        " ", "\t", "\x01", "0", "5", "9", "-", ".", "a", "Z", "&", GB("亲"), GB("属"),
        GB("１"), GB("·"), GB("—")};
    // clang-format on
    std::uniform_int_distribution<size_t> length(0, 8);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
    return text;
}

TEST(CharacterClasses, DigitFilterAlwaysYieldsDigitsAndKeepsAnAllDigitText) {
    std::mt19937 random(20240601);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = RandomGbText(random);
        ASSERT_TRUE(plat::IsValidAnsi(text));
        SCOPED_TRACE("text \"" + U8(text) + "\"");
        const std::string filtered = FilterChars(text, 'I');
        ASSERT_TRUE(IsAllDigits(filtered));
        // The code field puts the filtered text back only when the test fails; a text that
        // passes must be one the filter leaves as it is.
        if (IsAllDigits(text)) {
            ASSERT_EQ(filtered, plat::Trim(text));
        } else {
            ASSERT_NE(filtered, plat::Trim(text));
        }
    }
}

}  // namespace
