// Keys typed ahead: each key, with the characters it types, applied to whichever control
// has the focus when it arrives, as the window's own key handling applies it. The screen
// sends a fast burst of keys this way; the result must be the one of the same keys typed
// slowly.
#include <cctype>
#include <sstream>

#include "tests/window/WindowFixture.h"

using namespace plat;

namespace {

const std::vector<Relation> kRows = {
    {"01", "本人", "BR", "SW"}, {"10", "配偶", "PO", "SGWW"}, {"20", "子", "Z", "BB"}};

struct NamedKey {
    const char* name;
    uint16_t vk;
    const char* typed;
};
constexpr NamedKey kNamedKeys[] = {
    {"Enter", VK_RETURN, ""}, {"Tab", VK_TAB, ""},        {"Esc", VK_ESCAPE, ""},
    {"Space", VK_SPACE, " "}, {"Backspace", VK_BACK, ""}, {"Delete", VK_DELETE, ""},
    {"Home", VK_HOME, ""},    {"End", VK_END, ""},        {"Left", VK_LEFT, ""},
    {"Right", VK_RIGHT, ""},  {"Up", VK_UP, ""},          {"Down", VK_DOWN, ""},
};

class TypeAhead : public RelationWindow {
  protected:
    // Plays keys written as "Alt+M E F Enter": a letter or digit is its key with the
    // character it types, "Shift+"/"Alt+" hold a modifier, "text:..." is text typed without
    // a key (an input method's committed text).
    void Play(const std::string& keys) {
        std::istringstream words(keys);
        for (std::string word; words >> word;) {
            SCOPED_TRACE(word);
            if (word.rfind("text:", 0) == 0) {
                form->UserTypeText(GB(word.substr(5)));
                continue;
            }
            TShiftState shift = 0;
            if (word.rfind("Shift+", 0) == 0) shift = ssShift, word = word.substr(6);
            if (word.rfind("Alt+", 0) == 0) shift = ssAlt, word = word.substr(4);
            if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0]))) {
                const auto vk =
                    static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(word[0])));
                form->UserKeyStroke(vk, shift, shift & ssAlt ? AnsiString() : AnsiString(word));
                continue;
            }
            const NamedKey* key = nullptr;
            for (const NamedKey& k : kNamedKeys) {
                if (word == k.name) key = &k;
            }
            ASSERT_NE(nullptr, key) << "no key named " << word;
            form->UserKeyStroke(key->vk, shift, key->typed);
        }
    }
};

TEST_F(TypeAhead, EachKeyActsOnTheControlThatHasTheFocusWhenItArrives) {
    const struct {
        const char* name;
        int row;      // clicked first
        bool adding;  // the add mode entered after the click
        const char* keys;
        std::vector<Relation> stored;
        std::string focus;  // the control with the focus afterwards
        std::string spell;  // the pinyin field afterwards
        size_t hints;
        std::vector<std::string> alerts;
    } cases[] = {
        // clang-format off
        {"the burst saves both codes and leaves the list focused", 1, false,
         "Alt+M E F Enter G H Enter Enter",
         {kRows[0], {"10", "配偶", "EF", "GH"}, kRows[2]}, "Tlst_Relation", "EF", 1, {}},
        {"after a save the keyboard goes on from the saved row", 0, false,
         "Alt+M Q Enter Enter Enter Down Alt+M P Q Enter Enter Enter",
         {{"01", "本人", "Q", "SW"}, {"10", "配偶", "PQ", "SGWW"}, kRows[2]}, "Tlst_Relation", "PQ", 2,
         {}},
        {"Alt+S saves from the field it is pressed in", 2, false, "Alt+M K Alt+S",
         {kRows[0], kRows[1], {"20", "子", "K", "BB"}}, "Tlst_Relation", "K", 1, {}},
        {"MaxLength cuts what the field cannot take", 2, false, "Alt+M A B C D E F G", kRows,
         "Edt_Spell", "ABCDE", 0, {}},
        {"MaxLength counts bytes and never splits a character", 2, false, "Alt+M text:拼音码", kRows,
         "Edt_Spell", "拼音", 0, {}},
        {"Home, Delete, End, Backspace and Left edit the text", 2, false,
         "Alt+M A B C Home Delete End Backspace X Left Y", kRows, "Edt_Spell", "BYX", 0, {}},
        {"a selection made with Shift is replaced by what is typed", 2, false,
         "Alt+M A B C Shift+Home X", kRows, "Edt_Spell", "X", 0, {}},
        {"Tab moves on without a check", 2, false, "Alt+M Tab Q", kRows, "Edt_Five", "Z", 0, {}},
        {"a refused field keeps the keys that follow", 2, false, "Alt+M Backspace Enter X Enter",
         kRows, "Edt_Five", "X", 0, {"拼音码值输入无效！请重新选择"}},
        {"letters on the list type nothing", 2, false, "E F Down", kRows, "Tlst_Relation", "Z", 0,
         {}},
        {"the code field keeps digits; typed text goes where Enter moved the focus", 0, true,
         "1 2 A 3 Enter text:父 Enter Enter Enter Enter",
         {kRows[0], kRows[1], {"123", "父", "ZNXYZ", "TVABC"}, kRows[2]}, "Tlst_Relation", "ZNXYZ",
         1, {}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        form = nullptr;
        SetUp();
        errors.clear();
        Seed(kRows);
        Open();
        ClickRow(c.row);
        if (c.adding) Run([this] { form->But_addClick(form->But_add); });
        Play(c.keys);
        EXPECT_TRUE(errors.empty()) << errors[0];
        EXPECT_EQ(c.stored, Stored());
        EXPECT_EQ(c.focus, FocusedName());
        EXPECT_EQ(c.spell, Text(form->Edt_Spell));
        EXPECT_EQ(c.hints, funcs->hints.size());
        EXPECT_EQ(c.alerts, funcs->alerts);
    }
}

// After a completed save the saved row is focused in the list, which has the keyboard focus,
// however the save was started; a save refused by a check keeps the focus in the field.
TEST_F(TypeAhead, AfterASaveTheListHasTheFocusOnTheSavedRow) {
    Seed(kRows);
    Open();
    ClickRow(2);
    Play("Alt+M K Enter");
    form->UserClick(form->But_sav);
    EXPECT_EQ("Tlst_Relation", FocusedName());
    EXPECT_EQ(2, form->Tlst_Relation->GetFocused()->GetIndex());
    Play("Up Alt+M Backspace Alt+S");
    EXPECT_EQ("Edt_Spell", FocusedName());
    EXPECT_EQ(std::vector<std::string>{"拼音码输入值无效！请重新输入"}, funcs->alerts);
}

}  // namespace
