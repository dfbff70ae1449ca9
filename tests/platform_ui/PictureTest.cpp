// The controls' pictures as a backend reads them, drawn by the null backend: a walk over a
// small form of every kind that keeps each visible control's picture under its handle, and
// reads nothing else of the controls. Also the handles themselves, for unnamed controls and
// for names that two controls share.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/treelist/TdxCurrencyEdit.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/ControlPath.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TComboBox.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TPanel.h"
#include "platform/ui/TRadioButton.h"
#include "tests/common/TestText.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

// The null backend: every visible control's picture, by handle (UTF-8).
std::map<std::string, ControlPicture> Draw(TForm& form) {
    std::map<std::string, ControlPicture> drawn;
    const ControlIds ids(form);
    ControlPicture picture;
    form.Describe(picture);
    drawn["#"] = std::move(picture);
    const auto walk = [&](const auto& self, const TWinControl& container) -> void {
        for (int i = 0; i < container.GetControlCount(); ++i) {
            TControl* child = container.GetControl(i);
            if (!child->Visible()) continue;
            ControlPicture each;
            child->Describe(each);
            drawn[U8(ids.Of(*child))] = std::move(each);
            if (child->IsWindowed()) self(self, static_cast<const TWinControl&>(*child));
        }
    };
    walk(walk, form);
    return drawn;
}

// A form with one control of each kind: a panel holding a label, an edit, a currency edit, a
// combo box, a button, two radio buttons and a list of 30 rows that shows 4 and a part; a
// bare windowed control and a bare graphic one; a hidden edit.
class Pictures : public uitest::FormTest {
  public:
    void SetUp() override {
        form->SetCaption(GB("亲属关系设置"));
        form->SetBounds(40, 30, 500, 400);
        form->BorderStyle = TFormBorderStyle::Single;
        form->BorderIcons = biSystemMenu;
        form->Position = TPosition::ScreenCenter;
        panel = Make<TPanel>(form.get(), form.get(), "panel");
        panel->SetBounds(0, 0, 480, 380);
        panel->BevelInner = TBevelCut::Lowered;
        panel->BevelWidth = 2;
        panel->SetCaption(GB("面板"));
        label = Make<TLabel>(form.get(), panel, "label");
        label->SetCaption(GB("亲属编码"));
        label->Transparent = true;
        edit = Make<TEdit>(form.get(), panel, "edit");
        edit->SetBounds(10, 20, 100, 21);
        edit->MaxLength = 6;
        edit->ReadOnly = true;
        edit->SetText(GB("长女ab"));
        Make<TdxCurrencyEdit>(form.get(), panel, "money");
        combo = Make<TComboBox>(form.get(), panel, "combo");
        combo->SetText("two");
        button = Make<TButton>(form.get(), panel, "button");
        button->SetCaption(GB("修改(&M)"));
        button->SetEnabled(false);
        Make<TRadioButton>(form.get(), panel, "radioA")->SetCaption("&A");
        radio = Make<TRadioButton>(form.get(), panel, "radioB");
        radio->Checked = true;
        list = Make<TdxTreeList>(form.get(), panel, "list");
        list->SetBounds(0, 100, 300, 100);  // 18-pixel rows under an 18-pixel header
        list->ShowGrid = true;
        list->LookAndFeel = TdxLookAndFeel::Flat;
        for (const char* caption : {"编码", "名称"}) {
            auto* column = new TdxTreeListColumn(form.get());
            column->Caption = GB(caption);
            column->SetTreeList(list);
        }
        list->Columns(1)->Visible = false;
        for (int i = 0; i < 30; ++i) list->Add()->SetValue(0, Variant::FromAnsi(std::to_string(i)));
        list->OnCustomDrawCell = [](TObject*, TCanvas*, TRect, TdxTreeListNode* node,
                                    TdxTreeListColumn*, bool, bool, bool, AnsiString& text,
                                    TColor& color, TFont&, TAlignment&, bool&) {
            if (node->GetIndex() % 2 != 0) color = 0x0000FF;
            text += "!";
        };
        Make<TWinControl>(form.get(), form.get(), "box")->SetText("inside");
        Make<TGraphicControl>(form.get(), form.get(), "");
        Make<TEdit>(form.get(), form.get(), "hidden")->SetVisible(false);
        ShowForm();
        // After the focus arrived, which selects the whole text.
        edit->SetSelStart(2);
        edit->SetSelLength(3);
        list->SetTopVisibleIndex(10);
    }

    TPanel* panel = nullptr;
    TLabel* label = nullptr;
    TEdit* edit = nullptr;
    TComboBox* combo = nullptr;
    TButton* button = nullptr;
    TRadioButton* radio = nullptr;
    TdxTreeList* list = nullptr;
};

TEST_F(Pictures, EachKindGivesWhatItsBackendDraws) {
    const std::map<std::string, ControlPicture> drawn = Draw(*form);
    const std::map<std::string, ControlKind> kinds = {
        {"#", ControlKind::Form},        {"panel", ControlKind::Panel},
        {"label", ControlKind::Label},   {"edit", ControlKind::Edit},
        {"money", ControlKind::Edit},    {"combo", ControlKind::Combo},
        {"button", ControlKind::Button}, {"radioA", ControlKind::Radio},
        {"radioB", ControlKind::Radio},  {"list", ControlKind::List},
        {"box", ControlKind::Box},       {"#0", ControlKind::Graphic},
    };
    ASSERT_EQ(drawn.size(), kinds.size()) << "every visible control, the hidden edit left out";
    for (const auto& [id, kind] : kinds) {
        SCOPED_TRACE(id);
        ASSERT_EQ(drawn.count(id), 1u);
        EXPECT_EQ(drawn.at(id).kind, kind);
        // Only its own kind's parts.
        EXPECT_EQ(drawn.at(id).form.has_value(), kind == ControlKind::Form);
        EXPECT_EQ(drawn.at(id).panel.has_value(), kind == ControlKind::Panel);
        EXPECT_EQ(drawn.at(id).edit.has_value(), kind == ControlKind::Edit);
        EXPECT_EQ(drawn.at(id).list.has_value(), kind == ControlKind::List);
        EXPECT_EQ(drawn.at(id).caption.has_value(),
                  kind == ControlKind::Button || kind == ControlKind::Radio);
    }

    const ControlPicture& window = drawn.at("#");
    EXPECT_EQ(U8(window.text), "亲属关系设置");
    EXPECT_EQ(window.width, form->ClientWidth());
    EXPECT_TRUE(window.form->centred);
    EXPECT_TRUE(window.form->closeBox);
    EXPECT_FALSE(window.form->sizeable);
    EXPECT_FALSE(window.form->maximizeBox);

    const ControlPicture& frame = drawn.at("panel");
    EXPECT_EQ(U8(frame.text), "面板");
    EXPECT_EQ(frame.panel->outer, TBevelCut::Raised);
    EXPECT_EQ(frame.panel->inner, TBevelCut::Lowered);
    EXPECT_EQ(frame.panel->bevelWidth, 2);

    EXPECT_EQ(U8(drawn.at("label").text), "亲属编码");
    EXPECT_TRUE(drawn.at("label").transparent);

    // The selection in bytes: "女a" of "长女ab".
    const ControlPicture& field = drawn.at("edit");
    EXPECT_EQ(U8(field.text), "长女ab");
    EXPECT_EQ(field.edit->selStart, 2);
    EXPECT_EQ(field.edit->selEnd, 5);
    EXPECT_EQ(field.edit->maxLength, 6);
    EXPECT_TRUE(field.edit->readOnly);
    EXPECT_EQ(field.left, 10);
    EXPECT_EQ(field.height, 21);

    EXPECT_EQ(drawn.at("combo").text, "two");
    EXPECT_EQ(drawn.at("box").text, "inside");

    const ControlPicture& press = drawn.at("button");
    EXPECT_EQ(*press.caption, (CaptionParts{GB("修改("), "M", ")"}));
    EXPECT_FALSE(press.enabled);
    EXPECT_EQ(drawn.at("radioA").caption->key, "A");
    EXPECT_FALSE(drawn.at("radioA").checked);
    EXPECT_TRUE(drawn.at("radioB").checked);
    // Inside a disabled parent a control is enabled itself but not in effect.
    panel->SetEnabled(false);
    ControlPicture inside;
    edit->Describe(inside);
    EXPECT_TRUE(inside.enabled);
    EXPECT_FALSE(inside.effectivelyEnabled);
}

TEST_F(Pictures, AListGivesItsColumnsAndPaintsOnlyTheRowsInView) {
    list->SetFocusedNumber(12);
    ControlPicture picture;
    list->Describe(picture);
    const ListParts& parts = *picture.list;
    ASSERT_EQ(parts.columns.size(), 2u);
    EXPECT_EQ(U8(parts.columns[0].caption), "编码");
    EXPECT_FALSE(parts.columns[1].visible);
    EXPECT_EQ(parts.count, 30);
    EXPECT_EQ(parts.topRow, 10);
    EXPECT_EQ(parts.focusedRow, 12);
    EXPECT_EQ(parts.visibleRows, 4);
    EXPECT_TRUE(parts.showGrid);
    EXPECT_TRUE(parts.flat);
    // Rows 10 to 14, the last one cut by the bottom edge; the hidden column is not painted,
    // and the owner's drawing gives the texts and colours.
    ASSERT_EQ(parts.cells.size(), 5u);
    for (size_t i = 0; i < parts.cells.size(); ++i) {
        const PaintedCell& cell = parts.cells[i];
        SCOPED_TRACE(cell.Row);
        EXPECT_EQ(cell.Row, 10 + static_cast<int>(i));
        EXPECT_EQ(cell.Column, 0);
        EXPECT_EQ(cell.Text, std::to_string(cell.Row) + "!");
        EXPECT_EQ(cell.Color == 0x0000FF, cell.Row % 2 != 0);
    }
}

TEST_F(Pictures, AListTallerThanAnyScreenPaintsAtMostTheBound) {
    list->SetBounds(0, 0, 300, 18 + 18 * (kMaxPaintedRows + 50));
    for (int i = 0; i < kMaxPaintedRows; ++i) list->Add();
    list->SetTopVisibleIndex(0);
    ControlPicture picture;
    list->Describe(picture);
    EXPECT_EQ(picture.list->cells.size(), static_cast<size_t>(kMaxPaintedRows));
}

// An edit is named by the label beside it on its line, the nearest one to its left, unless a
// label names it by its focus link; a label linked elsewhere names nothing else.
TEST(EditLabels, TheLabelBesideOrTheOneLinkedNamesAnEdit) {
    TForm form(nullptr);
    auto* panel = Make<TPanel>(&form, &form, "panel");
    panel->SetBounds(0, 0, 480, 100);
    const auto label = [&](const char* caption, int left, int top) {
        auto* made = Make<TLabel>(&form, panel, "");
        made->SetCaption(GB(caption));
        made->SetBounds(left, top, 12 * static_cast<int>(GB(caption).size() / 2), 12);
        return made;
    };
    const auto edit = [&](int left, int top) {
        auto* made = Make<TEdit>(&form, panel, "");
        made->SetBounds(left, top, 109, 20);
        return made;
    };
    label("亲属编码", 8, 14);
    auto* code = edit(60, 9);
    label("拼音码", 20, 42);
    auto* spell = edit(60, 37);
    auto* far = label("远处", 120, 40);  // to the right of the edit on that line
    (void)far;
    label("亲属名称", 176, 12);
    auto* name = edit(231, 7);
    auto* linked = label("五笔码", 300, 80);
    auto* five = edit(231, 35);
    linked->FocusControl = five;
    auto* alone = edit(400, 60);
    // A label linked to another control names no other one, even beside it.
    auto* elsewhere = label("别处", 340, 60);
    elsewhere->FocusControl = code;

    const struct {
        TEdit* edit;
        const char* label;  // UTF-8, empty for none
    } cases[] = {
        {code, "别处"}, {spell, "拼音码"}, {name, "亲属名称"}, {five, "五笔码"}, {alone, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ControlPicture picture;
        c.edit->Describe(picture);
        EXPECT_EQ(U8(picture.label), c.label);
    }
}

TEST_F(Pictures, HandlesNameUnnamedAndSharedNamesByPathAndFindTheirControl) {
    // Two controls named alike: neither name is a handle, both paths are.
    auto* twin1 = Make<TEdit>(form.get(), panel, "twin");
    auto* twin2 = Make<TEdit>(form.get(), form.get(), "twin");
    auto* unnamed = Make<TButton>(form.get(), panel, "");
    struct Case {
        TControl* control;
        const char* id;
    };
    const Case cases[] = {
        {form.get(), "#"},
        {edit, "edit"},
        {label, "label"},
        // Controls without a window come first, then the windowed ones, each in the order
        // they arrived: the form holds the graphic control, the panel, the box, the hidden
        // edit and the second twin; the panel, its label, then its nine windowed controls.
        {form->GetControl(0), "#0"},
        {twin1, "#1.8"},
        {twin2, "#4"},
        {unnamed, "#1.9"},
    };
    const ControlIds ids(*form);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ControlId(*c.control), c.id);
        EXPECT_EQ(ids.Of(*c.control), c.id);
        EXPECT_EQ(FindControl(*form, c.id), c.control);
    }
    for (const char* nowhere :
         {"twin", "", "#9", "#1.99", "#1.", "#x", "#0.0", "nobody", "#1..1"}) {
        SCOPED_TRACE(nowhere);
        EXPECT_EQ(FindControl(*form, nowhere), nullptr);
    }
}

}  // namespace
