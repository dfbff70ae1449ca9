// Saving a relation: the checks, the duplicate check, the statements, the messages, the
// reload and the relocation, and the faults a save must not hide.
#include "tests/window/WindowFixture.h"

using namespace plat;

namespace {

const std::vector<Relation> kRows = {
    {"01", "本人", "BR", "SW"}, {"10", "配偶", "PO", "SGWW"}, {"20", "子", "Z", "BB"}};

class Saving : public RelationWindow {
  protected:
    void SetUp() override {
        RelationWindow::SetUp();
        Seed(kRows);
    }
    void EnterAddMode() {
        Run([this] { form->But_addClick(form->But_add); });
    }
    // Puts text into a field as the user would, whatever has the focus.
    void Fill(TEdit* edit, const std::string& utf8) {
        edit->SetFocus();
        Type(utf8);
    }
    void Save() { form->UserClick(form->But_sav); }
    void ExpectBrowseMode() {
        EXPECT_EQ(0, form->Tlst_Relation->Tag);
        EXPECT_EQ(0, form->But_add->Tag);
        EXPECT_FALSE(form->But_sav->Enabled());
        EXPECT_FALSE(form->Edt_Spell->Enabled());
    }
    std::string FocusedCode() const {
        return form->Tlst_Relation->GetFocused()
                   ? U8(form->Tlst_Relation->GetFocused()->GetString(0))
                   : std::string("(none)");
    }
};

TEST_F(Saving, AModificationIsStoredReloadedAndRelocated) {
    Open();
    DblClickRow(1);
    Type("PEIOU");
    Enter();
    Type("SG");
    Enter();
    ASSERT_EQ("But_sav", FocusedName());
    Enter();  // Enter on the focused save button presses it
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ((Relation{"10", "配偶", "PEIOU", "SG"}), Stored()[1]);
    EXPECT_EQ(std::vector<std::string>{"10  \r\n配偶\r\n修改成功！"}, funcs->hints);
    EXPECT_EQ("10", FocusedCode());
    EXPECT_EQ("PEIOU", Text(form->Edt_Spell));
    ExpectBrowseMode();
    EXPECT_TRUE(form->But_mod->Enabled());
    // One transaction on a DataCtl of the command's own.
    EXPECT_EQ(1, SqlCount("BeginTran"));
    // The write holds only while the row is as it was loaded; the row is read back after it,
    // the database comparing it with what was written.
    EXPECT_EQ(1, SqlCount("ExecSql update p_qsgx set relationname = '配偶', spell = 'PEIOU', "
                          "fivestrokes = 'SG' where relationcode = '10' and relationname = '配偶' "
                          "and spell = 'PO' and fivestrokes = 'SGWW'"));
    EXPECT_EQ(1, SqlCount("OpenSql select relationcode, relationname, spell, fivestrokes, case "
                          "when relationname = '配偶' and spell = 'PEIOU' and fivestrokes = 'SG' "
                          "then 'Y' else 'N' end from p_qsgx where relationcode = '10'"));
    EXPECT_EQ(1, SqlCount("CommitTran"));
    EXPECT_EQ(0, SqlCount("RollbackTran"));
}

TEST_F(Saving, OnlyTheFirstInvalidFieldIsReported) {
    struct Case {
        const char* code;
        const char* name;
        const char* spell;
        const char* five;
        const char* alert;
        const char* focus;
    } cases[] = {
        {"", "", "", "", "亲属编码输入值无效！请重新输入", "Edt_Relationcode"},
        {"1234567", "x", "A", "", "亲属编码输入值无效！请重新输入", "Edt_Relationcode"},
        {"55", "", "", "", "亲属名称输入值无效！请重新输入", "Edt_Relationname"},
        {"55", "abcdefghijabcdefghijabcdefghijabcdefghijk", "A", "",
         "亲属名称输入值无效！请重新输入", "Edt_Relationname"},
        {"55", "x", "", "ABCDEF", "拼音码输入值无效！请重新输入", "Edt_Spell"},
        // Six bytes reach the wubi field only from the program (a stored row).
        {"55", "x", "A", "ABCDEF", "五笔码值输入无效！请重新选择", "Edt_Five"},
    };
    Open();
    EnterAddMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.name);
        form->Edt_Relationcode->SetText(GB(c.code));
        form->Edt_Relationname->SetText(GB(c.name));
        form->Edt_Spell->SetText(GB(c.spell));
        form->Edt_Five->SetText(GB(c.five));
        funcs->alerts.clear();
        Save();
        EXPECT_EQ(std::vector<std::string>{c.alert}, funcs->alerts);
        EXPECT_EQ(c.focus, FocusedName());
        EXPECT_EQ(1, form->But_add->Tag);
    }
    EXPECT_EQ(kRows, Stored());
    EXPECT_EQ(0, SqlCount("ExecSql"));
}

TEST_F(Saving, AStoredValueOutsideItsLimitIsReportedWithTheFocusLeftAlone) {
    Exec("update p_qsgx set spell = 'ABCDEF' where relationcode = '10'");
    Open();
    DblClickRow(1);
    // The save's own check sees the 6-byte stored code; the field itself is focusable.
    Save();
    EXPECT_EQ(std::vector<std::string>{"拼音码输入值无效！请重新输入"}, funcs->alerts);
    EXPECT_EQ("Edt_Spell", FocusedName());

    Exec("update p_qsgx set relationname = '" + std::string(41, 'n') +
         "' where relationcode = '20'");
    ClickRow(0);
    Run([this] { form->ProcInitialize(form); });
    DblClickRow(2);
    funcs->alerts.clear();
    Save();
    EXPECT_EQ(std::vector<std::string>{"亲属名称输入值无效！请重新输入"}, funcs->alerts);
    // The name field is disabled in the modify mode: the focus stays on the save button.
    EXPECT_EQ("But_sav", FocusedName());
}

TEST_F(Saving, AnEmptyWubiCodeIsStoredEmpty) {
    Open();
    DblClickRow(0);
    Fill(form->Edt_Five, "");
    Save();
    EXPECT_EQ((Relation{"01", "本人", "BR", ""}), Stored()[0]);
}

TEST_F(Saving, AnInsertStoresTrimmedValuesAndTheHintShowsThemAsTyped) {
    Open();
    EnterAddMode();
    Fill(form->Edt_Relationcode, " 55 ");
    Fill(form->Edt_Relationname, " O'Brien的妻 ");
    Fill(form->Edt_Spell, "OBDQ");
    Fill(form->Edt_Five, "");
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ((Relation{"55", "O'Brien的妻", "OBDQ", ""}), Stored()[3]);
    EXPECT_EQ(std::vector<std::string>{" 55   \r\n O'Brien的妻 \r\n保存成功！"}, funcs->hints);
    EXPECT_EQ((std::vector<std::string>{"01", "10", "20", "55"}), ListCodes());
    EXPECT_EQ("55", FocusedCode());
    ExpectBrowseMode();
    EXPECT_TRUE(form->But_add->Enabled());
    // The adding flag is gone before the reload: But_mod follows the user's right at once.
    EXPECT_TRUE(form->But_mod->Enabled());
}

TEST_F(Saving, ADuplicateCodeIsRefusedAndTheAddModeStays) {
    Open();
    EnterAddMode();
    Fill(form->Edt_Relationcode, "10");
    Fill(form->Edt_Relationname, "重复");
    Fill(form->Edt_Spell, "CF");
    Save();
    EXPECT_EQ(std::vector<std::string>{"10  亲属编码重复！请重新输入"}, funcs->alerts);
    EXPECT_EQ("Edt_Relationcode", FocusedName());
    EXPECT_EQ(2, form->Edt_Relationcode->SelLength());
    EXPECT_EQ(1, form->But_add->Tag);
    EXPECT_EQ(kRows, Stored());
    EXPECT_EQ(0, SqlCount("ExecSql"));
    EXPECT_EQ(1, SqlCount("OpenSql select relationcode from p_qsgx where relationcode = '10'"));
}

TEST_F(Saving, ASaveInTheBrowseModeWritesNothingAndSaysSo) {
    // An empty list at the last load leaves the save button enabled.
    Exec("delete from p_qsgx");
    Open();
    form->Edt_Relationcode->SetText("77");
    form->Edt_Relationname->SetText("x");
    form->Edt_Spell->SetText("X");
    Save();
    EXPECT_EQ(std::vector<std::string>{"当前没有正在修改的亲属关系，未保存"}, funcs->alerts);
    EXPECT_TRUE(funcs->hints.empty());
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(1, SqlCount("OpenSql"));
}

// ---- Faults the save must not hide

TEST_F(Saving, AFailedWriteIsReportedAndLeavesEverythingAsTheUserLeftIt) {
    Exec(
        "create trigger no_update before update on p_qsgx begin "
        "select raise(abort, 'relations are locked'); end");
    Open();
    DblClickRow(1);
    Type("PEIOU");
    Save();
    ASSERT_EQ(1u, errors.size());
    // The user's language first, the database's own message below it.
    EXPECT_EQ(0u, errors[0].find("数据库的规则拒绝了这项操作。\n")) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find("relations are locked")) << errors[0];
    EXPECT_TRUE(funcs->hints.empty());
    EXPECT_EQ(1, SqlCount("RollbackTran"));
    EXPECT_EQ(0, SqlCount("CommitTran"));
    EXPECT_EQ(2, SqlCount("OpenSql"));  // the list and the row read back; no reload
    EXPECT_EQ(1, form->Tlst_Relation->Tag);
    EXPECT_TRUE(form->But_sav->Enabled());
    EXPECT_EQ("PEIOU", Text(form->Edt_Spell));
    EXPECT_EQ(kRows, Stored());
}

TEST_F(Saving, AFailedInsertKeepsTheAddModeAndTheTypedValues) {
    Exec(
        "create trigger no_insert before insert on p_qsgx begin "
        "select raise(abort, 'relations are locked'); end");
    Open();
    EnterAddMode();
    Fill(form->Edt_Relationcode, "55");
    Fill(form->Edt_Relationname, "新");
    Fill(form->Edt_Spell, "X");
    Save();
    ASSERT_EQ(1u, errors.size());
    EXPECT_TRUE(funcs->hints.empty());
    EXPECT_EQ(1, form->But_add->Tag);
    EXPECT_EQ("55", Text(form->Edt_Relationcode));
    EXPECT_EQ("新", Text(form->Edt_Relationname));
    EXPECT_EQ(kRows, Stored());
}

TEST_F(Saving, AnInsertionThatLeftNoRowSaysTheRelationWasNotAdded) {
    Exec(
        "create trigger no_new_relations before insert on p_qsgx begin select raise(ignore); "
        "end");
    Open();
    EnterAddMode();
    Fill(form->Edt_Relationcode, "55");
    Fill(form->Edt_Relationname, "新");
    Fill(form->Edt_Spell, "X");
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(funcs->hints.empty());
    EXPECT_EQ(std::vector<std::string>{"55  亲属关系不存在！添加未保存"}, funcs->alerts);
    EXPECT_EQ(kRows, Stored());
    ExpectBrowseMode();
}

TEST_F(Saving, AModificationOfARelationDeletedElsewhereIsNotReportedAsSaved) {
    Open();
    DblClickRow(1);
    Type("PEIOU");
    Exec("delete from p_qsgx where relationcode = '10'");
    Save();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(funcs->hints.empty());
    ASSERT_EQ(1u, funcs->alerts.size());
    EXPECT_EQ("10  亲属关系已不存在！修改未保存", funcs->alerts[0]);
    EXPECT_EQ((std::vector<std::string>{"01", "20"}), ListCodes());
    EXPECT_EQ("01", FocusedCode());
    ExpectBrowseMode();
}

TEST_F(Saving, AModificationAddressesTheLoadedRowNotTheFilteredCode) {
    Seed({{"A12", "其他", "QT", "AW"}, {"12", "十二", "SE", "FF"}});
    Open();
    const auto codes = ListCodes();
    const int row = static_cast<int>(std::find(codes.begin(), codes.end(), "A12") - codes.begin());
    DblClickRow(row);
    EXPECT_EQ("12", Text(form->Edt_Relationcode));  // the field shows the digits only
    Type("QITA");
    Save();
    EXPECT_TRUE(errors.empty());
    const auto stored = Stored();
    EXPECT_NE(stored.end(),
              std::find(stored.begin(), stored.end(), Relation{"A12", "其他", "QITA", "AW"}));
    EXPECT_NE(stored.end(),
              std::find(stored.begin(), stored.end(), Relation{"12", "十二", "SE", "FF"}));
    EXPECT_EQ("A12", FocusedCode());
    EXPECT_EQ(std::vector<std::string>{"12  \r\n其他\r\n修改成功！"}, funcs->hints);
}

TEST_F(Saving, AModificationOfARowSavedElsewhereMeanwhileKeepsTheOtherSaveAndSaysSo) {
    Open();
    DblClickRow(1);
    // Another clerk saves the same relation first: both codes.
    Exec("update p_qsgx set spell = 'BBB', fivestrokes = 'BBB' where relationcode = '10'");
    Type("AAA");  // only the pinyin code; the wubi field still holds the loaded SGWW
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(funcs->hints.empty());
    EXPECT_EQ(std::vector<std::string>{"10  亲属关系已被他人修改，现在保存的是：\r\n配偶\r\n"
                                       "拼音码：BBB  五笔码：BBB"},
              funcs->alerts);
    EXPECT_EQ((Relation{"10", "配偶", "BBB", "BBB"}), Stored()[1]);
    // The window shows the row as it is stored now.
    EXPECT_EQ("10", FocusedCode());
    EXPECT_EQ("BBB", Text(form->Edt_Spell));
    EXPECT_EQ("BBB", Text(form->Edt_Five));
    ExpectBrowseMode();
}

TEST_F(Saving, AnotherSaveLandingAfterTheCommitIsShownWithoutClaimingTheChangeWasLost) {
    Open();
    DblClickRow(1);
    Type("PEIOU");
    // Another clerk's save lands between the window's commit and its reading the row back.
    data.after = [this](std::string_view call) {
        if (call != "CommitTran") return;
        data.after = nullptr;
        Exec("update p_qsgx set spell = 'CCC', fivestrokes = 'CC' where relationcode = '10'");
    };
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(funcs->hints.empty());
    ASSERT_EQ(1u, funcs->alerts.size());
    EXPECT_EQ("10  亲属关系已被他人修改，现在保存的是：\r\n配偶\r\n拼音码：CCC  五笔码：CC",
              funcs->alerts[0]);
    EXPECT_EQ(std::string::npos, funcs->alerts[0].find("未保存"));
    EXPECT_EQ((Relation{"10", "配偶", "CCC", "CC"}), Stored()[1]);
    EXPECT_EQ("10", FocusedCode());
    EXPECT_EQ("CCC", Text(form->Edt_Spell));
    ExpectBrowseMode();
}

TEST_F(Saving, AWriteTheDatabaseSetsAsideIsNotReportedAsSaved) {
    Exec("create trigger keep_relations before update on p_qsgx begin select raise(ignore); end");
    Open();
    DblClickRow(1);
    Type("PEIOU");
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(funcs->hints.empty());
    EXPECT_EQ(std::vector<std::string>{"10  修改未保存！数据库中的亲属关系未被改变"},
              funcs->alerts);
    EXPECT_EQ(kRows, Stored());
    EXPECT_EQ("PO", Text(form->Edt_Spell));
    ExpectBrowseMode();
}

TEST_F(Saving, AStoredRowIsAddressedExactlyBlanksAndNullsIncluded) {
    Exec("delete from p_qsgx where relationcode = '10'");
    Seed({{"10 ", "配偶", "PO", "SGWW"}});
    Exec("update p_qsgx set fivestrokes = null where relationcode = '20'");
    Open();
    DblClickRow(1);
    EXPECT_EQ("10", Text(form->Edt_Relationcode));
    Type("PEIOU");
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ((Relation{"10 ", "配偶", "PEIOU", "SGWW"}), Stored()[1]);
    EXPECT_EQ(std::vector<std::string>{"10  \r\n配偶\r\n修改成功！"}, funcs->hints);
    EXPECT_EQ("10", FocusedCode());
    ExpectBrowseMode();

    // A wubi code the row does not have at all is matched as such.
    DblClickRow(2);
    Type("ZI");
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ((Relation{"20", "子", "ZI", ""}), Stored()[2]);
    EXPECT_EQ("20  \r\n子\r\n修改成功！", funcs->hints.back());
}

TEST_F(Saving, AFailingReloadAfterAStoredChangeSaysTheChangeIsStoredAndEndsTheModifyMode) {
    Open();
    DblClickRow(1);
    Type("PEIOU");
    funcs->rights = "1&&x";  // the reload's rights pass now fails
    Save();
    EXPECT_EQ((Relation{"10", "配偶", "PEIOU", "SGWW"}), Stored()[1]);
    EXPECT_EQ(std::vector<std::string>{"10  \r\n配偶\r\n修改成功！"}, funcs->hints);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find("列表未能重新载入\n")) << errors[0];
    // Nothing invites the same save again; the row shows what is stored.
    ExpectBrowseMode();
    EXPECT_EQ("Tlst_Relation", FocusedName());
    EXPECT_EQ("10", FocusedCode());
    EXPECT_EQ("PEIOU", Text(form->Edt_Spell));
    EXPECT_EQ("PEIOU", U8(form->Tlst_Relation->GetFocused()->GetString(2)));
}

TEST_F(Saving, ARowWithTextOutsideGb2312IsListedMarkedReportedOnceAndNotRewritten) {
    // Written by another client: characters the window's code page cannot hold.
    Seed({{"30", "夫€€", "F", "FW"}, {"40", "妻", "Q", "😀"}});
    Open();
    EXPECT_EQ((std::vector<std::string>{"01", "10", "20", "30", "40"}), ListCodes());
    EXPECT_EQ("夫□□", U8(form->Tlst_Relation->Items(3)->GetString(1)));
    EXPECT_EQ("□", U8(form->Tlst_Relation->Items(4)->GetString(3)));
    EXPECT_EQ(std::vector<std::string>{"亲属关系 30、40 含有本窗口不能显示的字符，列表中以□代替；"
                                       "这些亲属关系不能在此修改"},
              funcs->alerts);

    // Its save is refused: the marks are never written over the stored text.
    DblClickRow(3);
    Type("FU");
    Save();
    EXPECT_EQ("30  此亲属关系含有本窗口不能显示的字符（以□代替），不能在此修改",
              funcs->alerts.back());
    EXPECT_EQ((Relation{"30", "夫€€", "F", "FW"}), Stored()[3]);
    EXPECT_EQ(0, SqlCount("ExecSql"));

    // Every other relation saves as usual, and the reloads report nothing again.
    ClickRow(0);
    DblClickRow(0);
    Type("BENREN");
    Save();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(std::vector<std::string>{"01  \r\n本人\r\n修改成功！"}, funcs->hints);
    EXPECT_EQ((Relation{"01", "本人", "BENRE", "SW"}), Stored()[0]);
    EXPECT_EQ(2u, funcs->alerts.size());
}

TEST_F(Saving, ManyRowsWithTextOutsideGb2312AreReportedInOneMessage) {
    std::vector<Relation> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({std::to_string(50 + i), "夫€", "F", "FW"});
    Seed(rows);
    Open();
    EXPECT_EQ(std::vector<std::string>{"亲属关系 50、51、52、53、54 及另外 35 条 含有本窗口不能显示"
                                       "的字符，列表中以□代替；这些亲属关系不能在此修改"},
              funcs->alerts);
    // A row added elsewhere later is named at the next reload, alone.
    Seed({{"95", "妻€", "Q", "QW"}});
    DblClickRow(0);
    Type("BENREN");
    Save();
    EXPECT_EQ(std::vector<std::string>{"01  \r\n本人\r\n修改成功！"}, funcs->hints);
    ASSERT_EQ(2u, funcs->alerts.size());
    EXPECT_EQ("亲属关系 95 含有本窗口不能显示的字符，列表中以□代替；这条亲属关系不能在此修改",
              funcs->alerts[1]);
}

}  // namespace
