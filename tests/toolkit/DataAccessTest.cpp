// Queries and commands through the host's DataCtl, against a recording DataCtl registered
// under the host's ProgID: the order of the calls, which object they reach, and what a
// failure leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"
#include "platform/dataset/DataPacket.h"
#include "tests/common/TestText.h"
#include "tests/support/RecordingDataCtl.h"
#include "toolkit/DataAccess.h"

using namespace plat;
using pelmora::ExecuteCommand;
using pelmora::OpenQuery;
using pelmora::test::RecordingDataCtl;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Drives ExecuteCommand and OpenQuery against scripted objects and checks the log of calls they
// leave. SetUp registers a factory that gives every object it makes the fixture's one script,
// which supplies the packet for a query, names the calls that fail and gathers the log, where "#2"
// marks the second object made. RelationPacket builds those packets, and an empty row list still
// yields one with both fields. Tests change the script between calls, so its state when a call is
// made decides the outcome.
Variant RelationPacket(const std::vector<std::pair<const char*, const char*>>& rows) {
    DataPacketWriter writer({{"relationcode", FieldType::Text}, {"relationname", FieldType::Text}});
    for (const auto& [code, name] : rows) {
        writer.AddText(code);
        writer.AddText(name);
    }
    return writer.Finish();
}

class DataAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterOleClass("Kestrum.DataCtl",
                         [this] { return DispatchPtr(new RecordingDataCtl(script)); });
        script.packet = RelationPacket({{"01", "父亲"}, {"02", "母亲"}});
    }
    // The factory holds this fixture's address, so it must be unregistered before the fixture is
    // destroyed. After the test that unregisters the class itself, this is the second call for the
    // same ProgID.
    void TearDown() override { UnregisterOleClass("Kestrum.DataCtl"); }

    // Raises what ExecuteCommand raised, after checking that its DataCtl was already gone
    // when the failure arrived.
    void ExecuteExpectingFailure(const std::string& sql) {
        try {
            ExecuteCommand(sql);
        } catch (...) {
            // The handler runs once ExecuteCommand's locals are unwound, so the release must
            // already be the last entry. A failed assertion here returns from the helper and
            // swallows the exception; the caller then reports that nothing was raised.
            ASSERT_FALSE(script.log.empty());
            EXPECT_THAT(script.log.back(), HasSubstr("released"));
            // Rethrows the same exception object, so a caller can still catch it by its own type
            // and read its members.
            throw;
        }
    }

    // Shared by every object the factory makes, so the log outlives the objects and can be read
    // after their release.
    RecordingDataCtl::Script script;
    TClientDataSet dataSet{nullptr};
};

TEST_F(DataAccess, CommandRunsItsTransactionOnAnObjectOfItsOwnAndReleasesIt) {
    ExecuteCommand(GB("update p_qsgx set relationname = '父亲' where relationcode = '01'"));
    EXPECT_THAT(
        script.log,
        ElementsAre("#1 BeginTran",
                    "#1 ExecSql update p_qsgx set relationname = '父亲' where relationcode = '01'",
                    "#1 CommitTran", "#1 released"));
}

TEST_F(DataAccess, FailedStepIsRolledBackOnceAndReachesTheCaller) {
    // Even a failing BeginTran is followed by one RollbackTran, and the steps after the failing
    // one are missing from the log.
    struct {
        const char* failing;
        std::vector<std::string> log;
    } const cases[] = {
        {"BeginTran", {"#1 BeginTran", "#1 RollbackTran", "#1 released"}},
        {"ExecSql", {"#1 BeginTran", "#1 ExecSql delete", "#1 RollbackTran", "#1 released"}},
        {"CommitTran",
         {"#1 BeginTran", "#1 ExecSql delete", "#1 CommitTran", "#1 RollbackTran", "#1 released"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("failing ") + c.failing);
        script.log.clear();
        // Restarts the numbering so that each case's object is "#1" again, as the expected logs
        // have it.
        script.created = 0;
        script.failing = {c.failing};
        try {
            ExecuteExpectingFailure("delete");
            // Does not leave the test, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << "the failure did not reach the caller";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.what(), std::string(c.failing) + " failed: disk full");
            EXPECT_EQ(e.Member(), c.failing);
        }
        EXPECT_EQ(script.log, c.log);
    }
}

TEST_F(DataAccess, FailedRollbackRaisesBothMessages) {
    script.failing = {"ExecSql", "RollbackTran"};
    try {
        ExecuteExpectingFailure("delete");
        FAIL() << "no error reached the caller";
    } catch (const EOleError& e) {
        // The rollback's failure must not hide the one that caused it, so one exception carries
        // both texts.
        EXPECT_THAT(e.what(), HasSubstr("ExecSql failed: disk full"));
        EXPECT_THAT(e.what(), HasSubstr("RollbackTran failed: disk full"));
    }
    EXPECT_THAT(script.log,
                ElementsAre("#1 BeginTran", "#1 ExecSql delete", "#1 RollbackTran", "#1 released"));
}

TEST_F(DataAccess, UnregisteredDataCtlRaisesBeforeAnyTransactionCall) {
    UnregisterOleClass("Kestrum.DataCtl");
    // Called directly because ExecuteExpectingFailure demands a log that is not empty, while here
    // no object is ever made.
    EXPECT_THROW(ExecuteCommand("delete"), EOleError);
    EXPECT_TRUE(script.log.empty());
}

TEST_F(DataAccess, ModuleWideObjectSeesOnlyQueriesAndEachCommandItsOwnObject) {
    // Takes number 1 and stays alive throughout, so the two commands get 2 and 3 and the second
    // query must show up under "#1" again.
    OleVariant moduleCtl = CreateOleObject("Kestrum.DataCtl");
    EXPECT_EQ(OpenQuery(moduleCtl, dataSet, "select 1"), 1);
    ExecuteCommand("update a");
    ExecuteCommand("update b");
    EXPECT_EQ(OpenQuery(moduleCtl, dataSet, "select 2"), 1);
    EXPECT_THAT(script.log,
                ElementsAre("#1 OpenSql select 1", "#1 CloseSql",  //
                            "#2 BeginTran", "#2 ExecSql update a", "#2 CommitTran", "#2 released",
                            "#3 BeginTran", "#3 ExecSql update b", "#3 CommitTran", "#3 released",
                            "#1 OpenSql select 2", "#1 CloseSql"));
    // The query kept no reference: the caller's is the last one.
    moduleCtl = OleVariant();
    EXPECT_EQ(script.log.back(), "#1 released");
}

TEST_F(DataAccess, QueryLoadsTheRowsAndASecondQueryReplacesThem) {
    OleVariant ctl = CreateOleObject("Kestrum.DataCtl");
    OpenQuery(ctl, dataSet, GB("select * from p_qsgx where relationname like '%亲'"));
    EXPECT_EQ(script.log.front(), "#1 OpenSql select * from p_qsgx where relationname like '%亲'");
    ASSERT_EQ(dataSet.RecordCount(), 2);
    EXPECT_EQ(dataSet.RecNo(), 0);
    EXPECT_EQ(U8(dataSet.Fields(1).AsString()), "父亲");

    // Leaves the first row, so that the RecNo of 0 below shows the reload going back to the start.
    dataSet.Next();
    script.packet = RelationPacket({{"09", "兄弟"}});
    OpenQuery(ctl, dataSet, "select");
    ASSERT_EQ(dataSet.RecordCount(), 1);
    EXPECT_EQ(dataSet.RecNo(), 0);
    EXPECT_EQ(dataSet.Fields(0).AsString(), "09");

    script.packet = RelationPacket({});
    // The result is 1 here too, with no rows, so it is not a record count.
    EXPECT_EQ(OpenQuery(ctl, dataSet, "select"), 1);
    EXPECT_TRUE(dataSet.Active());
    EXPECT_EQ(dataSet.RecordCount(), 0);
    EXPECT_EQ(dataSet.GetFieldCount(), 2);
}

TEST_F(DataAccess, FailedQueryOrLoadKeepsTheRowsAndSkipsCloseSql) {
    OleVariant ctl = CreateOleObject("Kestrum.DataCtl");
    OpenQuery(ctl, dataSet, "select");
    // Stands on row 1 so that a failure which reset the position would be noticed, not just one
    // that lost the rows.
    dataSet.Next();
    script.log.clear();

    script.failing = {"OpenSql"};
    EXPECT_THROW(OpenQuery(ctl, dataSet, "select"), EOleException);
    script.failing.clear();
    // OpenSql now succeeds and it is the loading that fails, which covers the second way to miss
    // CloseSql.
    script.packet = Variant::FromUtf8("not a packet");
    EXPECT_THROW(OpenQuery(ctl, dataSet, "select"), EDataPacketError);

    EXPECT_THAT(script.log, ElementsAre("#1 OpenSql select", "#1 OpenSql select"));
    EXPECT_EQ(dataSet.RecordCount(), 2);
    EXPECT_EQ(dataSet.RecNo(), 1);
    EXPECT_EQ(U8(dataSet.Fields(1).AsString()), "母亲");
    ctl = OleVariant();
    // Had either failure left a reference behind, dropping the caller's would not log the release.
    EXPECT_EQ(script.log.back(), "#1 released");
}

TEST_F(DataAccess, QueryThroughSomethingThatIsNoObjectRaises) {
    EXPECT_THROW(OpenQuery(OleVariant(), dataSet, "select"), EOleError);
    EXPECT_FALSE(dataSet.Active());
}

}  // namespace
