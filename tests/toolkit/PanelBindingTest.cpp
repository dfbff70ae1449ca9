// Grid and panel binding over a small panel of every kind of control: the copied count and
// the extra "0" value, the Tag rule, the kind table, and what is left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/dataset/DataPacket.h"
#include "platform/treelist/TdxCurrencyEdit.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TComboBox.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TMaskEdit.h"
#include "platform/ui/TPanel.h"
#include "platform/ui/TRadioButton.h"
#include "tests/common/TestText.h"
#include "toolkit/PanelBinding.h"
#include "toolkit/TextHelpers.h"

using namespace plat;
using namespace pelmora;

namespace {

// A dataset of `fields` text fields named f0, f1, ...; each row gives its cells in UTF-8,
// nullptr for a null.
void Load(TClientDataSet& ds, int fields, const std::vector<std::vector<const char*>>& rows) {
    std::vector<FieldDef> defs;
    for (int i = 0; i < fields; ++i) defs.push_back({"f" + std::to_string(i), FieldType::Text});
    DataPacketWriter writer(defs);
    for (const auto& row : rows) {
        for (const char* cell : row) {
            if (cell) {
                writer.AddText(cell);
            } else {
                writer.AddNull();
            }
        }
    }
    ds.SetData(writer.Finish());
}

// A tree list of `columns` columns; the test owns both.
struct Grid {
    explicit Grid(int columns) {
        for (int i = 0; i < columns; ++i) (new TdxTreeListColumn(&list))->SetTreeList(&list);
    }
    // The values 0 to count - 1 of every node, joined by '|' and ';', in UTF-8.
    std::string Values(int count) const {
        std::string text;
        for (int n = 0; n < list.Count(); ++n) {
            for (int i = 0; i < count; ++i) {
                text += (i ? "|" : "") + U8(list.Items(n)->GetValue(i).AsAnsiString());
            }
            text += ";";
        }
        return text;
    }
    TdxTreeList list{nullptr};
};

// ---- FillTreeList ----------------------------------------------------------------------------

TEST(FillTreeList, CopiesTheSmallerOfFieldAndColumnCountThenStoresZero) {
    struct {
        const char* name;
        int fields;
        int columns;
        const char* values;  // values 0 to 5 of both nodes
    } const cases[] = {
        // clang-format off
        {"as many columns as fields", 4, 4, "01|父亲|fq|wq|0|;02|母亲|mq|xq|0|;"},
        {"more columns than fields",  3, 5, "01|父亲|fq|0||;02|母亲|mq|0||;"},
        {"fewer columns than fields", 5, 3, "01|父亲|fq|0||;02|母亲|mq|0||;"},
        {"no columns",                4, 0, "0|||||;0|||||;"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<const char*>> rows = {{"01", "父亲", "fq", "wq", "x4"},
                                                      {"02", "母亲", "mq", "xq", "y4"}};
        for (auto& row : rows) row.resize(static_cast<size_t>(c.fields));
        TClientDataSet ds(nullptr);
        Load(ds, c.fields, rows);
        Grid grid(c.columns);
        FillTreeList(ds, grid.list);
        EXPECT_EQ(grid.Values(6), c.values);
        EXPECT_TRUE(ds.Eof());
        EXPECT_EQ(grid.list.GetFocused(), nullptr);
    }
}

TEST(FillTreeList, TrimsEveryFieldShowsANullAsEmptyTextAndAppendsToTheNodesThere) {
    TClientDataSet ds(nullptr);
    Load(ds, 3, {{" 12 ", "\t亲属 ", nullptr}, {"  ", "a b", "7"}});
    Grid grid(3);
    grid.list.Add()->SetValue(0, Variant::FromUtf8("old"));
    FillTreeList(ds, grid.list);
    EXPECT_EQ(grid.Values(4), "old|||;12|亲属||0;|a b|7|0;");
    EXPECT_EQ(grid.list.Items(1)->GetValue(2).Type(), VarType::String);

    // An empty result adds nothing and leaves the nodes in place.
    Load(ds, 3, {});
    FillTreeList(ds, grid.list);
    EXPECT_EQ(grid.list.Count(), 3);
}

TEST(FillTreeList, MakesOneNodePerRecordFromTheCurrentRecordOn) {
    // The record count is read once and the end of the data is not tested: a dataset moved
    // on gives its remaining records, then empty values, for the count of all records.
    TClientDataSet ds(nullptr);
    Load(ds, 1, {{"1"}, {"2"}, {"3"}});
    ds.Next();
    Grid grid(1);
    FillTreeList(ds, grid.list);
    EXPECT_EQ(grid.Values(2), "2|0;3|0;|0;");
}

TEST(FillTreeList, ATextGb2312CannotHoldIsListedWithAMarkForEachCharacterItCannotHold) {
    // One such row (a name written by another client) must not stop the list: every row is
    // listed, and only the characters the code page lacks are replaced, the rest kept.
    TClientDataSet ds(nullptr);
    Load(ds, 2, {{"01", "父亲"}, {"02", " €x丁𝄞 "}, {"03", "母亲"}});
    EXPECT_TRUE(ds.HasUnconvertible());
    Grid grid(2);
    FillTreeList(ds, grid.list);
    EXPECT_EQ(grid.Values(3), "01|父亲|0;02|□x丁□|0;03|母亲|0;");
    // The dataset itself stays strict: the text is refused where it is read as text.
    ds.First();
    ds.Next();
    EXPECT_TRUE(ds.Fields(1).IsUnconvertible());
    EXPECT_FALSE(ds.Fields(0).IsUnconvertible());
    EXPECT_THROW(ds.Fields(1).AsString(), EConvertError);

    Load(ds, 2, {{"01", "父亲"}});
    EXPECT_FALSE(ds.HasUnconvertible());
}

// The list keeps a loaded dataset's values packed: every kind of value a dataset holds reads
// back from the list as the dataset's own text, over enough rows to fill several chunks.
TEST(FillTreeList, EveryKindOfValueReadsBackAsTheDatasetHoldsIt) {
    DataPacketWriter writer({{"code", FieldType::Text},
                             {"name", FieldType::Text},
                             {"count", FieldType::Integer},
                             {"note", FieldType::Text}});
    const char* names[] = {"外孙女婿", "配偶", "other", "", " 长女 ", "·—"};
    constexpr int kRows = 6000;
    for (int r = 0; r < kRows; ++r) {
        writer.AddText(std::to_string(r));
        writer.AddText(std::string(names[r % 6]) + (r % 5 == 0 ? std::string(200, 'x') : ""));
        if (r % 7 == 0) {
            writer.AddNull();
        } else {
            writer.AddInteger(r % 2 ? -r : int64_t{1} << 40);
        }
        if (r % 3 == 0) {
            writer.AddNull();
        } else {
            writer.AddText("备注 " + std::to_string(r * 31));
        }
    }
    TClientDataSet ds(nullptr);
    ds.SetData(writer.Finish());
    Grid grid(4);
    FillTreeList(ds, grid.list);
    ASSERT_EQ(grid.list.Count(), kRows);
    // Found by their shown values before any row was asked for.
    const struct {
        int index;
        std::string text;
        int row;  // -1: none
    } finds[] = {
        {0, "5999", 5999}, {0, "6000", -1}, {1, GB("长女"), 4}, {1, "", 3},
        {2, "-7", -1},     {2, "-1", 1},    {2, "", 0},         {3, GB("备注 31"), 1},
        {4, "0", 0},       {4, "1", -1},    {5, "", 0},
    };
    for (const auto& f : finds) {
        SCOPED_TRACE(std::to_string(f.index) + " " + f.text);
        const TdxTreeListNode* found = grid.list.FindText(f.index, f.text);
        EXPECT_EQ(found ? found->GetIndex() : -1, f.row);
    }
    ds.First();
    for (int r = 0; r < kRows; ++r, ds.Next()) {
        const TdxTreeListNode* node = grid.list.Items(r);
        for (int i = 0; i < 4; ++i) {
            const Variant value = node->GetValue(i);
            ASSERT_EQ(value.Type(), VarType::String) << r << "/" << i;
            ASSERT_EQ(value.AsAnsiString(), Trim(ds.Fields(i).AsString())) << r << "/" << i;
        }
        ASSERT_EQ(node->GetValue(4).AsAnsiString(), "0");
    }
}

// The list refers to the rows it was filled from: it shows them as they were while the dataset
// loads other rows (a save's check of one relation) and after it closes.
TEST(FillTreeList, TheListKeepsItsRowsWhileTheDatasetLoadsOthersAndCloses) {
    TClientDataSet ds(nullptr);
    Load(ds, 2, {{" 01", "父亲"}, {"02", " €"}, {"03 ", "母亲"}});
    Grid grid(2);
    FillTreeList(ds, grid.list);
    Load(ds, 2, {{"09", "外孙女婿"}});
    EXPECT_EQ(grid.Values(3), "01|父亲|0;02|□|0;03|母亲|0;");
    ds.Close();
    EXPECT_EQ(grid.Values(3), "01|父亲|0;02|□|0;03|母亲|0;");
    grid.list.Items(0)->SetCheckedAnsi(1, GB("祖父"));
    EXPECT_EQ(grid.Values(3), "01|祖父|0;02|□|0;03|母亲|0;");
}

// ---- The panel ------------------------------------------------------------------------------

constexpr TColor kOwnColour = 0x123456;

class PanelBinding : public ::testing::Test {
  protected:
    void SetUp() override {
        code = Add<TEdit>(0, "c");
        name = Add<TEdit>(1, "n");
        unbound = Add<TEdit>(-1, "u");
        masked = Add<TMaskEdit>(2, "m");
        currency = Add<TdxCurrencyEdit>(3, "9.50");
        combo = Add<TComboBox>(1, "k");
        radio = Add<TRadioButton>(0, "r");
        label = Add<TLabel>(0, GB("亲属编码"));
        button = Add<TButton>(0, "&Save");
        button->SetEnabled(false);
        inner = Add<TPanel>(0, "");
        innerEdit = new TEdit(&panel);
        innerEdit->SetParent(inner);
        innerEdit->SetText("i");
        innerEdit->SetColor(kOwnColour);

        // The code edit keeps its digits only, as the relation window's does.
        code->OnChange = [this](TObject*) {
            ++codeChanges;
            if (!IsAllDigits(code->Text())) code->SetText(FilterChars(code->Text(), 'I'));
        };

        TClientDataSet ds(nullptr);
        Load(ds, 4, {{"A01", "父亲", "fq", "wq"}, {"02", "母亲", "mq", "xq"}});
        FillTreeList(ds, grid.list);
    }

    template <class T>
    T* Add(int tag, const AnsiString& text) {
        T* control = new T(&panel);
        control->SetParent(&panel);
        control->Tag = tag;
        control->SetText(text);
        control->SetColor(kOwnColour);
        return control;
    }

    // Every direct child's and the nested edit's text, in UTF-8.
    std::string Texts() const {
        const TControl* const all[] = {code,  name,  unbound, masked, currency,
                                       combo, radio, label,   button, innerEdit};
        std::string text;
        for (const TControl* c : all) text += U8(c->Text()) + "|";
        return text;
    }

    TPanel panel{nullptr};
    TEdit* code;
    TEdit* name;
    TEdit* unbound;
    TMaskEdit* masked;
    TdxCurrencyEdit* currency;
    TComboBox* combo;
    TRadioButton* radio;
    TLabel* label;
    TButton* button;
    TPanel* inner;
    TEdit* innerEdit;
    int codeChanges = 0;
    Grid grid{4};
};

constexpr const char* kFixtureTexts = "c|n|u|m|9.50|k|r|亲属编码|&Save|i|";

TEST_F(PanelBinding, ClearEmptiesEveryEditOfThePanelWhateverItsTag) {
    ClearPanelEdits(&panel);
    EXPECT_EQ(Texts(), "|||||k|r|亲属编码|&Save|i|");
    // Anything but a panel, or none, is left alone.
    ClearPanelEdits(nullptr);
    code->SetText("5");
    ClearPanelEdits(code);
    ClearPanelEdits(inner);  // a panel of its own, holding the nested edit
    EXPECT_EQ(Texts(), "5|||||k|r|亲属编码|&Save||");
}

TEST_F(PanelBinding, LoadShowsValueTagInEachBoundEditAndComboBox) {
    grid.list.SetFocusedNode(grid.list.Items(0));
    codeChanges = 0;
    EXPECT_TRUE(LoadPanelFromFocused(&panel, grid.list));
    // The code's change handler ran on the loaded text and kept its digits.
    EXPECT_EQ(Texts(), "01|父亲|u|fq|wq|父亲|r|亲属编码|&Save|i|");
    EXPECT_GE(codeChanges, 1);

    grid.list.SetFocusedNode(grid.list.Items(1));
    EXPECT_TRUE(LoadPanelFromFocused(&panel, grid.list));
    EXPECT_EQ(Texts(), "02|母亲|u|mq|xq|母亲|r|亲属编码|&Save|i|");
}

TEST_F(PanelBinding, LoadWithoutAFocusedNodeTouchesNothingAndAnythingButAPanelLoadsNothing) {
    EXPECT_FALSE(LoadPanelFromFocused(&panel, grid.list));
    EXPECT_EQ(Texts(), kFixtureTexts);
    // The node is asked for first: no panel at all still answers false.
    EXPECT_FALSE(LoadPanelFromFocused(nullptr, grid.list));

    grid.list.SetFocusedNode(grid.list.Items(1));
    EXPECT_TRUE(LoadPanelFromFocused(nullptr, grid.list));
    EXPECT_TRUE(LoadPanelFromFocused(code, grid.list));
    EXPECT_TRUE(LoadPanelFromFocused(inner, grid.list));
    EXPECT_EQ(Texts(), "c|n|u|m|9.50|k|r|亲属编码|&Save|02|");
}

TEST_F(PanelBinding, EditableSwitchesAndColoursTheInputKindsOnly) {
    struct Row {
        const char* name;
        const TControl* control;
        bool enabledWhenEditable, enabledWhenReadOnly;
        TColor colourWhenEditable, colourWhenReadOnly;
    };
    const Row rows[] = {
        // clang-format off
        {"edit",           code,      true,  false, clWhite,    clBtnFace},
        {"unbound edit",   unbound,   true,  false, clWhite,    clBtnFace},
        {"masked edit",    masked,    true,  false, clWhite,    clBtnFace},
        {"currency edit",  currency,  true,  false, clWhite,    clBtnFace},
        {"combo box",      combo,     true,  false, clWhite,    clBtnFace},
        {"radio button",   radio,     true,  false, kOwnColour, kOwnColour},
        {"label",          label,     true,  true,  kOwnColour, kOwnColour},
        {"button",         button,    false, false, kOwnColour, kOwnColour},
        {"nested panel",   inner,     true,  true,  kOwnColour, kOwnColour},
        {"nested edit",    innerEdit, true,  true,  kOwnColour, kOwnColour},
        // clang-format on
    };
    for (bool editable : {true, false, true}) {
        SetPanelEditable(&panel, editable);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (editable ? " editable" : " read-only"));
            EXPECT_EQ(r.control->Enabled(),
                      editable ? r.enabledWhenEditable : r.enabledWhenReadOnly);
            EXPECT_EQ(r.control->Color(), editable ? r.colourWhenEditable : r.colourWhenReadOnly);
        }
    }
    EXPECT_EQ(Texts(), kFixtureTexts);
}

TEST_F(PanelBinding, EditableOfAnythingButAPanelRaisesInvalidCastAndChangesNothing) {
    for (TControl* notAPanel : {static_cast<TControl*>(code), static_cast<TControl*>(label),
                                static_cast<TControl*>(nullptr)}) {
        EXPECT_THROW(SetPanelEditable(notAPanel, false), EInvalidCast);
    }
    EXPECT_TRUE(code->Enabled());
    EXPECT_EQ(code->Color(), kOwnColour);
}

}  // namespace
