// The tree list: rows and their values by index, the focused row and its change event,
// keys, clicks and scrolling, the paint call with custom drawing, and the columns' links.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/Exceptions.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TPanel.h"
#include "tests/common/TestText.h"
#include "tests/platform_ui/UiTestSupport.h"

using namespace plat;
using uitest::Make;

namespace {

Variant Text(const char* utf8) {
    return Variant::FromUtf8(utf8);
}

// A shown form with an edit and a list of three columns; rows are 18 pixels under an
// 18-pixel header, so a list 108 pixels high shows 5 rows. Every change-node event is
// recorded as (old index, new index), -1 for none.
class TreeList : public uitest::FormTest {
  public:
    void SetUp() override {
        edit = Make<TEdit>(form.get(), form.get(), "edit");
        list = Make<TdxTreeList>(form.get(), form.get(), "Tlst_Relation");
        list->SetBounds(0, 0, 300, 108);
        list->Options = aoColumnSizing | aoRowSelect;
        for (const char* name : {"TLC_RelationCode", "Tlc_RelationName", "TLC_Spell"}) {
            auto* column = new TdxTreeListColumn(form.get());
            column->Name = name;
            column->SetTreeList(list);
        }
        list->OnChangeNode = [this](TObject* sender, TdxTreeListNode* old, TdxTreeListNode* node) {
            EXPECT_EQ(sender, list);
            EXPECT_EQ(list->GetFocused(), node);  // the new row is focused when it runs
            events.emplace_back(old ? old->GetIndex() : -1, node ? node->GetIndex() : -1);
        };
        ShowForm();
    }
    void AddRows(int n) {
        for (int i = 0; i < n; ++i) {
            TdxTreeListNode* node = list->Add();
            node->SetValue(0, Variant::FromAnsi(std::to_string(i + 1)));
            node->SetValue(1, Text("名称"));
        }
    }
    using Events = std::vector<std::pair<int, int>>;

    TEdit* edit = nullptr;
    TdxTreeList* list = nullptr;
    Events events;
};

TEST_F(TreeList, RowsAreAppendedAndWalkedInOrder) {
    EXPECT_EQ(list->GetTopNode(), nullptr);
    EXPECT_EQ(list->GetLastNode(), nullptr);
    AddRows(3);
    ASSERT_EQ(list->Count(), 3);
    TdxTreeListNode* first = list->GetTopNode();
    EXPECT_EQ(first, list->Items(0));
    EXPECT_EQ(first->GetNext(), list->Items(1));
    EXPECT_EQ(first->GetNext()->GetNext(), list->GetLastNode());
    EXPECT_EQ(list->GetLastNode()->GetNext(), nullptr);
    EXPECT_EQ(list->GetLastNode()->GetIndex(), 2);
    EXPECT_EQ(list->IndexOf(list->Items(1)), 1);
    EXPECT_EQ(list->IndexOf(nullptr), -1);
    TdxTreeList other(nullptr);
    EXPECT_EQ(list->IndexOf(other.Add()), -1);
    EXPECT_THROW(list->Items(3), EListError);
    EXPECT_THROW(list->Items(-1), EListError);
    EXPECT_EQ(first->Owner(), list);
}

TEST_F(TreeList, ValuesByIndexIncludingTheOnePastTheLastColumn) {
    TdxTreeListNode* node = list->Add();
    // Never set: empty text, not an empty variant.
    EXPECT_EQ(node->GetValue(2).Type(), VarType::String);
    EXPECT_EQ(node->GetValue(2).AsAnsiString(), "");
    EXPECT_EQ(node->GetValue(50).Type(), VarType::String);

    node->SetValue(3, Variant::FromAnsi("0"));  // index == column count: accepted
    EXPECT_EQ(node->GetString(3), "0");
    EXPECT_EQ(node->GetValue(1).Type(), VarType::String);  // the gap reads as empty text
    for (int bad : {4, 5, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(node->SetValue(bad, Variant(int32_t{1})), EListError);
    }
    EXPECT_THROW(node->GetValue(-1), EListError);

    node->SetValue(0, Text("亲属"));
    node->SetValue(1, Variant(int32_t{12}));
    node->SetValue(2, Variant::Null());
    EXPECT_EQ(U8(node->GetString(0)), "亲属");
    EXPECT_EQ(node->GetValue(0), Text("亲属"));
    EXPECT_EQ(node->GetString(1), "12");
    EXPECT_EQ(node->GetString(2), "");
}

// A row with more values than a node keeps in itself: they move together and stay as set.
TEST_F(TreeList, AWideRowKeepsEveryValue) {
    for (int i = 0; i < 5; ++i) (new TdxTreeListColumn(form.get()))->SetTreeList(list);
    ASSERT_EQ(list->GetColumnCount(), 8);
    TdxTreeListNode* node = list->Add();
    node->SetValue(1, Text("一"));
    node->SetValue(4, Variant(int32_t{4}));
    node->SetValue(8, Variant::FromAnsi("0"));  // the one past the last column
    node->SetValue(6, Variant::Null());
    node->SetValue(1, Text("壹"));
    const char* expected[] = {"", "壹", "", "", "4", "", "", "", "0"};
    for (int i = 0; i <= 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U8(node->GetString(i)), expected[i]);
    }
    EXPECT_TRUE(node->GetValue(6).IsNull());
    EXPECT_EQ(node->GetValue(0).Type(), VarType::String);
    EXPECT_THROW(node->SetValue(9, Variant(int32_t{1})), EListError);

    // Checked GB2312 text, as a list is filled from a dataset: in the node, then spilled to
    // the heap, then overwritten.
    TdxTreeListNode* filled = list->Add();
    for (int i = 0; i <= 8; ++i) filled->SetCheckedAnsi(i, Utf8ToAnsi("值" + std::to_string(i)));
    filled->SetCheckedAnsi(2, Utf8ToAnsi("贰"));
    filled->SetCheckedAnsi(7, "");
    for (int i = 0; i <= 8; ++i) {
        SCOPED_TRACE(i);
        const std::string want = i == 2 ? "贰" : i == 7 ? "" : "值" + std::to_string(i);
        EXPECT_EQ(U8(filled->GetString(i)), want);
        EXPECT_EQ(filled->GetValue(i), Variant(Utf8ToWide(want)));
    }
    EXPECT_THROW(filled->SetCheckedAnsi(9, "x"), EListError);
    EXPECT_THROW(filled->SetCheckedAnsi(-1, "x"), EListError);
}

// GB2312 text of a given length in bytes: Chinese characters, then an ASCII digit when the
// length is odd.
std::string AnsiOfLength(size_t length, int seed) {
    const std::string word = Utf8ToAnsi("亲属关系码表");
    std::string text;
    while (text.size() + 2 <= length)
        text += word.substr(static_cast<size_t>(seed + text.size()) % word.size() / 2 * 2, 2);
    if (text.size() < length) text += static_cast<char>('0' + seed % 10);
    return text;
}

// A list filled from a dataset packs its texts: rows of every text length around the packed
// form's limits, over many chunks of the store, read back byte for byte.
TEST_F(TreeList, PackedTextsReadBackAsSetOverManyChunks) {
    const size_t lengths[] = {0,   1,   2,    5,    126,   127,   128,   129,
                              255, 256, 4000, 8191, 16000, 16383, 16384, 20000};
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 3000; ++r) {
        std::vector<std::string> row;
        for (int i = 0; i <= 3; ++i) {
            // Mostly short texts, and now and then one of the lengths above.
            const size_t length =
                (r * 7 + i) % 11 == 0 ? lengths[(r + i) % std::size(lengths)] : (r + i) % 40;
            row.push_back(AnsiOfLength(length, r + i));
        }
        TdxTreeListNode* node = list->Add();
        for (int i = 0; i <= 3; ++i) node->SetCheckedAnsi(i, row[static_cast<size_t>(i)]);
        rows.push_back(std::move(row));
    }
    for (int r = 0; r < 3000; ++r) {
        for (int i = 0; i <= 3; ++i) {
            const std::string& want = rows[static_cast<size_t>(r)][static_cast<size_t>(i)];
            const Variant value = list->Items(r)->GetValue(i);
            ASSERT_EQ(value.Type(), VarType::String) << r << "/" << i;
            ASSERT_EQ(value.AsAnsiString(), want) << r << "/" << i;
            ASSERT_EQ(value, Variant::FromCheckedAnsi(want)) << r << "/" << i;
        }
        ASSERT_EQ(list->Items(r)->GetValue(4).AsAnsiString(), "");
    }
    // Emptied and filled again, the store starts over.
    list->ClearNodes();
    TdxTreeListNode* node = list->Add();
    node->SetCheckedAnsi(0, Utf8ToAnsi("新"));
    EXPECT_EQ(U8(node->GetString(0)), "新");
}

// Rows filled out of turn, values overwritten or of another kind, and gaps: each row keeps
// what was set last, and the rows packed beside it are untouched.
TEST_F(TreeList, PackedRowsFilledOutOfTurnOrChangedKeepTheirValues) {
    TdxTreeListNode* a = list->Add();
    TdxTreeListNode* b = list->Add();
    TdxTreeListNode* c = list->Add();
    a->SetCheckedAnsi(0, Utf8ToAnsi("甲"));
    b->SetCheckedAnsi(0, "b0");
    a->SetCheckedAnsi(1, "a1");  // a's texts are no longer at the end of the store
    b->SetCheckedAnsi(1, Utf8ToAnsi("乙一"));
    b->SetCheckedAnsi(2, "b2");
    b->SetCheckedAnsi(1, "B1");  // overwritten
    c->SetCheckedAnsi(0, "c0");
    c->SetValue(1, Variant(int32_t{7}));     // another kind
    c->SetCheckedAnsi(3, Utf8ToAnsi("丙"));  // after a gap
    TdxTreeListNode* d = list->Add();
    d->SetCheckedAnsi(0, "d0");
    d->SetCheckedAnsi(1, "d1");

    const struct {
        TdxTreeListNode* node;
        const char* values[4];
    } expected[] = {
        {a, {"甲", "a1", "", ""}},
        {b, {"b0", "B1", "b2", ""}},
        {c, {"c0", "7", "", "丙"}},
        {d, {"d0", "d1", "", ""}},
    };
    for (const auto& e : expected) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::to_string(e.node->GetIndex()) + "/" + std::to_string(i));
            EXPECT_EQ(U8(e.node->GetString(i)), e.values[i]);
            EXPECT_EQ(e.node->GetValue(i).Type(),
                      e.node == c && i == 1 ? VarType::Integer : VarType::String);
        }
    }
    EXPECT_THROW(d->SetCheckedAnsi(4 + 1, "x"), EListError);
    EXPECT_THROW(d->SetCheckedAnsi(-1, "x"), EListError);
    EXPECT_EQ(U8(d->GetString(1)), "d1");
}

// A source whose rows are numbered texts: row r, value i reads "r.i" (GB2312 "行" before
// value 1, so that a multi-byte text is among them).
class NumberedRows final : public TdxRowSource {
  public:
    std::string_view Text(uint32_t row, int index) const override {
        texts_.push_back(std::to_string(row) + "." + (index == 1 ? Utf8ToAnsi("行") : "") +
                         std::to_string(index));
        return texts_.back();
    }

  private:
    mutable std::deque<std::string> texts_;  // keeps every view handed out valid
};

// Sourced rows read their values from the source, which the list keeps for as long as they
// live; a value set on such a row makes its values the row's own, and the rows beside it stay
// as they were.
TEST_F(TreeList, SourcedRowsReadTheirSourceAndKeepItUntilCleared) {
    list->Add()->SetCheckedAnsi(0, "own");
    auto source = std::make_shared<NumberedRows>();
    const std::weak_ptr<NumberedRows> kept = source;
    list->AddSourcedRows(source, 10, 3, 4);  // values 0 to 3: the columns and one past them
    list->AddSourcedRows(source, 50, 0, 4);  // nothing
    list->AddSourcedRows(source, 20, 1, 2);
    source.reset();
    ASSERT_EQ(list->Count(), 5);
    ASSERT_FALSE(kept.expired());

    const char* expected[][5] = {
        {"own", "", "", "", ""},
        {"10.0", "10.行1", "10.2", "10.3", ""},
        {"11.0", "11.行1", "11.2", "11.3", ""},
        {"12.0", "12.行1", "12.2", "12.3", ""},
        {"20.0", "20.行1", "", "", ""},
    };
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(list->Items(r)->GetIndex(), r);
        EXPECT_EQ(list->IndexOf(list->Items(r)), r);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::to_string(r) + "/" + std::to_string(i));
            EXPECT_EQ(U8(list->Items(r)->GetString(i)), expected[r][i]);
            EXPECT_EQ(list->Items(r)->GetValue(i).Type(), VarType::String);
        }
    }
    EXPECT_EQ(list->GetLastNode(), list->Items(4));
    EXPECT_EQ(list->Items(3)->GetNext(), list->Items(4));

    // Set values: overwritten, appended, of another kind.
    list->Items(1)->SetCheckedAnsi(2, "x");
    list->Items(4)->SetCheckedAnsi(3, "y");  // past the sourced values, after a gap
    list->Items(3)->SetValue(0, Variant(int32_t{5}));
    const auto values = [&](int r) {
        std::string text;
        for (int i = 0; i < 5; ++i) text += (i ? "|" : "") + U8(list->Items(r)->GetString(i));
        return text;
    };
    EXPECT_EQ(values(1), "10.0|10.行1|x|10.3|");
    EXPECT_EQ(values(2), "11.0|11.行1|11.2|11.3|");
    EXPECT_EQ(values(3), "5|12.行1|12.2|12.3|");
    EXPECT_EQ(values(4), "20.0|20.行1||y|");
    EXPECT_EQ(list->Items(3)->GetValue(0).Type(), VarType::Integer);

    // The painted cells are the values.
    const std::vector<TdxPaintedCell> cells = list->PaintRows(4, 1);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(U8(cells[1].Text), "20.行1");

    EXPECT_THROW(list->AddSourcedRows(std::make_shared<NumberedRows>(), 0, 1, 5), EListError);
    EXPECT_THROW(list->AddSourcedRows(std::make_shared<NumberedRows>(), 0, 1, -1), EListError);
    EXPECT_EQ(list->Count(), 5);

    list->ClearNodes();
    EXPECT_TRUE(kept.expired());
    list->Add()->SetCheckedAnsi(0, "new");
    EXPECT_EQ(U8(list->Items(0)->GetString(0)), "new");
}

// A long list of sourced rows, with rows of its own before, between and after the runs: each
// row reads as its place says, whichever row is asked for first, and a node once given keeps
// its address and index. FindText finds a row no one has asked for yet.
TEST_F(TreeList, LongRunsOfSourcedRowsReadTheirSourceWhereverTheyAreAskedFrom) {
    auto source = std::make_shared<NumberedRows>();
    list->Add()->SetCheckedAnsi(0, "first");
    list->AddSourcedRows(source, 0, 600, 2);
    list->Add()->SetCheckedAnsi(0, "middle");
    list->AddSourcedRows(source, 1000, 300, 1);
    list->AddSourcedRows(source, 5000, 2, 2);
    list->Add()->SetCheckedAnsi(0, "last");
    ASSERT_EQ(list->Count(), 905);

    const auto expected = [](int row) -> std::string {
        if (row == 0) return "first|";
        if (row <= 600) return std::to_string(row - 1) + ".0|" + std::to_string(row - 1) + ".行1";
        if (row == 601) return "middle|";
        if (row <= 901) return std::to_string(row - 602 + 1000) + ".0|";
        if (row <= 903)
            return std::to_string(row - 902 + 5000) + ".0|" + std::to_string(row - 902 + 5000) +
                   ".行1";
        return "last|";
    };
    const auto values = [&](int row) {
        return U8(list->Items(row)->GetString(0)) + "|" + U8(list->Items(row)->GetString(1));
    };
    EXPECT_EQ(list->FindText(0, "1100.0")->GetIndex(), 702);
    EXPECT_EQ(list->FindText(1, "599." + Utf8ToAnsi("行") + "1")->GetIndex(), 600);
    EXPECT_EQ(list->FindText(0, "last")->GetIndex(), 904);
    EXPECT_EQ(list->FindText(1, "")->GetIndex(), 0);
    EXPECT_EQ(list->FindText(0, "1300.0"), nullptr);
    // From the far end first, then across every block.
    for (int row : {904, 700, 300, 0}) EXPECT_EQ(values(row), expected(row)) << row;
    for (int row = 0; row < list->Count(); ++row) {
        SCOPED_TRACE(row);
        TdxTreeListNode* node = list->Items(row);
        EXPECT_EQ(node->GetIndex(), row);
        EXPECT_EQ(list->IndexOf(node), row);
        EXPECT_EQ(list->Items(row), node);
        EXPECT_EQ(values(row), expected(row));
        if (row > 0) {
            EXPECT_EQ(list->Items(row - 1)->GetNext(), node);
        }
    }
    list->SetFocusedNumber(800);
    EXPECT_EQ(list->GetFocused()->GetIndex(), 800);
    EXPECT_EQ(list->GetLastNode()->GetIndex(), 904);

    list->ClearNodes();
    list->AddSourcedRows(source, 7, 300, 2);
    EXPECT_EQ(values(299), "306.0|306.行1");
    EXPECT_EQ(values(0), "7.0|7.行1");
}

// FindText finds the first row whose value equals the text as the values' variants compare,
// whatever holds the value: packed texts, sourced texts, made variants of either text form or
// of another kind, or a value never set (empty text).
TEST_F(TreeList, FindTextJudgesAsTheValuesVariantsCompare) {
    TdxTreeListNode* packed = list->Add();
    packed->SetCheckedAnsi(0, "p0");
    packed->SetCheckedAnsi(1, Utf8ToAnsi("甲"));
    TdxTreeListNode* made = list->Add();
    made->SetValue(0, Text("乙"));           // UTF-16 text
    made->SetValue(1, Variant(int32_t{7}));  // not text
    made->SetCheckedAnsi(2, "m2");
    list->AddSourcedRows(std::make_shared<NumberedRows>(), 10, 2, 2);
    ASSERT_EQ(list->Count(), 4);

    const struct {
        int index;
        std::string text;
        int row;  // -1: none
    } cases[] = {
        {0, "p0", 0},
        {1, Utf8ToAnsi("甲"), 0},
        {0, Utf8ToAnsi("乙"), 1},
        {1, "7", -1},
        {2, "m2", 1},
        {0, "11.0", 3},
        {1, "10." + Utf8ToAnsi("行") + "1", 2},
        {2, "", 0},    // never set on the first row
        {3, "", 0},    // the one past the last column
        {0, "p", -1},  // a prefix
        {0, "p00", -1},
        {0, "", -1},
        {5, "x", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + U8(c.text));
        TdxTreeListNode* found = list->FindText(c.index, c.text);
        EXPECT_EQ(found ? found->GetIndex() : -1, c.row);
        // The first row whose value compares equal as a variant.
        int first = -1;
        for (int r = 0; r < list->Count() && first < 0; ++r) {
            if (list->Items(r)->GetValue(c.index) == Variant::FromCheckedAnsi(c.text)) first = r;
        }
        EXPECT_EQ(first, c.row);
    }
    EXPECT_EQ(list->Items(1)->GetValue(1).Type(), VarType::Integer);  // nothing was changed
    EXPECT_THROW(list->FindText(-1, "p0"), EListError);
    list->ClearNodes();
    EXPECT_EQ(list->FindText(0, ""), nullptr);
}

TEST_F(TreeList, FocusedRowChangeRaisesOneEventAndStayingRaisesNone) {
    AddRows(4);
    struct Step {
        const char* name;
        void (*act)(TreeList&);
        int focused;
        Events events;
    };
    const Step steps[] = {
        {"focus a row",
         [](TreeList& t) { t.list->SetFocusedNode(t.list->Items(1)); },
         1,
         {{-1, 1}}},
        {"the same row again",
         [](TreeList& t) { t.list->SetFocusedNode(t.list->Items(1)); },
         1,
         {}},
        {"node SetFocused", [](TreeList& t) { t.list->Items(2)->SetFocused(true); }, 2, {{1, 2}}},
        {"node SetFocused again", [](TreeList& t) { t.list->Items(2)->SetFocused(true); }, 2, {}},
        {"SetFocusedNumber", [](TreeList& t) { t.list->SetFocusedNumber(3); }, 3, {{2, 3}}},
        {"SetFocusedNumber outside", [](TreeList& t) { t.list->SetFocusedNumber(9); }, 3, {}},
        {"GotoFirst", [](TreeList& t) { t.list->GotoFirst(); }, 0, {{3, 0}}},
        {"GotoFirst again", [](TreeList& t) { t.list->GotoFirst(); }, 0, {}},
        {"unfocus another row", [](TreeList& t) { t.list->Items(1)->SetFocused(false); }, 0, {}},
        {"unfocus the row",
         [](TreeList& t) { t.list->Items(0)->SetFocused(false); },
         -1,
         {{0, -1}}},
        {"none again", [](TreeList& t) { t.list->SetFocusedNode(nullptr); }, -1, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        events.clear();
        s.act(*this);
        EXPECT_EQ(events, s.events);
        EXPECT_EQ(list->GetFocused() ? list->GetFocused()->GetIndex() : -1, s.focused);
        for (int i = 0; i < list->Count(); ++i) {
            EXPECT_EQ(list->Items(i)->Focused(), i == s.focused);
        }
    }
    TdxTreeList other(nullptr);
    EXPECT_THROW(list->SetFocusedNode(other.Add()), EListError);
}

TEST_F(TreeList, ClearNodesTakesTheFocusWithoutAnEvent) {
    AddRows(3);
    list->SetFocusedNumber(2);
    events.clear();
    list->ClearNodes();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(list->GetFocused(), nullptr);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->GetTopNode(), nullptr);
    EXPECT_EQ(list->TopVisibleIndex(), 0);
    // Focusing the first row of a refill is a change from none.
    AddRows(2);
    list->GotoFirst();
    EXPECT_EQ(events, (Events{{-1, 0}}));
    list->GotoFirst();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TreeList, ColumnsByPositionAndByNameIgnoringCase) {
    EXPECT_EQ(list->GetColumnCount(), 3);
    TdxTreeListColumn* spell = list->ColumnByName("tlc_spell");
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->Index(), 2);
    EXPECT_EQ(list->ColumnByName("TLC_RELATIONCODE")->Index(), 0);
    EXPECT_EQ(list->ColumnByName("TLC_Five"), nullptr);
    EXPECT_EQ(list->Columns(1)->Name, "Tlc_RelationName");
    EXPECT_THROW(list->Columns(3), EListError);
    spell->SetIndex(0);
    EXPECT_EQ(list->Columns(0), spell);
    EXPECT_EQ(list->ColumnByName("TLC_RelationCode")->Index(), 1);
}

TEST_F(TreeList, ColumnOrListDestroyedFirstLeavesNoLinkInTheOther) {
    TdxTreeListColumn* name = list->Columns(1);
    delete name;
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->Columns(1)->Name, "TLC_Spell");
    EXPECT_EQ(list->Columns(1)->Index(), 1);

    TdxTreeListColumn* code = list->Columns(0);
    delete list;
    list = nullptr;
    EXPECT_EQ(code->TreeList(), nullptr);
    EXPECT_EQ(code->Index(), -1);
    code->SetTreeList(nullptr);
}

TEST_F(TreeList, KeysMoveTheFocusedRowAndKeepItInView) {
    AddRows(12);
    ASSERT_EQ(list->VisibleRowCount(), 5);
    list->SetFocus();
    struct Step {
        uint16_t key;
        int focused, top;
    };
    const Step steps[] = {
        {VK_DOWN, 0, 0},  // from no row: the first
        {VK_DOWN, 1, 0},  {VK_NEXT, 6, 2}, {VK_END, 11, 7}, {VK_DOWN, 11, 7},
        {VK_PRIOR, 6, 6}, {VK_UP, 5, 5},   {VK_HOME, 0, 0}, {VK_UP, 0, 0},
    };
    int expectedEvents = 0;
    int previous = -1;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " to row " << s.focused);
        form->UserKeyDown(s.key, 0);
        if (s.focused != previous) ++expectedEvents;
        previous = s.focused;
        ASSERT_NE(list->GetFocused(), nullptr);
        EXPECT_EQ(list->GetFocused()->GetIndex(), s.focused);
        EXPECT_EQ(list->TopVisibleIndex(), s.top);
        EXPECT_EQ(static_cast<int>(events.size()), expectedEvents);
    }
}

TEST_F(TreeList, KeysOnAnEmptyListDoNothing) {
    list->SetFocus();
    form->UserKeyDown(VK_DOWN, 0);
    EXPECT_EQ(list->GetFocused(), nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(TreeList, ScrollingAndMakeVisibleStayWithinTheRows) {
    AddRows(10);
    list->Items(9)->MakeVisible();
    EXPECT_EQ(list->TopVisibleIndex(), 5);
    list->MakeVisible(list->Items(7));  // in view already
    EXPECT_EQ(list->TopVisibleIndex(), 5);
    list->MakeVisible(list->Items(2));
    EXPECT_EQ(list->TopVisibleIndex(), 2);
    list->UserScroll(-10);
    EXPECT_EQ(list->TopVisibleIndex(), 0);
    list->UserScroll(100);
    EXPECT_EQ(list->TopVisibleIndex(), 5);
    list->UserScroll(-1);
    EXPECT_EQ(list->TopVisibleIndex(), 4);
    EXPECT_TRUE(events.empty());  // scrolling focuses nothing
}

// A list that is cleared and filled again (a reload) keeps the user's place: a row focused
// afterwards that lay in the view before is shown where it was, even after the first row was
// focused on the way; any other row is scrolled into view as usual.
TEST_F(TreeList, ARefilledListKeepsTheUsersPlaceForARowThatWasInView) {
    const struct {
        const char* name;
        int rowsAfter;  // rows filled in again
        int focus;      // focused after the first row
        int top;        // top row afterwards
    } cases[] = {
        {"a row that was in view stays on its line", 20, 10, 8},
        {"the first row of the view too", 20, 8, 8},
        {"a row below the view is scrolled to the bottom line", 20, 15, 11},
        {"fewer rows: the view ends at the last row", 10, 9, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->ClearNodes();
        AddRows(20);
        list->SetTopVisibleIndex(8);  // rows 8 to 12 in view
        list->ClearNodes();
        AddRows(c.rowsAfter);
        list->SetFocusedNumber(0);
        EXPECT_EQ(list->TopVisibleIndex(), 0);
        list->SetFocusedNumber(c.focus);
        EXPECT_EQ(list->TopVisibleIndex(), c.top);
    }
    // Once the user moves, the place before the reload no longer counts.
    list->ClearNodes();
    AddRows(20);
    list->SetTopVisibleIndex(8);
    list->ClearNodes();
    AddRows(20);
    list->SetFocusedNumber(0);
    list->SetFocus();
    form->UserKeyDown(VK_DOWN, 0);
    list->SetFocusedNumber(10);
    EXPECT_EQ(list->TopVisibleIndex(), 6);
}

TEST_F(TreeList, ClickOnARowFocusesTheListThenTheRow) {
    AddRows(3);
    std::vector<std::string> log;
    edit->OnExit = [&](TObject*) { log.push_back("exit edit"); };
    list->OnEnter = [&](TObject*) { log.push_back("enter list"); };
    list->OnChangeNode = [&](TObject*, TdxTreeListNode*, TdxTreeListNode* node) {
        log.push_back("row " + std::to_string(node->GetIndex()));
    };
    list->OnClick = [&](TObject*) { log.push_back("click"); };
    list->OnDblClick = [&](TObject*) {
        log.push_back("double-click on row " + std::to_string(list->GetFocused()->GetIndex()));
    };
    ASSERT_EQ(form->ActiveControl(), edit);
    list->UserClickRow(1);
    list->UserClickRow(1);
    list->UserDblClickRow(2);
    EXPECT_EQ(form->ActiveControl(), list);
    EXPECT_EQ(log, (std::vector<std::string>{"exit edit", "enter list", "row 1", "click", "click",
                                             "row 2", "double-click on row 2"}));
    // A disabled list ignores the user.
    log.clear();
    list->SetEnabled(false);
    list->UserClickRow(0);
    list->UserDblClickRow(0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(list->GetFocused()->GetIndex(), 2);
}

TEST_F(TreeList, ChangeNodeHandlerErrorFromAClickIsReported) {
    AddRows(2);
    bool doubleClicked = false;
    list->OnDblClick = [&](TObject*) { doubleClicked = true; };
    list->OnChangeNode = [](TObject*, TdxTreeListNode*, TdxTreeListNode*) {
        throw EConvertError("'abc' is not a valid integer value");
    };
    list->UserDblClickRow(1);
    EXPECT_FALSE(doubleClicked);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"'abc' is not a valid integer value"}));
}

TEST_F(TreeList, ColumnResizingFollowsTheOptionAndTheMinimumWidth) {
    TdxTreeListColumn* column = list->Columns(0);
    column->MinWidth = 10;
    list->UserResizeColumn(0, 81);
    EXPECT_EQ(column->Width, 81);
    list->UserResizeColumn(0, 3);
    EXPECT_EQ(column->Width, 10);
    list->UserResizeColumn(7, 50);  // no such column
    list->Options = aoRowSelect;
    list->UserResizeColumn(0, 200);
    EXPECT_EQ(column->Width, 10);
}

// ---- Painting

class Painting : public TreeList {
  public:
    void SetUp() override {
        TreeList::SetUp();
        list->SetColor(0x00C0FFEE);
        TFont font;
        font.Name = GB("宋体");
        font.Color = 0x00112233;
        list->SetFont(font);
        list->Columns(1)->Alignment = TAlignment::Center;
        list->Columns(2)->Visible = false;
        AddRows(3);
        list->Items(0)->SetValue(2, Text("hidden"));
        list->SetFocusedNumber(1);
    }
};

TEST_F(Painting, DefaultColoursWithTheFocusedRowHighlighted) {
    const std::vector<TdxPaintedCell> cells = list->PaintRows(0, 3);
    ASSERT_EQ(cells.size(), 6u);  // the hidden column is not drawn
    for (const TdxPaintedCell& cell : cells) {
        SCOPED_TRACE(testing::Message() << "row " << cell.Row << " column " << cell.Column);
        const bool focused = cell.Row == 1;
        EXPECT_EQ(cell.Color, focused ? clHighlight : 0x00C0FFEE);
        EXPECT_EQ(cell.FontColor, focused ? clHighlightText : 0x00112233);
        EXPECT_EQ(cell.Alignment, cell.Column == 1 ? TAlignment::Center : TAlignment::LeftJustify);
        EXPECT_EQ(cell.Text, list->Items(cell.Row)->GetString(cell.Column));
        EXPECT_FALSE(cell.Done);
    }
    EXPECT_EQ(cells[0].Text, "1");
    EXPECT_EQ(U8(cells[1].Text), "名称");
    // Without row selection the focused row is drawn as any other.
    list->Options = 0;
    EXPECT_EQ(list->PaintRows(1, 1)[0].Color, 0x00C0FFEE);
}

TEST_F(Painting, OnlyTheAskedRowsAreDrawn) {
    struct Case {
        int first, count;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {1, 1, {1, 1}}, {1, 10, {1, 1, 2, 2}}, {-5, 6, {0, 0}}, {3, 2, {}}, {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ", " << c.count);
        std::vector<int> rows;
        for (const TdxPaintedCell& cell : list->PaintRows(c.first, c.count))
            rows.push_back(cell.Row);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(Painting, CustomDrawHandlerSeesEachCellAndItsChangesAreWhatIsDrawn) {
    std::vector<std::string> seen;
    list->OnCustomDrawCell = [&](TObject* sender, TCanvas* canvas, TRect rect,
                                 TdxTreeListNode* node, TdxTreeListColumn* column, bool selected,
                                 bool, bool newItemRow, AnsiString& text, TColor& color,
                                 TFont& font, TAlignment& alignment, bool& done) {
        EXPECT_EQ(sender, list);
        EXPECT_FALSE(newItemRow);
        EXPECT_EQ(selected, node == list->GetFocused());
        EXPECT_EQ(canvas->BrushColor, color);
        EXPECT_EQ(rect.Height(), list->RowHeight);
        seen.push_back(std::to_string(node->GetIndex()) + ":" + column->Name);
        // Odd rows on a colour of their own, the focused row with window-coloured text.
        color = node->GetIndex() % 2 == 0 ? clWindow : TColor{0x00CCEEFF};
        if (node == list->GetFocused()) {
            color = 0x00FF0000;
            font.Color = clWindow;
        }
        if (column->Index() == 0) text += "!";
        if (node->GetIndex() == 2) alignment = TAlignment::RightJustify;
        done = node->GetIndex() == 2 && column->Index() == 1;
    };
    list->SetFocusedNumber(1);
    const std::vector<TdxPaintedCell> cells = list->PaintRows(0, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:TLC_RelationCode", "0:Tlc_RelationName",
                                              "1:TLC_RelationCode", "1:Tlc_RelationName",
                                              "2:TLC_RelationCode", "2:Tlc_RelationName"}));
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].Color, clWindow);
    EXPECT_EQ(cells[0].Text, "1!");
    EXPECT_EQ(U8(cells[1].Text), "名称");
    EXPECT_EQ(cells[2].Color, 0x00FF0000);
    EXPECT_EQ(cells[3].FontColor, clWindow);
    EXPECT_EQ(cells[4].Color, clWindow);
    EXPECT_EQ(cells[4].Alignment, TAlignment::RightJustify);
    EXPECT_TRUE(cells[5].Done);
    EXPECT_FALSE(cells[4].Done);
    // The handler drew: the node values themselves are untouched.
    EXPECT_EQ(list->Items(0)->GetString(0), "1");
}

TEST_F(Painting, HandlerErrorIsReportedAndPaintingStopsWithTheCellsSoFar) {
    list->OnCustomDrawCell = [&](TObject*, TCanvas*, TRect, TdxTreeListNode* node,
                                 TdxTreeListColumn* column, bool, bool, bool, AnsiString&,
                                 TColor& color, TFont&, TAlignment&, bool&) {
        if (node->GetIndex() == 1 && column->Index() == 1) {
            throw EOleError("Color-2 cannot be read");
        }
        color = clWindow;
    };
    const std::vector<TdxPaintedCell> cells = list->PaintRows(0, 3);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[2].Row, 1);
    EXPECT_EQ(cells[2].Column, 0);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Color-2 cannot be read"}));
}

TEST_F(Painting, HandlerThatClearsTheRowsEndsThePaint) {
    list->OnCustomDrawCell = [&](TObject*, TCanvas*, TRect, TdxTreeListNode*, TdxTreeListColumn*,
                                 bool, bool, bool, AnsiString&, TColor&, TFont&, TAlignment&,
                                 bool&) { list->ClearNodes(); };
    const std::vector<TdxPaintedCell> cells = list->PaintRows(0, 3);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].Text, "1");
    EXPECT_EQ(list->Count(), 0);
}

}  // namespace
