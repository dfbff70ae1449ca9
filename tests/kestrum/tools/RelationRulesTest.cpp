// The relation window's field rules as import applies them: trimming, the byte limits in
// GB2312, digits in the code, and characters that cannot be stored.
#include <gtest/gtest.h>

#include "kestrum/tools/RelationRules.h"

namespace kestrum {
namespace {

// Puts relation fields through TrimAndCheck and looks at both of its results: the list of refusals
// it returns and the fields it trims in place. A table test gives one relation per row, which is
// either accepted or refused for a single field with an expected reason. Two further tests look at
// what the table leaves open: the exact values after trimming, and the order of the refusals when
// several fields fail together.
struct Case {
    const char* what;
    RelationFields fields;
    const char* refusedField;  // null: accepted
    const char* reason;
};

TEST(RelationRules, EachFieldByTheWindowsRules) {
    // Twenty Chinese characters of two bytes each in GB2312 make exactly the 40 bytes a name may
    // have. In UTF-8 the same text has 60 bytes, so a check that counted the bytes of the string
    // as given would refuse it. One more character makes 42, which a row below expects to be
    // refused.
    const std::string name40 = "一二三四五六七八九十一二三四五六七八九十";
    const Case cases[] = {
        {"a sound relation", {"22", "长子", "ZZ", "TB"}, nullptr, nullptr},
        {"six digits, 40 bytes, five and five",
         {"123456", name40, "ABCDE", "ABCDE"},
         nullptr,
         nullptr},
        {"an empty wubi code", {"1", "子", "Z", ""}, nullptr, nullptr},
        {"blanks and control bytes around values",
         {" 22\t", "\r长子 ", " ZZ", "TB\n"},
         nullptr,
         nullptr},
        {"a pinyin code of Chinese text (the window allows it)",
         {"1", "子", "子", ""},
         nullptr,
         nullptr},
        {"an empty code",
         {"  ", "子", "Z", "B"},
         "relationcode",
         "empty; a relation code has 1 to 6 bytes"},
        {"a letter in the code",
         {"12a", "子", "Z", "B"},
         "relationcode",
         "\"12a\" is not all digits"},
        {"a full-width digit", {"1２", "子", "Z", "B"}, "relationcode", "is not all digits"},
        {"seven digits",
         {"1234567", "子", "Z", "B"},
         "relationcode",
         "7 digits; a relation code has 1 to 6"},
        {"an empty name",
         {"1", " ", "Z", "B"},
         "relationname",
         "empty; a relation name has 1 to 40 bytes"},
        {"21 Chinese characters",
         {"1", name40 + "子", "Z", "B"},
         "relationname",
         "42 bytes in GB2312; a relation name has 1 to 40"},
        {"41 letters", {"1", std::string(41, 'a'), "Z", "B"}, "relationname", "41 bytes in GB2312"},
        {"a character GB2312 lacks",
         {"1", "𠀀子", "Z", "B"},
         "relationname",
         "the character 𠀀 (U+20000) cannot be written in GB2312"},
        {"a GBK-only character",
         {"1", "丟", "D", "B"},
         "relationname",
         "(U+4E1F) cannot be written in GB2312"},
        {"a tab inside",
         {"1", "子\t女", "Z", "B"},
         "relationname",
         "holds the control character U+0009"},
        {"an empty pinyin code",
         {"1", "子", "", "B"},
         "spell",
         "empty; a pinyin code has 1 to 5 bytes"},
        {"six letters of pinyin",
         {"1", "子", "ABCDEF", "B"},
         "spell",
         "6 bytes in GB2312; a pinyin code has 1 to 5"},
        {"three Chinese characters of pinyin",
         {"1", "子", "子女孙", "B"},
         "spell",
         "6 bytes in GB2312"},
        {"six letters of wubi",
         {"1", "子", "Z", "ABCDEF"},
         "fivestrokes",
         "6 bytes in GB2312; a wubi code has at most 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows are const and TrimAndCheck changes its argument, so each row is checked on a
        // copy.
        RelationFields fields = c.fields;
        const std::vector<FieldRefusal> refused = TrimAndCheck(fields);
        if (!c.refusedField) {
            // The message is evaluated only when the expectation fails, and then the list has a
            // first element to show.
            EXPECT_TRUE(refused.empty()) << refused.front().field << ": " << refused.front().reason;
            continue;
        }
        // Exactly the one field is refused: a rule that wrongly held for another field would
        // show here.
        ASSERT_EQ(refused.size(), 1u) << refused.front().field;
        EXPECT_EQ(refused[0].field, c.refusedField);
        // A search, not a comparison, so a row may give just the telling part of the reason, such
        // as "41 bytes in GB2312".
        EXPECT_NE(refused[0].reason.find(c.reason), std::string::npos) << refused[0].reason;
    }
}

TEST(RelationRules, ValuesAreTrimmedAsTheWindowTrimsThem) {
    RelationFields fields{" 22\t", "\r长 子 ", " ZZ", "TB\n"};
    // This call does the trimming that the expectations below read, so it has to come first.
    EXPECT_TRUE(TrimAndCheck(fields).empty());
    EXPECT_EQ(fields.code, "22");
    EXPECT_EQ(fields.name, "长 子");  // a blank inside stays
    EXPECT_EQ(fields.spell, "ZZ");
    EXPECT_EQ(fields.fivestrokes, "TB");
}

TEST(RelationRules, EveryFailingFieldIsReportedInColumnOrder) {
    // Each field breaks a rule of its own: a letter in the code, an empty name, an empty pinyin
    // code and six bytes of wubi where five are allowed.
    RelationFields fields{"x", "", "", "ABCDEF"};
    const std::vector<FieldRefusal> refused = TrimAndCheck(fields);
    // Stops the test on a wrong count, because the loop uses one index for both lists.
    ASSERT_EQ(refused.size(), 4u);
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(refused[i].field, kRelationColumns[i]);
}

}  // namespace
}  // namespace kestrum
