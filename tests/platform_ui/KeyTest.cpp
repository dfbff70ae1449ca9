// Keys on a form: key preview, consumption, Enter on a button, the tab order and the Alt
// accelerators of buttons.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TPanel.h"
#include "tests/common/TestText.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

using Log = std::vector<std::string>;

class Keys : public uitest::FormTest {
  public:
    TKeyEvent Logger(const char* who, bool consume = false) {
        return [this, who, consume](TObject*, uint16_t& key, TShiftState) {
            log.push_back(std::string(who) + " " + std::to_string(key));
            if (consume) key = 0;
        };
    }
    TButton* MakeButton(TWinControl* parent, const char* name, const char* caption) {
        auto* button = Make<TButton>(form.get(), parent, name);
        button->SetCaption(GB(caption));
        button->OnClick = [this, name](TObject*) { log.push_back(std::string("click ") + name); };
        return button;
    }
    Log log;
};

TEST_F(Keys, PreviewOrderAndConsumption) {
    struct Case {
        const char* name;
        bool preview, formConsumes, controlConsumes;
        Log expected;
    };
    const Case cases[] = {
        {"preview", true, false, false, {"form 13", "button 13", "click ok"}},
        {"form consumes", true, true, false, {"form 13"}},
        {"control consumes", true, false, true, {"form 13", "button 13"}},
        {"no preview", false, false, false, {"button 13", "click ok"}},
        {"no preview, control consumes", false, false, true, {"button 13"}},
    };
    TButton* button = MakeButton(form.get(), "ok", "OK");
    ShowForm();
    ASSERT_EQ(form->ActiveControl(), button);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        form->KeyPreview = c.preview;
        form->OnKeyDown = Logger("form", c.formConsumes);
        button->OnKeyDown = Logger("button", c.controlConsumes);
        form->UserKeyDown(VK_RETURN, 0);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(Keys, FormWithoutFocusedControlSeesTheKeyOnce) {
    form->KeyPreview = true;
    form->OnKeyDown = Logger("form");
    ShowForm();  // nothing on it can take the focus
    form->UserKeyDown(VK_F1, ssCtrl);
    EXPECT_EQ(log, (Log{"form 112"}));
}

TEST_F(Keys, EnterAndSpacePressTheFocusedButtonOnlyWhenEnabled) {
    TButton* button = MakeButton(form.get(), "ok", "OK");
    ShowForm();
    form->UserKeyDown(VK_RETURN, 0);
    form->UserKeyDown(VK_SPACE, 0);
    form->UserKeyDown('A', 0);
    EXPECT_EQ(log, (Log{"click ok", "click ok"}));
    // A button that a handler disabled while it keeps the key is not pressed.
    log.clear();
    button->OnKeyDown = [button](TObject*, uint16_t&, TShiftState) { button->SetEnabled(false); };
    form->UserKeyDown(VK_RETURN, 0);
    EXPECT_TRUE(log.empty());
}

// Enter in an edit whose handler moves the focus to a button does not press that button:
// the key belongs to the edit.
TEST_F(Keys, EnterThatMovedTheFocusToAButtonDoesNotPressIt) {
    auto* edit = Make<TEdit>(form.get(), form.get(), "edit");
    TButton* save = MakeButton(form.get(), "save", "Save");
    edit->OnKeyDown = [save](TObject*, uint16_t& key, TShiftState) {
        if (key == VK_RETURN) save->SetFocus();
    };
    ShowForm();
    ASSERT_EQ(form->ActiveControl(), edit);
    form->UserKeyDown(VK_RETURN, 0);
    EXPECT_EQ(form->ActiveControl(), save);
    EXPECT_TRUE(log.empty());
    form->UserKeyDown(VK_RETURN, 0);
    EXPECT_EQ(log, (Log{"click save"}));
}

// A key's characters go to the edit that received the key, even when its handler moved the
// focus on or the form's preview consumed the key; a button that received it types nothing.
TEST_F(Keys, AKeysCharactersGoWhereTheKeyWent) {
    auto* first = Make<TEdit>(form.get(), form.get(), "first");
    auto* second = Make<TEdit>(form.get(), form.get(), "second");
    TButton* ok = MakeButton(form.get(), "ok", "OK");
    first->OnKeyDown = [second](TObject*, uint16_t& key, TShiftState) {
        if (key == 'N') second->SetFocus();
    };
    form->KeyPreview = true;
    form->OnKeyDown = [](TObject*, uint16_t& key, TShiftState) {
        if (key == 'C') key = 0;
    };
    ShowForm();
    ASSERT_EQ(form->ActiveControl(), first);
    form->UserKeyStroke('A', 0, "a");
    form->UserKeyStroke('N', 0, "n");
    EXPECT_EQ(form->ActiveControl(), second);
    form->UserKeyStroke('C', 0, "c");
    EXPECT_EQ(first->Text(), "an");
    EXPECT_EQ(second->Text(), "c");
    ok->SetFocus();
    form->UserKeyStroke('B', 0, "b");
    EXPECT_EQ(second->Text(), "c");
    EXPECT_TRUE(log.empty());
}

// Tab order: depth first through containers, each in TabOrder order; panels and labels are
// passed by, as are controls that cannot take the focus or have TabStop off.
TEST_F(Keys, TabAndShiftTabFollowTheTabOrderAndSkipWhatCannotTakeTheFocus) {
    auto* top = Make<TPanel>(form.get(), form.get(), "top");
    auto* bottom = Make<TPanel>(form.get(), form.get(), "bottom");
    bottom->SetTabOrder(0);  // bottom panel comes first
    auto* e1 = Make<TEdit>(form.get(), top, "e1");
    auto* e2 = Make<TEdit>(form.get(), top, "e2");
    e2->SetTabOrder(0);  // e2 before e1
    Make<TLabel>(form.get(), top, "label");
    auto* disabled = Make<TEdit>(form.get(), top, "disabled");
    disabled->SetEnabled(false);
    auto* noStop = Make<TEdit>(form.get(), top, "noStop");
    noStop->TabStop = false;
    auto* hidden = Make<TButton>(form.get(), top, "hidden");
    hidden->SetVisible(false);
    auto* list = Make<TdxTreeList>(form.get(), bottom, "list");
    auto* b1 = Make<TButton>(form.get(), bottom, "b1");
    // Tab order set before the control has a parent is applied when it gets one.
    auto* early = new TEdit(form.get());
    early->Name = "early";
    early->SetTabOrder(0);
    early->SetParent(bottom);

    ShowForm();
    auto walk = [&](TShiftState shift, int steps) {
        std::vector<std::string> names;
        for (int i = 0; i < steps; ++i) {
            form->UserKeyDown(VK_TAB, shift);
            names.push_back(form->ActiveControl()->Name);
        }
        return names;
    };
    EXPECT_EQ(form->ActiveControl(), early);
    EXPECT_EQ(walk(0, 5), (std::vector<std::string>{"list", "b1", "e2", "e1", "early"}));
    EXPECT_EQ(walk(ssShift, 3), (std::vector<std::string>{"e1", "e2", "b1"}));
    EXPECT_EQ(early->TabOrder(), 0);
    EXPECT_EQ(list->TabOrder(), 1);
    EXPECT_EQ(b1->TabOrder(), 2);
    EXPECT_EQ(e1->TabOrder(), 1);
    EXPECT_EQ(top->TabOrder(), 1);

    // Ctrl+Tab and Alt+Tab are not the form's.
    form->UserKeyDown(VK_TAB, ssCtrl);
    form->UserKeyDown(VK_TAB, ssAlt);
    EXPECT_EQ(form->ActiveControl(), b1);
}

TEST_F(Keys, TabWithASingleStopStaysAndWithNoneDoesNothing) {
    auto* only = Make<TEdit>(form.get(), form.get(), "only");
    int enters = 0;
    only->OnEnter = [&](TObject*) { ++enters; };
    ShowForm();
    form->UserKeyDown(VK_TAB, 0);
    EXPECT_EQ(form->ActiveControl(), only);
    EXPECT_EQ(enters, 1);
    only->SetEnabled(false);
    form->UserKeyDown(VK_TAB, 0);
    EXPECT_EQ(form->ActiveControl(), nullptr);
}

TEST_F(Keys, AltWithALetterPressesTheButtonOfThatAcceleratorWhenShowingAndEnabled) {
    auto* panel = Make<TPanel>(form.get(), form.get(), "panel");
    auto* edit = Make<TEdit>(form.get(), panel, "edit");
    MakeButton(panel, "add", "添加(&A)")->SetVisible(false);
    TButton* modify = MakeButton(panel, "mod", "修改(&M)");
    TButton* save = MakeButton(panel, "sav", "保存(&S)");
    MakeButton(panel, "close", "退出(&X)");
    auto* inner = Make<TPanel>(form.get(), panel, "inner");
    MakeButton(inner, "inner", "内部(&I)");
    MakeButton(panel, "literal", "A&&B");
    ShowForm();
    ASSERT_EQ(form->ActiveControl(), edit);

    save->SetEnabled(false);
    inner->SetVisible(false);
    struct Case {
        uint16_t key;
        TShiftState shift;
        Log expected;
    };
    const Case cases[] = {
        {'M', ssAlt, {"click mod"}},
        {'X', ssAlt, {"click close"}},
        {'A', ssAlt, {}},  // hidden button
        {'S', ssAlt, {}},  // disabled button
        {'I', ssAlt, {}},  // button in a hidden panel
        {'B', ssAlt, {}},  // "&&" is no accelerator
        {'M', 0, {}},      // without Alt the letter is the edit's
        {'M', ssAlt | ssShift, {"click mod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << char(c.key) << " shift " << c.shift);
        log.clear();
        form->UserKeyDown(c.key, c.shift);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(form->ActiveControl(), edit);  // pressing does not move the focus
    }
    // The accelerator works again once the button is enabled.
    save->SetEnabled(true);
    log.clear();
    form->UserKeyDown('S', ssAlt);
    EXPECT_EQ(log, (Log{"click sav"}));
    EXPECT_EQ(modify->Accelerator(), 'M');
}

TEST_F(Keys, HandlerErrorEndsTheKeyAndReachesTheErrorReport) {
    TButton* button = MakeButton(form.get(), "ok", "OK");
    form->KeyPreview = true;
    form->OnKeyDown = [](TObject*, uint16_t&, TShiftState) { throw EOleError("help is missing"); };
    button->OnKeyDown = Logger("button");
    ShowForm();
    form->UserKeyDown(VK_F1, 0);
    EXPECT_TRUE(log.empty());  // neither the control's handler nor the default ran
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"help is missing"}));

    // A click handler failing under Enter is reported the same way.
    form->OnKeyDown = nullptr;
    button->OnClick = [](TObject*) { throw std::runtime_error("save failed"); };
    form->UserKeyDown(VK_RETURN, 0);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"help is missing", "save failed"}));
}

}  // namespace
