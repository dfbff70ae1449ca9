// The relation window's layout as data: every control checked against the window built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/Frm_RelationSet/TForm1.h"
#include "platform/ui/TApplication.h"
#include "tests/common/TestText.h"

using namespace plat;
using pelmora::TForm1;

namespace {

// Builds the relation window once for each test and compares its properties with values written
// out here as tables and single checks. SetUp installs an error handler before it creates the
// form, because the form's start-up handler fails without host objects. Controls are looked up by
// component name, so a renamed control fails as missing. Further tests cover the form's own
// settings, the order of the panel's children, the list's columns and which events have handlers.
class RelationLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        // No host objects are registered: the start-up handler fails and is reported.
        Application->OnException = [this](TObject*, const std::exception& e) {
            errors.push_back(e.what());
        };
        form = new TForm1(Application);
    }
    // The form is deleted while the handler is still in place, so an error raised during its
    // destruction is recorded too. The handler captures this fixture and must then be removed.
    void TearDown() override {
        delete form;
        Application->OnException = nullptr;
    }
    // Gives null both when no component has the name and when the one found is not a control. The
    // search goes through the form's components, so it finds controls at any depth of nesting.
    TControl* Find(const std::string& name) const {
        for (int i = 0; i < form->ComponentCount(); ++i) {
            if (form->Components(i)->Name == name)
                return dynamic_cast<TControl*>(form->Components(i));
        }
        return nullptr;
    }

    TForm1* form = nullptr;
    std::vector<std::string> errors;
};

enum class Kind { Panel, Label, Edit, Button, TreeList };

// One expected control. Left and top are relative to the parent, and a field that does not apply
// to the kind is either skipped by the test or not compared.
struct ControlRow {
    const char* name;
    Kind kind;
    const char* parent;
    int left, top, width, height;
    int tag;
    const char* caption;  // UTF-8; edits: none
    bool visible;
    int maxLength;  // edits only
    int tabOrder;   // windowed controls only; -1 for labels
};

// The bounds fit together: Pnl_Relation starts at 344 and is 98 high, which fills the 442 of
// Panel1, and Panel2 takes the 344 above it. The list lies one pixel inside Panel2 on each side,
// so 479 by 344 becomes 477 by 342. A change to one size usually affects several rows.
const ControlRow kControls[] = {
    {"Panel1", Kind::Panel, "Form1", 0, 0, 479, 442, 0, "", true, 0, 0},
    {"Pnl_Relation", Kind::Panel, "Panel1", 0, 344, 479, 98, 0, "", true, 0, 0},
    {"Label4", Kind::Label, "Pnl_Relation", 188, 40, 36, 12, 0, "五笔码", true, 0, -1},
    {"Label3", Kind::Label, "Pnl_Relation", 20, 42, 36, 12, 0, "拼音码", true, 0, -1},
    {"Label1", Kind::Label, "Pnl_Relation", 176, 12, 48, 12, 0, "亲属名称", true, 0, -1},
    {"Label2", Kind::Label, "Pnl_Relation", 8, 14, 48, 12, 0, "亲属编码", true, 0, -1},
    {"Edt_Relationcode", Kind::Edit, "Pnl_Relation", 60, 9, 109, 20, 0, nullptr, true, 0, 0},
    {"Edt_Relationname", Kind::Edit, "Pnl_Relation", 231, 7, 240, 20, 1, nullptr, true, 0, 1},
    {"Edt_Spell", Kind::Edit, "Pnl_Relation", 60, 37, 109, 20, 2, nullptr, true, 5, 2},
    {"Edt_Five", Kind::Edit, "Pnl_Relation", 231, 35, 109, 20, 3, nullptr, true, 5, 3},
    {"But_add", Kind::Button, "Pnl_Relation", 99, 65, 75, 25, 0, "添加(&A)", false, 0, 4},
    {"But_mod", Kind::Button, "Pnl_Relation", 195, 65, 75, 25, 1, "修改(&M)", true, 0, 5},
    {"But_sav", Kind::Button, "Pnl_Relation", 292, 65, 75, 25, 0, "保存(&S)", true, 0, 6},
    {"But_close", Kind::Button, "Pnl_Relation", 389, 65, 75, 25, 0, "退出(&X)", true, 0, 7},
    {"Panel2", Kind::Panel, "Panel1", 0, 0, 479, 344, 0, "", true, 0, 1},
    {"Tlst_Relation", Kind::TreeList, "Panel2", 1, 1, 477, 342, 0, "", true, 0, 0},
};

// Tests for the class or one derived from it, so a control of a subclass still counts as its base
// kind.
bool IsKind(const TControl* c, Kind kind) {
    switch (kind) {
        case Kind::Panel:
            return InheritsFrom<TPanel>(c);
        case Kind::Label:
            return InheritsFrom<TLabel>(c);
        case Kind::Edit:
            return InheritsFrom<TEdit>(c);
        case Kind::Button:
            return InheritsFrom<TButton>(c);
        case Kind::TreeList:
            return InheritsFrom<TdxTreeList>(c);
    }
    // Reached only for a value outside the enumeration; it also gives every path a return value.
    return false;
}

TEST_F(RelationLayout, EveryControlHasItsKindParentBoundsTagCaptionAndTabOrder) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        TControl* c = Find(row.name);
        // ASSERT ends the test at the first missing control, since the checks below would follow a
        // null pointer.
        ASSERT_NE(nullptr, c);
        // Each control is tested against all five kinds and must match only its own, so a class
        // that passed as two kinds would fail.
        for (Kind other : {Kind::Panel, Kind::Label, Kind::Edit, Kind::Button, Kind::TreeList}) {
            EXPECT_EQ(other == row.kind, IsKind(c, other));
        }
        ASSERT_NE(nullptr, c->Parent());
        EXPECT_EQ(row.parent, c->Parent()->Name);
        EXPECT_EQ(row.left, c->Left());
        EXPECT_EQ(row.top, c->Top());
        EXPECT_EQ(row.width, c->Width());
        EXPECT_EQ(row.height, c->Height());
        EXPECT_EQ(row.tag, c->Tag);
        // Edits have a null caption in the table, so their text is not compared.
        if (row.caption) {
            EXPECT_EQ(GB(row.caption), c->Caption());
        }
        EXPECT_EQ(row.visible, c->Visible());
        // The length limit and input method name are checked for edits only, so the 0 in the other
        // rows has no meaning.
        if (auto* edit = dynamic_cast<TEdit*>(c)) {
            EXPECT_EQ(row.maxLength, edit->MaxLength);
            EXPECT_EQ(GB("中文 (简体) - 智能 ABC"), edit->ImeName);
        }
        // A label is not a windowed control and has no tab order, so the -1 in its row is not
        // compared.
        if (auto* win = dynamic_cast<TWinControl*>(c)) {
            EXPECT_EQ(row.tabOrder, win->TabOrder());
        }
        EXPECT_EQ(GB("宋体"), c->Font().Name);
        EXPECT_EQ(-12, c->Font().Height);
        EXPECT_EQ(GB2312_CHARSET, c->Font().Charset);
    }
}

TEST_F(RelationLayout, WindowSettings) {
    EXPECT_EQ(GB("亲属关系设置"), form->Caption());
    // The client area has exactly the size of Panel1 in the table, 479 by 442.
    EXPECT_EQ(479, form->ClientWidth());
    EXPECT_EQ(442, form->ClientHeight());
    EXPECT_TRUE(form->AutoSize);
    EXPECT_EQ(TFormBorderStyle::Single, form->BorderStyle);
    // The value is a set of bits, and equality means that the system menu is the only one set: a
    // minimize or maximize button would fail here.
    EXPECT_EQ(unsigned{biSystemMenu}, form->BorderIcons);
    EXPECT_EQ(TPosition::ScreenCenter, form->Position);
    EXPECT_EQ(clBtnFace, form->Color());
    EXPECT_EQ(clWindowText, form->Font().Color);
    EXPECT_TRUE(form->KeyPreview);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ("ClientDataSet1", form->ClientDataSet1->Name);
    // The form must own the data set, since an owner destroys its components along with itself.
    EXPECT_EQ(form, form->ClientDataSet1->Owner());
    // The button hints are kept but not shown; the list's hint is.
    EXPECT_EQ(GB("修改"), form->But_mod->Hint);
    EXPECT_FALSE(form->But_mod->EffectiveShowHint());
    EXPECT_EQ(GB("双击进行修改数据！"), form->Tlst_Relation->Hint);
    EXPECT_TRUE(form->Tlst_Relation->EffectiveShowHint());
    EXPECT_FALSE(form->But_add->ParentFont());
}

// The labels come first in their table order, Label4, Label3, Label1, Label2, although their
// numbers suggest another. The edits and buttons follow in tab order 0 to 7.
TEST_F(RelationLayout, PanelChildrenAreVisitedLabelsFirstThenWindowedControls) {
    const std::vector<std::string> expected = {
        "Label4",    "Label3",   "Label1",  "Label2",  "Edt_Relationcode", "Edt_Relationname",
        "Edt_Spell", "Edt_Five", "But_add", "But_mod", "But_sav",          "But_close"};
    std::vector<std::string> seen;
    for (int i = 0; i < form->Pnl_Relation->GetControlCount(); ++i) {
        seen.push_back(form->Pnl_Relation->GetControl(i)->Name);
    }
    EXPECT_EQ(expected, seen);
}

TEST_F(RelationLayout, TreeListColumnsAndSettings) {
    struct Column {
        const char* name;
        const char* caption;
        int width;
    };
    // The order here is the order of the columns on screen, since each position is compared with
    // the column's index. The widths add up to 459, which fits in the list's 477.
    const Column columns[] = {{"TLC_RelationCode", "亲属编码", 81},
                              {"Tlc_RelationName", "亲属名称", 236},
                              {"TLC_Spell", "拼音码", 73},
                              {"TLC_Five", "五笔码", 69}};
    TdxTreeList* list = form->Tlst_Relation;
    // ASSERT stops the test on a wrong count, so the loop never asks for a column that is not
    // there.
    ASSERT_EQ(4, list->GetColumnCount());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(columns[i].name);
        TdxTreeListColumn* column = list->Columns(i);
        EXPECT_EQ(columns[i].name, column->Name);
        // Looking a column up by name must give the same object as its index, so the spelling
        // counts: the second name begins with Tlc and the others with TLC.
        EXPECT_EQ(column, list->ColumnByName(columns[i].name));
        EXPECT_EQ(GB(columns[i].caption), column->Caption);
        EXPECT_EQ(columns[i].width, column->Width);
        EXPECT_EQ(i, column->Index());
        EXPECT_EQ(TAlignment::Center, column->HeaderAlignment);
        EXPECT_EQ(0, column->BandIndex);
        EXPECT_EQ(0, column->RowIndex);
    }
    // Compares the whole set of bits, so an additional option fails the test just as a missing one
    // does.
    EXPECT_EQ(unsigned{aoColumnSizing | aoRowSelect | aoEditing | aoTabThrough}, list->Options);
    EXPECT_FALSE(list->ShowButtons);
    EXPECT_FALSE(list->ShowLines);
    EXPECT_FALSE(list->ShowRoot);
    EXPECT_TRUE(list->ShowGrid);
    EXPECT_TRUE(list->ShowRowFooter);
    EXPECT_EQ(0xAAAAAA, list->GridLineColor);
    EXPECT_EQ(0xAAAAAA, list->FixedBandLineColor);
    EXPECT_EQ(1, list->FixedBandLineWidth);
    EXPECT_EQ(clGrayText, list->TreeLineColor);
    EXPECT_EQ(TdxLookAndFeel::Flat, list->LookAndFeel);
    EXPECT_EQ(TdxBorderStyle::None, list->BorderStyle);
    // These alignments account for the bounds in the control table: the lower panel keeps its
    // height of 98 at the bottom, and Panel2 takes what is left, 442 - 98 = 344.
    EXPECT_EQ(TAlign::Client, list->Align());
    EXPECT_EQ(TAlign::Bottom, form->Pnl_Relation->Align());
    EXPECT_EQ(TAlign::Client, form->Panel2->Align());
    EXPECT_EQ(TBevelCut::Lowered, form->Pnl_Relation->BevelInner);
    EXPECT_EQ(TBevelCut::None, form->Pnl_Relation->BevelOuter);
    EXPECT_EQ(TBevelCut::None, form->Panel1->BevelOuter);
}

// Checks both sides: the handlers that must be there and the events that must have none. A handler
// added to the form later has to be entered here as well.
TEST_F(RelationLayout, OnlyTheLayoutsEventsAreBound) {
    EXPECT_TRUE(form->OnCreate && form->OnShow && form->OnKeyDown);
    EXPECT_TRUE(form->Tlst_Relation->OnChangeNode && form->Tlst_Relation->OnCustomDrawCell &&
                form->Tlst_Relation->OnDblClick);
    // The events are joined with ||, so a single handler on any of these four makes the check
    // fail.
    EXPECT_FALSE(form->Tlst_Relation->OnClick || form->Tlst_Relation->OnKeyDown ||
                 form->Tlst_Relation->OnEnter || form->Tlst_Relation->OnExit);

    struct EditEvents {
        TEdit* edit;
        bool change, keyDown, exit;
    };
    // All four edits handle key presses, but only the code edit reacts to changes and only the
    // name edit to losing the focus.
    for (const EditEvents& e : {EditEvents{form->Edt_Relationcode, true, true, false},
                                EditEvents{form->Edt_Relationname, false, true, true},
                                EditEvents{form->Edt_Spell, false, true, false},
                                EditEvents{form->Edt_Five, false, true, false}}) {
        SCOPED_TRACE(e.edit->Name);
        // The cast turns a handler into whether one is set, which can be compared with the table.
        EXPECT_EQ(e.change, static_cast<bool>(e.edit->OnChange));
        EXPECT_EQ(e.keyDown, static_cast<bool>(e.edit->OnKeyDown));
        EXPECT_EQ(e.exit, static_cast<bool>(e.edit->OnExit));
        EXPECT_FALSE(e.edit->OnEnter || e.edit->OnClick || e.edit->OnDblClick);
    }
    for (TButton* b : {form->But_add, form->But_mod, form->But_sav, form->But_close}) {
        SCOPED_TRACE(b->Name);
        // Each button has a click handler and none for the other four events, which includes the
        // hidden But_add.
        EXPECT_TRUE(b->OnClick);
        EXPECT_FALSE(b->OnKeyDown || b->OnEnter || b->OnExit || b->OnDblClick);
    }
}

}  // namespace
