// Focus: the order of exit and enter events, which controls can take the focus, what happens
// to the focus when its control is disabled, hidden or destroyed, and the selection an edit
// makes when the focus arrives.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TPanel.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

// A shown form with a panel holding three edits; every enter and exit is logged.
class Focus : public uitest::FormTest {
  public:
    void SetUp() override {
        panel = Make<TPanel>(form.get(), form.get(), "panel");
        a = MakeLogged("a");
        b = MakeLogged("b");
        c = MakeLogged("c");
    }

    TEdit* MakeLogged(const char* name) {
        auto* edit = Make<TEdit>(form.get(), panel, name);
        edit->OnEnter = [this, name](TObject*) { log.push_back(std::string("enter ") + name); };
        edit->OnExit = [this, name](TObject*) { log.push_back(std::string("exit ") + name); };
        return edit;
    }

    TPanel* panel = nullptr;
    TEdit *a = nullptr, *b = nullptr, *c = nullptr;
    std::vector<std::string> log;
    TForm elsewhere{nullptr};
};

TEST_F(Focus, ShowFocusesTheFirstTabStopAndEachMoveRunsExitThenEnter) {
    ShowForm();
    EXPECT_EQ(form->ActiveControl(), a);
    b->SetFocus();
    form->UserClick(c);
    form->UserKeyDown(VK_TAB, ssShift);
    EXPECT_EQ(log, (std::vector<std::string>{"enter a", "exit a", "enter b", "exit b", "enter c",
                                             "exit c", "enter b"}));
    EXPECT_TRUE(b->Focused());
    EXPECT_FALSE(a->Focused());

    // Focusing the control that has the focus changes nothing.
    log.clear();
    b->SetFocus();
    EXPECT_TRUE(log.empty());
}

TEST_F(Focus, ControlThatCannotTakeTheFocusRefusesItAndRaises) {
    struct Case {
        const char* name;
        void (*disturb)(Focus&);
    };
    const Case cases[] = {
        {"disabled", [](Focus& f) { f.b->SetEnabled(false); }},
        {"invisible", [](Focus& f) { f.b->SetVisible(false); }},
        {"parent disabled", [](Focus& f) { f.panel->SetEnabled(false); }},
        {"parent invisible", [](Focus& f) { f.panel->SetVisible(false); }},
        {"form hidden", [](Focus& f) { f.form->Close(); }},
    };
    ShowForm();
    ASSERT_TRUE(b->CanFocus());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case starts from a shown form where both a and b can take the focus.
        form->Show();
        panel->SetEnabled(true);
        panel->SetVisible(true);
        b->SetEnabled(true);
        b->SetVisible(true);
        a->SetFocus();
        ASSERT_TRUE(b->CanFocus());
        k.disturb(*this);
        log.clear();
        EXPECT_FALSE(b->CanFocus());
        try {
            b->SetFocus();
            ADD_FAILURE() << "SetFocus did not raise";
        } catch (const EInvalidOperation& e) {
            EXPECT_STREQ(e.what(), "Cannot focus a disabled or invisible window");
        }
        EXPECT_THROW(form->FocusControl(b), EInvalidOperation);
        EXPECT_FALSE(b->Focused());
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(Focus, ControlOfAnotherFormIsRefused) {
    TForm other(nullptr);
    auto* foreign = Make<TEdit>(&other, &other);
    other.Show();
    ShowForm();
    EXPECT_THROW(form->FocusControl(foreign), EInvalidOperation);
    EXPECT_EQ(form->ActiveControl(), a);
}

// Disabling, hiding or destroying the focused control (or its container) leaves the form
// without an active control; no exit handler runs, because the user did not move on.
TEST_F(Focus, FocusLeavesAControlThatIsDisabledHiddenOrDestroyed) {
    struct Case {
        const char* name;
        void (*take)(Focus&);
    };
    const Case cases[] = {
        {"disabled", [](Focus& f) { f.b->SetEnabled(false); }},
        {"hidden", [](Focus& f) { f.b->SetVisible(false); }},
        {"container disabled", [](Focus& f) { f.panel->SetEnabled(false); }},
        {"container hidden", [](Focus& f) { f.panel->SetVisible(false); }},
        {"destroyed",
         [](Focus& f) {
             delete f.b;
             f.b = nullptr;
         }},
        {"container destroyed",
         [](Focus& f) {
             delete f.panel;
             f.panel = nullptr;
         }},
        {"moved to another form", [](Focus& f) { f.b->SetParent(&f.elsewhere); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        form = std::make_unique<TForm>(nullptr);
        SetUp();
        ShowForm();
        b->SetFocus();
        log.clear();
        k.take(*this);
        EXPECT_EQ(form->ActiveControl(), nullptr);
        EXPECT_TRUE(log.empty());
        if (b) {
            EXPECT_FALSE(b->Focused());
        }
        // Tab finds the next control that can take the focus.
        form->UserKeyDown(VK_TAB, 0);
        if (panel && panel->EffectivelyEnabled() && panel->Visible()) {
            EXPECT_EQ(form->ActiveControl(), a);
        }
    }
}

TEST_F(Focus, ExitHandlerThatMovesTheFocusHasTheLastWord) {
    ShowForm();
    a->OnExit = [this](TObject*) {
        log.push_back("exit a");
        c->SetFocus();
    };
    b->SetFocus();
    EXPECT_EQ(form->ActiveControl(), c);
    EXPECT_EQ(log, (std::vector<std::string>{"enter a", "exit a", "enter c"}));
}

TEST_F(Focus, ExitHandlerThatRaisesKeepsTheFocusWhereItWas) {
    ShowForm();
    a->OnExit = [](TObject*) { throw EConvertError("not a number"); };
    EXPECT_THROW(b->SetFocus(), EConvertError);
    EXPECT_EQ(form->ActiveControl(), a);

    // From the user's side the failure goes to the error report and the click stops there.
    bool clicked = false;
    b->OnClick = [&](TObject*) { clicked = true; };
    form->UserClick(b);
    EXPECT_EQ(form->ActiveControl(), a);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"not a number"}));
}

TEST_F(Focus, ExitHandlerThatDisablesTheTargetLeavesNoFocus) {
    ShowForm();
    a->OnExit = [this](TObject*) { b->SetEnabled(false); };
    b->SetFocus();
    EXPECT_EQ(form->ActiveControl(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"enter a"}));
}

TEST_F(Focus, FocusNoneRunsTheExitHandler) {
    ShowForm();
    form->FocusControl(nullptr);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"enter a", "exit a"}));
}

TEST_F(Focus, ShowingAgainKeepsTheRememberedControlAndRunsOnShowEachTime) {
    int shows = 0;
    form->OnShow = [&](TObject*) { ++shows; };
    ShowForm();
    c->SetFocus();
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(c->CanFocus());
    form->Show();
    form->Show();  // already visible: nothing happens
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(form->ActiveControl(), c);
}

TEST_F(Focus, ShowHandlerChoosesTheFocusItself) {
    form->OnShow = [this](TObject*) { c->SetFocus(); };
    ShowForm();
    EXPECT_EQ(form->ActiveControl(), c);
    EXPECT_EQ(log, (std::vector<std::string>{"enter c"}));
}

TEST_F(Focus, ShowHandlerErrorIsReportedAndTheFormIsShownAllTheSame) {
    form->OnShow = [](TObject*) { throw EOleError("no host"); };
    ShowForm();
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->ActiveControl(), a);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"no host"}));
}

TEST_F(Focus, PanelsAndLabelsAreNotFocusedByAClick) {
    ShowForm();
    form->UserClick(panel);
    form->UserClick(form.get());
    EXPECT_EQ(form->ActiveControl(), a);
    // The program may still give a panel the focus.
    panel->SetFocus();
    EXPECT_EQ(form->ActiveControl(), panel);
}

// AutoSelect: focus that arrives by the keyboard or the program selects the whole text; a
// click places the caret at the end without a selection.
TEST_F(Focus, EditSelectsAllOnKeyboardAndProgramFocusButNotOnAClick) {
    struct Case {
        const char* name;
        bool autoSelect;
        void (*focus)(Focus&);
        int selStart, selLength;
    };
    const Case cases[] = {
        {"program", true, [](Focus& f) { f.b->SetFocus(); }, 0, 5},
        {"tab", true, [](Focus& f) { f.form->UserKeyDown(VK_TAB, 0); }, 0, 5},
        {"click", true, [](Focus& f) { f.form->UserClick(f.b); }, 5, 0},
        {"program without AutoSelect", false, [](Focus& f) { f.b->SetFocus(); }, 1, 2},
        {"click without AutoSelect", false, [](Focus& f) { f.form->UserClick(f.b); }, 5, 0},
    };
    ShowForm();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a->SetFocus();
        b->SetText("hello");
        b->AutoSelect = k.autoSelect;
        b->SetSelStart(1);
        b->SetSelLength(2);
        k.focus(*this);
        ASSERT_EQ(form->ActiveControl(), b);
        EXPECT_EQ(b->SelStart(), k.selStart);
        EXPECT_EQ(b->SelLength(), k.selLength);
    }
}

TEST_F(Focus, ClickOnADisabledControlIsIgnored) {
    ShowForm();
    auto* button = Make<TButton>(form.get(), panel);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    button->SetEnabled(false);
    form->UserClick(button);
    form->UserDblClick(button);
    EXPECT_EQ(form->ActiveControl(), a);
    EXPECT_EQ(clicks, 0);
    button->SetEnabled(true);
    form->UserClick(button);
    EXPECT_EQ(form->ActiveControl(), button);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
