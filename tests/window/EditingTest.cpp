// The editing modes and the entry of each field.
#include "tests/window/WindowFixture.h"

using namespace plat;

namespace {

// Drives the relation window as a user would and checks its mode flags, enabled fields, focus and
// messages. Two tags carry the state: the list's Tag is 1 while a row is being modified, and
// But_add's Tag is 1 once adding has begun. A test opens the window over seeded rows or none,
// enters a mode by double click, Alt+M or the add button, and types into the focused field. It
// then reads the form, the host calls recorded in funcs and the exceptions collected in errors.
const std::vector<Relation> kTwo = {{"01", "本人", "BR", "SW"}, {"10", "配偶", "PO", "SGWW"}};

class Editing : public RelationWindow {
  protected:
    // The rows must be stored before Open, whose load is what puts them in the list.
    void OpenWith(const std::vector<Relation>& rows) {
        Seed(rows);
        Open();
    }
    // A failed ASSERT here returns only from this helper; the calling test goes on, though already
    // marked as failed.
    void EnterAddMode() {
        Run([this] { form->But_addClick(form->But_add); });
        ASSERT_EQ("Edt_Relationcode", FocusedName());
    }
};

// Row 1 is the relation "10", so its spell "PO" in the field also shows that the right row was
// loaded.
TEST_F(Editing, DoubleClickEntersTheModifyModeWithOnlyTheCodesEditable) {
    OpenWith(kTwo);
    DblClickRow(1);
    EXPECT_EQ(1, form->Tlst_Relation->Tag);
    EXPECT_EQ(0, form->But_add->Tag);
    EXPECT_EQ("Edt_Spell", FocusedName());
    EXPECT_EQ("PO", Text(form->Edt_Spell));
    EXPECT_TRUE(form->But_sav->Enabled());
    EXPECT_TRUE(form->Edt_Spell->Enabled());
    EXPECT_EQ(clWhite, form->Edt_Five->Color());
    for (TEdit* e : {form->Edt_Relationcode, form->Edt_Relationname}) {
        EXPECT_FALSE(e->Enabled());
        EXPECT_EQ(clBtnFace, e->Color());
    }
    // The modify button enters the same mode.
    ClickRow(0);
    // Focusing another row has ended the first modification, so the 1 expected after Alt+M can
    // come only from the key.
    EXPECT_EQ(0, form->Tlst_Relation->Tag);
    form->UserKeyDown('M', ssAlt);
    EXPECT_EQ(1, form->Tlst_Relation->Tag);
    EXPECT_EQ("01", Text(form->Edt_Relationcode));
}

TEST_F(Editing, WithoutTheRightDoubleClickDoesNothing) {
    // Set before the window opens, since the rights are read while it loads.
    funcs->rights = "";
    OpenWith(kTwo);
    DblClickRow(0);
    EXPECT_EQ(0, form->Tlst_Relation->Tag);
    EXPECT_FALSE(form->Edt_Spell->Enabled());
    EXPECT_FALSE(form->But_sav->Enabled());
    EXPECT_EQ("Tlst_Relation", FocusedName());
}

TEST_F(Editing, ModifyOnAnEmptyListHasEmptyDisabledCodeAndName) {
    Open();
    // There is no row to double-click on an empty list, so the handler is called directly.
    Run([this] { form->Tlst_RelationDblClick(form->Tlst_Relation); });
    EXPECT_EQ(1, form->Tlst_Relation->Tag);
    EXPECT_FALSE(form->Edt_Relationcode->Enabled());
    EXPECT_EQ("", Text(form->Edt_Relationcode));
    EXPECT_EQ("Edt_Spell", FocusedName());
}

TEST_F(Editing, FocusingAnotherRowEndsTheModificationAndDropsItsEdits) {
    OpenWith(kTwo);
    DblClickRow(0);
    // The double click left the focus in Edt_Spell, so this replaces "BR" there.
    Type("XX");
    ClickRow(1);
    EXPECT_EQ(0, form->Tlst_Relation->Tag);
    EXPECT_FALSE(form->But_sav->Enabled());
    EXPECT_FALSE(form->Edt_Spell->Enabled());
    EXPECT_EQ("PO", Text(form->Edt_Spell));
    ClickRow(0);
    // Still "BR" and not "XX": the dropped edit did not reach the list row either.
    EXPECT_EQ("BR", Text(form->Edt_Spell));
}

TEST_F(Editing, AddModeAppendsAnEmptyFocusedRowAndSwitchesTheButtons) {
    OpenWith(kTwo);
    EnterAddMode();
    EXPECT_EQ(1, form->But_add->Tag);
    EXPECT_EQ(0, form->Tlst_Relation->Tag);
    // Two seeded rows plus the new one, which therefore has index 2.
    EXPECT_EQ(3, form->Tlst_Relation->Count());
    EXPECT_EQ(form->Tlst_Relation->Items(2), form->Tlst_Relation->GetFocused());
    EXPECT_FALSE(form->But_add->Enabled());
    EXPECT_FALSE(form->But_mod->Enabled());
    EXPECT_TRUE(form->But_sav->Enabled());
    for (TEdit* e :
         {form->Edt_Relationcode, form->Edt_Relationname, form->Edt_Spell, form->Edt_Five}) {
        EXPECT_TRUE(e->Enabled());
        EXPECT_EQ("", Text(e));
    }
    // Another row ends the editing but not the adding flag.
    ClickRow(0);
    EXPECT_EQ(1, form->But_add->Tag);
    EXPECT_FALSE(form->But_sav->Enabled());
    EXPECT_FALSE(form->Edt_Relationcode->Enabled());
}

// With nothing listed before, the appended row is the only one, and the fields must still become
// editable through it.
TEST_F(Editing, AddModeOnAnEmptyListLoadsTheNewRow) {
    Open();
    EnterAddMode();
    EXPECT_EQ(1, form->Tlst_Relation->Count());
    EXPECT_TRUE(form->Edt_Relationcode->Enabled());
    EXPECT_TRUE(form->But_sav->Enabled());
}

// The filter steps in only when the text fails the digit test, and that test ignores outer blanks.
// So " 12 " passes and keeps its blanks, while "1 2" fails and is reduced to "12", and " 1a " to
// "1". Full-width digits are Chinese characters of two bytes, not ASCII digits, and are dropped.
TEST_F(Editing, CodeFieldKeepsOnlyDigits) {
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"12a3", "123"}, {"1 2", "12"},    {" 12 ", " 12 "}, {"abc", ""},
        {"１２", ""},    {"亲1属2", "12"}, {"007", "007"},   {" 1a ", "1"},
    };
    OpenWith(kTwo);
    EnterAddMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.typed);
        EXPECT_EQ(c.shown, Text(form->Edt_Relationcode));
    }
}

// The limits are met from both sides. A code may have six digits, not seven, and may not be blank.
// A name is measured in GB2312 bytes, at most 40: twenty Chinese characters make exactly 40 and
// pass, twenty-one make 42 and fail, as do 41 Latin letters. An empty pinyin code is refused, an
// empty wubi code accepted.
TEST_F(Editing, EnterChecksEachFieldAndMovesAlong) {
    struct Case {
        const char* field;
        const char* typed;
        const char* next;  // the focus afterwards; the same field when refused
        const char* alert;
    } cases[] = {
        {"Edt_Relationcode", "123456", "Edt_Relationname", nullptr},
        {"Edt_Relationcode", "1234567", "Edt_Relationcode", "亲属编码输入值无效！请重新输入"},
        {"Edt_Relationcode", "", "Edt_Relationcode", "亲属编码输入值无效！请重新输入"},
        {"Edt_Relationcode", "   ", "Edt_Relationcode", "亲属编码输入值无效！请重新输入"},
        {"Edt_Relationname", "一二三四五六七八九十一二三四五六七八九十", "Edt_Spell", nullptr},
        {"Edt_Relationname", "一二三四五六七八九十一二三四五六七八九十一", "Edt_Relationname",
         "亲属名称输入值无效！请重新输入"},
        {"Edt_Relationname", "abcdefghijabcdefghijabcdefghijabcdefghijk", "Edt_Relationname",
         "亲属名称输入值无效！请重新输入"},
        {"Edt_Relationname", "  ", "Edt_Relationname", "亲属名称输入值无效！请重新输入"},
        {"Edt_Spell", "ABCDE", "Edt_Five", nullptr},
        {"Edt_Spell", "", "Edt_Spell", "拼音码值输入无效！请重新选择"},
        {"Edt_Five", "", "But_sav", nullptr},
        {"Edt_Five", "WUBI", "But_sav", nullptr},
    };
    OpenWith(kTwo);
    EnterAddMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.typed + "'");
        TEdit* field = nullptr;
        for (TEdit* e :
             {form->Edt_Relationcode, form->Edt_Relationname, form->Edt_Spell, form->Edt_Five}) {
            if (e->Name == c.field) field = e;
        }
        // Stops at a field name in the table that matches none of the four edits, before the
        // pointer is used.
        ASSERT_NE(nullptr, field);
        field->SetFocus();
        Type(c.typed);
        // Cleared after the typing, so that only what Enter itself reports is compared.
        funcs->alerts.clear();
        Enter();
        EXPECT_EQ(c.next, FocusedName());
        if (c.alert) {
            EXPECT_EQ(std::vector<std::string>{c.alert}, funcs->alerts);
            // A refused text is selected from its start to its end, so the next typing replaces
            // it.
            EXPECT_EQ(0, field->SelStart());
            EXPECT_EQ(static_cast<int>(field->Text().size()), field->SelLength());
        } else {
            EXPECT_TRUE(funcs->alerts.empty());
        }
        EXPECT_EQ(1, form->But_add->Tag);
    }
    EXPECT_TRUE(errors.empty());
}

// Seven digits would be refused in the add mode; here the same text raises no alert. The rows are
// stored only after Open, so their appearance in the list proves that Enter loaded it again: one
// OpenSql for the opening, one for the reload.
TEST_F(Editing, EnterInTheCodeFieldOutsideTheModesReloadsSilently) {
    // With an empty table no row was focused, so the fields are still enabled.
    Open();
    form->Edt_Relationcode->SetFocus();
    Type("1234567");
    Seed(kTwo);
    Enter();
    EXPECT_EQ(2, SqlCount("OpenSql"));
    EXPECT_TRUE(funcs->alerts.empty());
    EXPECT_EQ((std::vector<std::string>{"01", "10"}), ListCodes());
}

TEST_F(Editing, NameCodesComeFromTheHostOnlyAfterTyping) {
    OpenWith(kTwo);
    EnterAddMode();
    // A name the program put there, then left without typing, asks nothing: only the user's
    // typing marks the field modified.
    form->Edt_Relationname->SetText(GB("长子"));
    form->Edt_Relationname->SetFocus();
    form->Edt_Spell->SetFocus();
    EXPECT_EQ(0, funcs->Count("getpym:"));
    EXPECT_EQ(0, funcs->Count("getwbm:"));
    // Had the host been asked, its pinyin answer would stand here.
    EXPECT_EQ("", Text(form->Edt_Spell));

    form->Edt_Relationname->SetFocus();
    Type("长女");
    Enter();
    EXPECT_EQ("Edt_Spell", FocusedName());
    // First 5 bytes of each code; Enter and the exit that follows both ask the host.
    EXPECT_EQ("ZNXYZ", Text(form->Edt_Spell));
    EXPECT_EQ("TVABC", Text(form->Edt_Five));
    EXPECT_EQ(2, funcs->Count("getpym:长女"));
    EXPECT_EQ(2, funcs->Count("getwbm:长女"));
}

TEST_F(Editing, EnterRefusesAWubiCodeLongerThanFiveBytes) {
    // The field takes five bytes as typed; a longer code comes from a stored row.
    OpenWith(kTwo);
    EnterAddMode();
    form->Edt_Five->SetText("ABCDEF");
    form->Edt_Five->SetFocus();
    Enter();
    EXPECT_EQ(std::vector<std::string>{"五笔码值输入无效！请重新选择"}, funcs->alerts);
    EXPECT_EQ("Edt_Five", FocusedName());
    // All six bytes of "ABCDEF" are selected, as after the other refusals.
    EXPECT_EQ(6, form->Edt_Five->SelLength());
}

TEST_F(Editing, AFailedCodeCallWritesNeitherField) {
    OpenWith(kTwo);
    EnterAddMode();
    form->Edt_Relationname->SetFocus();
    Type("长女");
    // Only getwbm raises; getpym still answers. An empty Edt_Spell therefore shows that a pinyin
    // code is not kept when the wubi call fails.
    funcs->failWbm = true;
    // Moving the focus leaves the typed name field, which triggers the code calls; Run collects
    // the exception in errors.
    Run([this] { form->Edt_Spell->SetFocus(); });
    EXPECT_EQ(1u, errors.size());
    EXPECT_EQ("", Text(form->Edt_Spell));
    EXPECT_EQ("", Text(form->Edt_Five));
}

}  // namespace
