// Edits: the program's text against the user's edits (Modified and the change event),
// MaxLength counted in bytes without splitting a double-byte character, and the editing
// and caret keys.
#include <gtest/gtest.h>

#include "platform/treelist/TdxCurrencyEdit.h"
#include "platform/ui/TComboBox.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TMaskEdit.h"
#include "tests/common/TestText.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

// Every test gets a fresh form with one edit on it and a counter of its change events. The form
// and the recorded errors come from the base fixture.
class Edits : public uitest::FormTest {
  public:
    void SetUp() override {
        edit = Make<TEdit>(form.get(), form.get(), "edit");
        edit->OnChange = [this](TObject*) { ++changes; };
        // Many tests send keys and text through the form without setting the focus, so they rely
        // on this edit having it once the form is shown.
        ShowForm();
    }
    // The edit's text, selection and flags set directly, as the starting point of a case.
    void Start(const char* utf8, int selStart, int selLength, int maxLength = 0) {
        // The order matters. SetText moves the caret to the end, so the selection follows it; the
        // length is counted from the start, so the start goes first; and the counter is cleared
        // last, because SetText raises the change event.
        edit->MaxLength = maxLength;
        edit->SetText(GB(utf8));
        edit->SetSelStart(selStart);
        edit->SetSelLength(selLength);
        changes = 0;
    }
    // Converted to UTF-8 for comparison with the literals. Caret positions and lengths still count
    // GB2312 bytes, so the caret after "a中" is 3.
    std::string Text() const { return U8(edit->Text()); }

    // Owned by the form, which destroys it.
    TEdit* edit = nullptr;
    int changes = 0;
};

TEST_F(Edits, ProgramTextClearsModifiedAndChangesOnlyOnARealChange) {
    edit->UserTypeText("x");
    ASSERT_TRUE(edit->Modified);
    changes = 0;
    edit->SetText("abc");
    EXPECT_FALSE(edit->Modified);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit->SelStart(), 3);  // caret at the end, nothing selected
    EXPECT_EQ(edit->SelLength(), 0);
    edit->UserTypeText("d");
    edit->SetText("abcd");  // the same text: no change event, Modified cleared all the same
    EXPECT_FALSE(edit->Modified);
    // The typed "d" raised the second event, and setting the same text added none.
    EXPECT_EQ(changes, 2);
    // The program's text is never cut by MaxLength.
    edit->MaxLength = 2;
    // Eight bytes against a limit of 2: MaxLength restrains the user only.
    edit->SetText(GB("长的文本"));
    EXPECT_EQ(Text(), "长的文本");
}

TEST_F(Edits, ChangeHandlerMayReplaceTheTextItself) {
    // A digit filter as the code field has it: setting the text inside the handler runs the
    // handler once more, which then finds nothing to do.
    int runs = 0;
    // This replaces the fixture's counting handler, so runs is counted here instead of changes.
    edit->OnChange = [&](TObject*) {
        ++runs;
        AnsiString digits;
        for (char ch : edit->Text()) {
            // Going byte by byte is sound in GB2312, where both bytes of a Chinese character are
            // 0xA1 or more and can't pass for a digit.
            if (ch >= '0' && ch <= '9') digits += ch;
        }
        // The comparison ends the recursion. "12a3" becomes "123" in the first run; the second,
        // started by SetText, finds both equal and sets nothing.
        if (digits != edit->Text()) edit->SetText(digits);
    };
    edit->UserTypeText("12a3");
    EXPECT_EQ(edit->Text(), "123");
    EXPECT_EQ(runs, 2);
}

TEST_F(Edits, TypingReplacesTheSelectionAndMaxLengthCutsWhatDoesNotFitInBytes) {
    struct Case {
        const char* name;
        const char* start;
        int selStart, selLength, maxLength;
        const char* typed;
        const char* expected;
        int caret;
    };
    // The selection is removed before the room is measured. In "selection in the middle", "a中b"
    // has 4 bytes and loses 2, so 3 of the 5 are free and "xyz" fits. In "double-byte not split",
    // 3 bytes are free: 中 takes 2, and 文 doesn't fit into the last one.
    const Case cases[] = {
        {"no limit", "abc", 3, 0, 0, "长文本", "abc长文本", 9},
        {"insert in the middle", "ad", 1, 0, 0, "bc", "abcd", 3},
        {"letters cut", "", 0, 0, 5, "abcdefg", "abcde", 5},
        {"double-byte fits exactly", "abc", 3, 0, 5, "中", "abc中", 5},
        {"double-byte not split", "ab", 2, 0, 5, "中文", "ab中", 4},
        {"one byte left, double-byte refused", "abcd", 4, 0, 5, "中", "abcd", 4},
        {"selection makes room", "abcde", 0, 5, 5, "中文字", "中文", 4},
        {"selection in the middle", "a中b", 1, 2, 5, "xyz", "axyzb", 4},
        {"full, nothing fits", "abcde", 5, 0, 5, "f", "abcde", 5},
        {"mixed cut after a letter", "", 0, 0, 4, "a中文", "a中", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.start, c.selStart, c.selLength, c.maxLength);
        edit->UserTypeText(GB(c.typed));
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(edit->SelStart(), c.caret);
        EXPECT_EQ(edit->SelLength(), 0);
        // Typing that is refused entirely leaves Modified clear and raises no event, unlike the
        // native edit in the next test.
        const bool changed = std::string(c.start) != c.expected;
        EXPECT_EQ(edit->Modified, changed);
        EXPECT_EQ(changes, changed ? 1 : 0);
    }
}

TEST_F(Edits, NativeTextBoxEditIsCutAtACharacterBoundaryToo) {
    struct Case {
        const char* name;
        const char* start;
        int maxLength;
        const char* reported;
        int selStart;
        const char* expected;
        int caret;
        bool changes;
    };
    // The native box reports its whole new text and the caret, and the excess is taken out just
    // before the caret, not off the end. "a中文b" has 6 bytes against a limit of 5, so 文 goes, the
    // final b stays and the caret moves from 5 to 3. Text already over the limit may still shrink:
    // 7 bytes down to 6 is accepted.
    const Case cases[] = {
        {"within the limit", "ab", 5, "a中b", 3, "a中b", 3, true},
        {"insertion cut", "ab", 5, "a中文b", 5, "a中b", 3, true},
        {"insertion cut at the end", "abc", 5, "abc中文", 7, "abc中", 5, true},
        {"shorter is never cut", "abcdefg", 5, "abcdef", 6, "abcdef", 6, true},
        {"nothing fits", "abcde", 5, "abXcde", 3, "abcde", 2, false},
        {"same text", "abc", 5, "abc", 1, "abc", 1, false},
        {"no limit", "ab", 0, "a中文字b", 7, "a中文字b", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.start, 0, 0, c.maxLength);
        edit->UserReplaceText(GB(c.reported), c.selStart, 0);
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(edit->SelStart(), c.caret);
        EXPECT_TRUE(edit->Modified);  // the user edited, whether or not the text differs
        EXPECT_EQ(changes, c.changes ? 1 : 0);
    }
}

TEST_F(Edits, KeysDeleteWholeCharactersAndMoveTheCaretByCharacters) {
    struct Case {
        const char* name;
        const char* start;
        int selStart, selLength;
        uint16_t key;
        TShiftState shift;
        const char* expected;
        int expectSelStart, expectSelLength;
    };
    // Plain left and right only collapse a selection to its near or far end, without a further
    // step: 1 with length 2 gives 1 or 3. With shift, the end where the selection starts stays
    // fixed and the other one moves.
    const Case cases[] = {
        {"backspace after a double-byte", "a中", 3, 0, VK_BACK, 0, "a", 1, 0},
        {"backspace after a letter", "中b", 3, 0, VK_BACK, 0, "中", 2, 0},
        {"backspace at the start", "ab", 0, 0, VK_BACK, 0, "ab", 0, 0},
        {"backspace removes the selection", "abcd", 1, 2, VK_BACK, 0, "ad", 1, 0},
        {"delete before a double-byte", "a中b", 1, 0, VK_DELETE, 0, "ab", 1, 0},
        {"delete at the end", "ab", 2, 0, VK_DELETE, 0, "ab", 2, 0},
        {"delete removes the selection", "中文字", 2, 2, VK_DELETE, 0, "中字", 2, 0},
        {"left over a double-byte", "a中", 3, 0, VK_LEFT, 0, "a中", 1, 0},
        {"right over a double-byte", "中a", 0, 0, VK_RIGHT, 0, "中a", 2, 0},
        {"left collapses a selection", "abcd", 1, 2, VK_LEFT, 0, "abcd", 1, 0},
        {"right collapses a selection", "abcd", 1, 2, VK_RIGHT, 0, "abcd", 3, 0},
        {"home", "abc", 2, 0, VK_HOME, 0, "abc", 0, 0},
        {"end", "abc", 1, 0, VK_END, 0, "abc", 3, 0},
        {"shift+left selects a double-byte", "ab中", 4, 0, VK_LEFT, ssShift, "ab中", 2, 2},
        {"shift+home selects to the start", "ab中", 4, 0, VK_HOME, ssShift, "ab中", 0, 4},
        {"shift+right extends", "中文", 0, 2, VK_RIGHT, ssShift, "中文", 0, 4},
        {"shift+end from the middle", "a中b", 1, 0, VK_END, ssShift, "a中b", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.start, c.selStart, c.selLength);
        form->UserKeyDown(c.key, c.shift);
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(edit->SelStart(), c.expectSelStart);
        EXPECT_EQ(edit->SelLength(), c.expectSelLength);
        // A key that only moves the caret, or deletes at an end of the text, must not count as an
        // edit.
        const bool changed = std::string(c.start) != c.expected;
        EXPECT_EQ(edit->Modified, changed);
        EXPECT_EQ(changes, changed ? 1 : 0);
    }
}

TEST_F(Edits, ShiftSelectionTurnsAroundItsAnchor) {
    Start("abcd", 2, 0);
    form->UserKeyDown(VK_LEFT, ssShift);
    form->UserKeyDown(VK_LEFT, ssShift);
    EXPECT_EQ(edit->SelText(), "ab");
    // The anchor stays at 2 while the caret goes from 0 to 1, 2 and 3. The selection shrinks to
    // nothing at 2 and then grows on the other side, which leaves "c".
    form->UserKeyDown(VK_RIGHT, ssShift);
    form->UserKeyDown(VK_RIGHT, ssShift);
    form->UserKeyDown(VK_RIGHT, ssShift);
    EXPECT_EQ(edit->SelStart(), 2);
    EXPECT_EQ(edit->SelText(), "c");
}

TEST_F(Edits, SelectionNeverSplitsADoubleByteCharacter) {
    Start("a中文", 0, 0);
    edit->SetSelStart(2);  // inside 中: moves back to its start
    EXPECT_EQ(edit->SelStart(), 1);
    // From 1, a length of 3 would end at 4, between the two bytes of 文 at 3 and 4. The end moves
    // back to 3, which leaves a length of 2.
    edit->SetSelLength(3);  // would end inside 文
    EXPECT_EQ(edit->SelLength(), 2);
    EXPECT_EQ(U8(edit->SelText()), "中");
    edit->SelectAll();
    EXPECT_EQ(edit->SelLength(), 5);
    // A position past the end is limited to the length of the text, 5 bytes.
    edit->SetSelStart(99);
    EXPECT_EQ(edit->SelStart(), 5);
}

TEST_F(Edits, ReadOnlyAndDisabledEditsRefuseTheUsersEdits) {
    struct Case {
        const char* name;
        bool readOnly, enabled;
    };
    const Case cases[] = {{"read-only", true, true}, {"disabled", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit has to be enabled and focused before the case's state is applied, so that the
        // form's routes lead to it and the refusal is the edit's own.
        edit->SetEnabled(true);
        edit->SetFocus();
        Start("abc", 3, 0);
        edit->ReadOnly = c.readOnly;
        edit->SetEnabled(c.enabled);
        edit->UserTypeText("d");
        edit->UserReplaceText("xyz", 3, 0);
        form->UserKeyDown(VK_BACK, 0);
        form->UserEdit(edit, "xyz", 3, 0);
        // The same refusal has to hold when the key handler is called directly and not through the
        // form.
        edit->DefaultKeyDown(VK_DELETE, 0);
        EXPECT_EQ(edit->Text(), "abc");
        EXPECT_FALSE(edit->Modified);
        EXPECT_EQ(changes, 0);
        // Only ReadOnly is put back here. Enabled is restored at the start of the next pass, so
        // the edit is still disabled after the loop, as the last step needs.
        edit->ReadOnly = false;
    }
    // The program still sets the text of a disabled edit.
    edit->SetText("new");
    EXPECT_EQ(edit->Text(), "new");
}

TEST_F(Edits, FormRoutesTypedTextAndNativeEditsToTheirEdit) {
    auto* other = Make<TEdit>(form.get(), form.get(), "other");
    int otherEnters = 0;
    other->OnEnter = [&](TObject*) { ++otherEnters; };
    Start("", 0, 0, 5);
    form->UserTypeText(GB("拼音码"));
    // Three characters need 6 bytes and the limit is 5, so the last is dropped whole and 4 bytes
    // remain.
    EXPECT_EQ(Text(), "拼音");
    // A native edit of an edit without the focus moves the focus there first, as the
    // click into the text box did.
    form->UserEdit(other, "typed", 5, 0);
    EXPECT_EQ(form->ActiveControl(), other);
    EXPECT_EQ(otherEnters, 1);
    EXPECT_EQ(other->Text(), "typed");
    EXPECT_TRUE(other->Modified);
}

TEST_F(Edits, ChangeHandlerErrorFromTypingIsReported) {
    edit->OnChange = [](TObject*) { throw std::runtime_error("bad code"); };
    // The text is already in place when the handler throws, and it stays. The form catches the
    // exception and reports its message, so it doesn't reach the caller.
    form->UserTypeText("1");
    EXPECT_EQ(edit->Text(), "1");
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"bad code"}));
}

TEST(EditKinds, EveryEditKindSharesTheEditBehaviourAndTheComboBoxIsApart) {
    TMaskEdit mask(nullptr);
    TdxCurrencyEdit currency(nullptr);
    TComboBox combo(nullptr);
    int comboChanges = 0;
    combo.OnChange = [&](TObject*) { ++comboChanges; };
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (TCustomEdit* e :
         {static_cast<TCustomEdit*>(&mask), static_cast<TCustomEdit*>(&currency)}) {
        e->MaxLength = 3;
        e->UserTypeText("12345");
        EXPECT_EQ(e->Text(), "123");
        EXPECT_EQ(e->Color(), clWindow);
    }
    combo.SetText(GB("选项"));
    EXPECT_EQ(U8(combo.Text()), "选项");
    // Unlike an edit, the combo box raises no change event when the program sets its text.
    EXPECT_EQ(comboChanges, 0);
    EXPECT_TRUE(InheritsFrom<TCustomEdit>(&mask));
    // The mask edit descends from TCustomEdit beside TEdit and not below it, so code that asks for
    // TEdit passes it by.
    EXPECT_FALSE(InheritsFrom<TEdit>(&mask));
    EXPECT_FALSE(InheritsFrom<TCustomEdit>(&combo));
}

}  // namespace
