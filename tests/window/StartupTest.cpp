// The window's start-up, rights, list loading, colours and window keys.
#include "tests/window/WindowFixture.h"

using namespace plat;

namespace {

// Checks what the window shows and does once it opens, from button states to painted colours.
// Rows, host parameters and rights must be in place before Open, because the start-up it runs
// reads them; the tests then compare the controls, the counted host calls and the SQL log with
// what is expected. kThree is out of code order and has blanks around one name, so that sorting
// and trimming show in the results.
const std::vector<Relation> kThree = {
    {"10", "配偶", "PO", "SGWW"}, {"01", "本人", "BR", "SW"}, {"20", " 子 ", "Z", "BB"}};

struct StartCase {
    const char* label;
    const char* areaCode;  // UTF-8
    const char* rights;
    bool modEnabled, addEnabled, savEnabled;
    bool listLoaded;
    bool error;
    // Expected rightparam calls: in the table an empty rights string costs 1, any other costs 2
    // plus one for each item split at &&, so "1" gives 3 and "1&&2" gives 4.
    int rightCalls;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages
// instead of the struct's raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.label;
}

// But_add is enabled up to 6 bytes of trimmed area code, a Chinese character counting 2: 浙江省 is 6,
// 浙江杭州 is 8. But_mod needs a 1 among the rights, and keeps it when a later item is bad. But_sav
// stays enabled just in the two error cases, where no row gets the focus that would disable it.
const StartCase kStartCases[] = {
    {"ShortAreaWithRight", "330100", "1", true, true, false, true, false, 3},
    {"SixDigitsWithBlanks", "  330100 ", "1", true, true, false, true, false, 3},
    {"ThreeChineseCharacters", "浙江省", "1", true, true, false, true, false, 3},
    {"LongAreaWithRight", "3301001", "1", true, false, false, true, false, 3},
    {"FourChineseCharacters", "浙江杭州", "1", true, false, false, true, false, 3},
    {"LongAreaWithoutRight", "3301001", "", false, false, false, true, false, 1},
    {"EmptyRights", "330100", "", false, true, false, true, false, 1},
    {"RightsOneAndTwo", "330100", "1&&2", true, true, false, true, false, 4},
    {"OnlyZero", "330100", "0", false, true, false, true, false, 3},
    {"BlanksOnly", "330100", "   ", false, true, true, false, true, 3},
    {"BadSecondItem", "330100", "1&&x", true, true, true, false, true, 4},
};

class StartUp : public RelationWindow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, AreaCodeAndRightsRuleTheButtons) {
    const StartCase& c = GetParam();
    Seed(kThree);
    funcs->params["AreaCode"] = Variant::FromUtf8(c.areaCode);
    funcs->rights = c.rights;
    Open();
    EXPECT_EQ(c.modEnabled, form->But_mod->Enabled());
    EXPECT_EQ(c.addEnabled, form->But_add->Enabled());
    EXPECT_EQ(c.savEnabled, form->But_sav->Enabled());
    EXPECT_TRUE(form->But_close->Enabled());
    // Enabled and visible are separate states: the button is hidden even in the cases that enable
    // it.
    EXPECT_FALSE(form->But_add->Visible());
    EXPECT_EQ(c.error, !errors.empty());
    EXPECT_EQ(c.rightCalls, funcs->Count("rightparam"));
    if (c.listLoaded) {
        EXPECT_EQ((std::vector<std::string>{"01", "10", "20"}), ListCodes());
        // Row 01 is focused on opening although 10 was seeded first; the focus fills the fields
        // and locks them.
        EXPECT_EQ("01", Text(form->Edt_Relationcode));
        EXPECT_EQ("本人", Text(form->Edt_Relationname));
        EXPECT_FALSE(form->Edt_Spell->Enabled());
        EXPECT_EQ(clBtnFace, form->Edt_Spell->Color());
    } else {
        // The rights come first: a bad rights list keeps the list from loading.
        EXPECT_EQ(0, form->Tlst_Relation->Count());
        EXPECT_EQ(0, SqlCount("OpenSql"));
    }
    EXPECT_EQ(0, form->Tlst_Relation->Tag);
}

// The labels become parts of test names, so they must be unique and hold only ASCII letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, StartUp, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RelationWindow, ListQueryIsTheExact88BytesAndTrimsValues) {
    Seed(kThree);
    Open();
    ASSERT_EQ(1, SqlCount("OpenSql"));
    const std::string sql =
        pelmora::test::CallOf(data.log[0]).substr(std::string("OpenSql ").size());
    // The blank before the first comma, the three after p_qsgx and the one at the end belong to
    // the expected text.
    EXPECT_EQ(
        "Select relationcode ,relationname,spell,fivestrokes From p_qsgx   order by "
        "relationcode ",
        sql);
    EXPECT_EQ(88u, sql.size());
    // The module-wide DataCtl sees the query and its close, nothing else.
    EXPECT_EQ((std::vector<std::string>{data.log[0], "#1 CloseSql"}), data.log);
    EXPECT_EQ(GB("子"), form->Tlst_Relation->Items(2)->GetString(1));
    // The query selects four columns, so this fifth one is not filled from the table.
    EXPECT_EQ("0", form->Tlst_Relation->Items(2)->GetString(4));
    EXPECT_EQ(0x00FAFAFA, form->Tlst_Relation->Color());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RelationWindow, EmptyTableEmptiesTheFieldsAndKeepsTheirState) {
    Open();
    EXPECT_EQ(0, form->Tlst_Relation->Count());
    EXPECT_EQ(nullptr, form->Tlst_Relation->GetFocused());
    for (TEdit* e :
         {form->Edt_Relationcode, form->Edt_Relationname, form->Edt_Spell, form->Edt_Five}) {
        EXPECT_EQ("", Text(e));
        EXPECT_TRUE(e->Enabled());  // no row was focused, so the fields keep the layout's state
    }
    EXPECT_TRUE(form->But_sav->Enabled());
    EXPECT_TRUE(errors.empty());
}

// Both colours are taken from the host's parameters, so the expectations follow whatever the
// recording host supplies.
TEST_F(RelationWindow, RowsAreColouredFromTheHostAsTheFocusMoves) {
    Seed(kThree);
    const TColor color1 = funcs->params["Color-1"].AsInteger();
    const TColor color2 = funcs->params["Color-2"].AsInteger();
    Open();
    form->Tlst_Relation->Items(1)->SetFocused(true);

    struct Expect {
        TColor color, font;
    };
    // Takes one expected pair per row; 3 rows of 4 columns give 12 cells. A failed ASSERT here
    // leaves just the lambda, and the test goes on.
    auto check = [&](std::vector<Expect> rows) {
        const auto cells = form->Tlst_Relation->PaintRows(0, 3);
        ASSERT_EQ(12u, cells.size());
        for (const auto& cell : cells) {
            SCOPED_TRACE("row " + std::to_string(cell.Row) + " column " +
                         std::to_string(cell.Column));
            EXPECT_EQ(rows[cell.Row].color, cell.Color);
            EXPECT_EQ(rows[cell.Row].font, cell.FontColor);
        }
    };
    const TColor text = form->Tlst_Relation->Font().Color;
    // A focused row has color1 under clWindow text. Once the focus moves to row 2, the odd row 1
    // falls back to color2, while row 0 stays plain.
    check({{clWindow, text}, {color1, clWindow}, {clWindow, text}});
    // Asked anew for every cell: four cells of the focused odd row ask for both colours.
    EXPECT_EQ(4, funcs->Count("CustomParam:Color-2"));
    EXPECT_EQ(4, funcs->Count("CustomParam:Color-1"));

    form->Tlst_Relation->Items(2)->SetFocused(true);
    check({{clWindow, text}, {color2, text}, {color1, clWindow}});
    EXPECT_TRUE(errors.empty());
}

TEST_F(RelationWindow, F1WithAnyShiftOpensTheHelpTopicAndReachesTheFocusedControl) {
    Seed(kThree);
    Open();
    // The handler below is set on the list, so it would count nothing if another control had the
    // focus.
    ASSERT_EQ("Tlst_Relation", FocusedName());
    int reached = 0;
    form->Tlst_Relation->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
        reached += key == VK_F1;
    };
    Key(VK_F1, ssCtrl);
    Key(VK_F1, 0);
    // Ctrl+A must not add to any of the counts, which stay at the two F1 presses.
    Key('A', ssCtrl);
    EXPECT_EQ(2, funcs->Count("OpenHelp:/help:RelationSet_bz.htm"));
    EXPECT_EQ(2, funcs->Count("HelpFile"));
    EXPECT_EQ(2, reached);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RelationWindow, CloseHidesAndShowingAgainFocusesTheListWithoutReload) {
    Seed(kThree);
    Open();
    form->UserClick(form->But_close);
    EXPECT_FALSE(form->Visible());
    form->Show();
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ("Tlst_Relation", FocusedName());
    // Still the one query from Open: closing only hides the form, and showing it again reuses the
    // loaded rows.
    EXPECT_EQ(1, SqlCount("OpenSql"));
}

TEST_F(RelationWindow, MovingTheFocusLoadsTheRowReadOnly) {
    Seed(kThree);
    Open();
    // From row 0, focused by Open, to row 1; the click then reaches row 2, so keyboard and mouse
    // are both covered.
    Key(VK_DOWN);
    EXPECT_EQ("10", Text(form->Edt_Relationcode));
    EXPECT_EQ("SGWW", Text(form->Edt_Five));
    ClickRow(2);
    EXPECT_EQ("子", Text(form->Edt_Relationname));
    EXPECT_FALSE(form->Edt_Relationname->Enabled());
    EXPECT_FALSE(form->But_sav->Enabled());
}

}  // namespace
