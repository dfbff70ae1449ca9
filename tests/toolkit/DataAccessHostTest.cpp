// Queries and commands through the host's real DataCtl over a seeded SQLite file: what a
// command writes is what the next query reads, and a failing command or query reaches the
// caller with the database's message and leaves the data and the dataset as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "platform/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"
#include "tests/common/TestText.h"
#include "tests/support/TempDir.h"
#include "toolkit/DataAccess.h"

using namespace plat;
using pelmora::ExecuteCommand;
using pelmora::OpenQuery;
using ::testing::HasSubstr;

namespace {

class DataAccessOnTheHost : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const kestrum::Settings defaults =
            kestrum::DefaultSettings(kestrum::HostPaths::FromEnvironment());
        codes = kestrum::InputCodes::Load(defaults.pinyinDictionary, defaults.wubiDictionary);
    }

    void SetUp() override {
        kestrum::Settings settings =
            kestrum::DefaultSettings(kestrum::HostPaths::FromEnvironment());
        settings.database = (dir / "kestrum.db").string();
        settings.busyTimeoutMs = 20;
        kestrum::SetUpDatabase({settings.database, settings.busyTimeoutMs}, *codes);
        context = std::make_shared<kestrum::HostContext>(settings, codes);
        server = std::make_unique<kestrum::AutomationServer>(context);
        moduleCtl = CreateOleObject("Kestrum.DataCtl");
    }
    void TearDown() override {
        moduleCtl = OleVariant();
        server.reset();
        context.reset();
    }

    // The relation's name as the module reads it, or "(none)".
    std::string NameOf(const char* code) {
        TClientDataSet ds(nullptr);
        OpenQuery(
            moduleCtl, ds,
            std::string("select relationname from p_qsgx where relationcode = '") + code + "'");
        return ds.RecordCount() == 0 ? "(none)" : U8(ds.Fields(0).AsString());
    }

    static inline std::shared_ptr<const kestrum::InputCodes> codes;
    pelmora::test::TempDir dir{"pelmora-toolkit"};
    std::shared_ptr<kestrum::HostContext> context;
    std::unique_ptr<kestrum::AutomationServer> server;
    OleVariant moduleCtl;
};

TEST_F(DataAccessOnTheHost, CommandIsCommittedAndTheNextQueryReadsIt) {
    TClientDataSet list(nullptr);
    EXPECT_EQ(OpenQuery(moduleCtl, list,
                        "select relationcode, relationname from p_qsgx "
                        "order by relationcode"),
              1);
    ASSERT_GT(list.RecordCount(), 1);
    const std::string code = list.Fields(0).AsString();

    ExecuteCommand(
        GB("update p_qsgx set relationname = '亲属''测试' where relationcode = '" + code + "'"));
    EXPECT_EQ(NameOf(code.c_str()), "亲属'测试");
    ExecuteCommand(
        GB("insert into p_qsgx (relationcode, relationname, spell, fivestrokes) "
           "values ('999', '远亲', 'YQ', 'FU')"));
    EXPECT_EQ(NameOf("999"), "远亲");
}

TEST_F(DataAccessOnTheHost, FailingCommandRaisesTheDatabaseMessageAndWritesNothing) {
    const std::string before = NameOf("999");
    // A wubi code longer than the column allows, as a save without its length check would
    // send it; then a duplicate code.
    EXPECT_THROW(ExecuteCommand("insert into p_qsgx (relationcode, relationname, spell, "
                                "fivestrokes) values ('999', 'x', 'X', 'ABCDEF')"),
                 EOleException);
    EXPECT_EQ(NameOf("999"), before);
    ExecuteCommand("insert into p_qsgx (relationcode, relationname) values ('999', 'a')");
    try {
        ExecuteCommand("insert into p_qsgx (relationcode, relationname) values ('999', 'b')");
        FAIL() << "the duplicate was taken";
    } catch (const EOleException& e) {
        EXPECT_THAT(e.what(), HasSubstr("UNIQUE"));
    }
    EXPECT_EQ(NameOf("999"), "a");
    // Nothing was left open: the next command writes at once.
    ExecuteCommand("update p_qsgx set relationname = 'c' where relationcode = '999'");
    EXPECT_EQ(NameOf("999"), "c");
}

TEST_F(DataAccessOnTheHost, BusyDatabaseFailsTheCommandAtBeginTran) {
    // Another connection holds the write lock: the command's BeginTran fails and the
    // failure reaches the caller; once the lock is gone the same command goes through.
    OleVariant other = CreateOleObject("Kestrum.DataCtl");
    OleCall(other, "BeginTran");
    EXPECT_THROW(ExecuteCommand("delete from p_qsgx where relationcode = '01'"), EOleException);
    OleCall(other, "RollbackTran");
    ExecuteCommand("insert into p_qsgx (relationcode, relationname) values ('998', 'd')");
    EXPECT_EQ(NameOf("998"), "d");
}

TEST_F(DataAccessOnTheHost, FailingQueryKeepsTheDatasetAndAnEmptyResultOpensEmpty) {
    TClientDataSet ds(nullptr);
    OpenQuery(moduleCtl, ds, "select relationcode from p_qsgx where relationcode = '01'");
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_THROW(OpenQuery(moduleCtl, ds, "select nothing from nowhere"), EOleException);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.Fields(0).AsString(), "01");

    EXPECT_EQ(OpenQuery(moduleCtl, ds, "select relationcode from p_qsgx where 1 = 0"), 1);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    // The module-wide object still serves queries after both.
    EXPECT_EQ(NameOf("999"), "(none)");
}

}  // namespace
