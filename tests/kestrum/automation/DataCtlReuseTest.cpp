// A released Kestrum.DataCtl leaves its connection to the next one: the next user must find
// it as a newly opened connection would be, on SQLite and on the PostgreSQL test server, and a
// connection that no longer leads where a new one would is not handed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/IdleConnections.h"
#include "kestrum/database/RelationTable.h"
#include "platform/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"
#include "tests/kestrum/ProgramRun.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/kestrum/automation/DataCtlFixture.h"

namespace kestrum {
namespace {

using plat::OleCall;
using plat::Variant;

// Follows a connection from one user to the next, first directly through the idle store, then
// through DataCtl objects created and released in turn. Most checks depend on when an object is
// released: a temporary gives its connection back at the end of its statement, while one held in a
// variable keeps it in use. Where a test has two databases, or a row deleted, the row count tells
// the states apart: 84 relations after set-up, 83 once code 99 is gone.
class DataCtlReuse : public test::DataCtlOnBackend {
  protected:
    // The first value of a query's first row, as text.
    static std::string Value(const Variant& ctl, const std::string& sql) {
        Variant text = Variant::FromUtf8(sql);
        // OpenSql answers with a data packet that a client data set unpacks. A result without rows
        // gives "(none)", so the first field is not read when there is no row to read it from.
        plat::TClientDataSet data(nullptr);
        data.SetData(OleCall(ctl, "OpenSql", {Variant::Ref(text)}));
        return data.RecordCount() == 0 ? "(none)" : data.Fields(0).AsString();
    }

    static std::string Count(const Variant& ctl) {
        return Value(ctl, "select count(*) from p_qsgx");
    }
};

TEST_P(DataCtlReuse, AConnectionGivenBackIsTakenAgainWithItsTransactionRolledBack) {
    IdleConnections idle;
    std::unique_ptr<DbConnection> first = idle.Take(Database());
    // Kept for comparing addresses only; ownership moves into the store with Give, which leaves
    // first empty.
    DbConnection* const kept = first.get();
    first->Begin();
    // Left uncommitted on purpose: the delete takes a write lock that stays until the transaction
    // ends, so the checks below pass only if handing the connection over rolls it back.
    first->Execute("delete from p_qsgx");
    idle.Give(std::move(first), Database());

    std::unique_ptr<DbConnection> again = idle.Take(Database());
    EXPECT_EQ(again.get(), kept);
    EXPECT_FALSE(again->InTransaction());
    // Taken, it is no longer kept: a second user gets a connection of its own.
    const std::unique_ptr<DbConnection> other = idle.Take(Database());
    EXPECT_NE(other.get(), kept);
    EXPECT_NO_THROW(other->Begin()) << "the rollback released the write lock";
    other->Rollback();
}

// What a statement may change in its connection's session, and how the next DataCtl tells
// that it has a session as new.
struct SessionChange {
    const char* name;
    Backend backend;
    const char* change;
    // Either reads the setting back or runs a statement that the leftover state would make fail,
    // such as creating the same temporary table again.
    std::function<void(const Variant& next)> check;
};

TEST_P(DataCtlReuse, WhatAUserChangedInTheSessionDoesNotReachTheNextUser) {
    const SessionChange changes[] = {
        {"foreign keys off", Backend::Sqlite, "PRAGMA foreign_keys = OFF",
         [](const Variant& next) { EXPECT_EQ(Value(next, "PRAGMA foreign_keys"), "1"); }},
        {"read only", Backend::Sqlite, "PRAGMA query_only = ON",
         [](const Variant& next) {
             // With query_only still on, SQLite would refuse this delete and the call would throw.
             EXPECT_NO_THROW(Exec(next, "delete from p_qsgx where relationcode = '99'"));
         }},
        {"temporary table", Backend::Sqlite, "create temp table kept (x)",
         [](const Variant& next) { EXPECT_NO_THROW(Exec(next, "create temp table kept (x)")); }},
        {"attached database", Backend::Sqlite, "attach database ':memory:' as other",
         [](const Variant& next) {
             // SQLite refuses a second attachment under a name already in use, so this succeeds
             // only where the first one is gone.
             EXPECT_NO_THROW(Exec(next, "attach database ':memory:' as other"));
         }},
        {"read only", Backend::Postgres, "set default_transaction_read_only = on",
         [](const Variant& next) {
             // The changed default makes each later transaction of that session read-only, so a
             // delete in it would be refused.
             EXPECT_NO_THROW(Exec(next, "delete from p_qsgx where relationcode = '99'"));
         }},
        {"lock timeout", Backend::Postgres, "set lock_timeout = 0",
         [](const Variant& next) { EXPECT_EQ(Value(next, "show lock_timeout"), "20ms"); }},
        {"temporary table", Backend::Postgres, "create temp table kept (x int)",
         [](const Variant& next) {
             EXPECT_NO_THROW(Exec(next, "create temp table kept (x int)"));
         }},
        {"prepared statement", Backend::Postgres, "prepare kept as select 1",
         [](const Variant& next) { EXPECT_NO_THROW(Exec(next, "prepare kept as select 1")); }},
    };
    // The table holds the cases of both backends, and each run takes those of its own.
    for (const SessionChange& c : changes) {
        if (c.backend != GetParam()) continue;
        SCOPED_TRACE(c.name);
        // The temporary object is released at the end of this statement, so its changed connection
        // is back before the next object asks for one.
        Exec(NewDataCtl(), c.change);
        c.check(NewDataCtl());
    }
}

// A separate class so that these tests can be instantiated for SQLite alone: they replace, remove
// or switch database files.
class SqliteDataCtlReuse : public DataCtlReuse {};

TEST_P(SqliteDataCtlReuse, AFileReplacedOrRemovedAtThePathIsOpenedAnew) {
    if (!test::RenameOverOpenFiles())
        GTEST_SKIP() << "Windows renames no file over a database a connection holds open, so "
                        "a restore cannot replace it while the host runs";
    EXPECT_EQ(Count(NewDataCtl()), "84");  // its connection is kept now

    // Another database moved over the path, as a restore from a backup does.
    const std::string other = (dir_ / "restored.db").string();
    // The replacement gets the same 84 rows and then loses one, so the count shows which file
    // answered.
    SetUpDatabase({other, settings_.busyTimeoutMs}, *test::Codes());
    OpenDatabase({other, settings_.busyTimeoutMs})
        ->Execute("delete from p_qsgx where relationcode = '99'");
    // A connection already open goes on reading the old file after the rename, so reusing it would
    // still count 84.
    std::filesystem::rename(other, settings_.database);
    EXPECT_EQ(Count(NewDataCtl()), "83");

    // An open connection can still read a file whose name has been removed, so the kept one has to
    // be rejected by looking at the path.
    std::filesystem::remove(settings_.database);
    try {
        NewDataCtl();
        ADD_FAILURE() << "a removed database was used";
    } catch (const plat::EOleError& error) {
        // Compares the first line of the message only; without a line break, find gives npos and
        // substr keeps the whole text.
        EXPECT_EQ(std::string(error.what()).substr(0, std::string(error.what()).find('\n')),
                  "无法打开或连接数据库。");
    }
    // SQLite can create a missing file when it opens one; the failed attempt must not leave an
    // empty database at the path.
    EXPECT_FALSE(std::filesystem::exists(settings_.database));
}

TEST_P(SqliteDataCtlReuse, ANewDatabaseInTheSettingsIsReachedAtOnce) {
    EXPECT_EQ(Count(NewDataCtl()), "84");
    Settings elsewhere = settings_;
    elsewhere.database = (dir_ / "elsewhere.db").string();
    SetUpDatabase({elsewhere.database, elsewhere.busyTimeoutMs}, *test::Codes());
    OpenDatabase({elsewhere.database, elsewhere.busyTimeoutMs})
        ->Execute("delete from p_qsgx where relationcode = '99'");
    // The old file is still in place with its 84 rows and its kept connection still works, so only
    // the changed settings can lead the next object to the 83 rows.
    context_->SetSettings(elsewhere);
    EXPECT_EQ(Count(NewDataCtl()), "83");
}

class PostgresDataCtlReuse : public DataCtlReuse {};

TEST_P(PostgresDataCtlReuse, AConnectionTheServerEndedWhileIdleIsOpenedAnew) {
    // Held to the end of the test, so its connection stays in use and the count on the next line
    // needs a second one.
    const Variant killer = NewDataCtl();
    EXPECT_EQ(Count(NewDataCtl()), "84");  // its connection is kept now, idle
    // Given a timeout, pg_terminate_backend waits up to 5000 ms for the session to end, so the
    // idle connection is dead before the next object is created. The conditions spare this session
    // and those of other databases.
    Value(killer,
          "select count(pg_terminate_backend(pid, 5000)) from pg_stat_activity where "
          "datname = current_database() and pid <> pg_backend_pid()");
    const Variant next = NewDataCtl();
    // Runs a whole transaction on the new connection. The killer's own session then counts 83,
    // which it can see only because the delete was committed.
    OleCall(next, "BeginTran");
    Exec(next, "delete from p_qsgx where relationcode = '99'");
    OleCall(next, "CommitTran");
    EXPECT_EQ(Count(killer), "83");
}

// GoogleTest puts this into the test's name, where only letters, digits and underscores are
// allowed.
const auto kBackendName = [](const auto& info) {
    return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
};

// An instantiation covers the tests of the class it names and not those of derived classes, so
// each of the three has its own.
INSTANTIATE_TEST_SUITE_P(Backends, DataCtlReuse,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), kBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SqliteDataCtlReuse, ::testing::Values(Backend::Sqlite),
                         kBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PostgresDataCtlReuse, ::testing::Values(Backend::Postgres),
                         kBackendName);

}  // namespace
}  // namespace kestrum
