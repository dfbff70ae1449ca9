// Kestrum.DataCtl, called as the module calls it (CreateOleObject and late-bound members),
// over a seeded SQLite file and over a database on the PostgreSQL test server. Both backends
// must behave alike for everything the module relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "platform/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"
#include "tests/common/TestText.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/kestrum/automation/DataCtlFixture.h"

namespace kestrum {

// Names the backend in test output.
void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

namespace {

using plat::OleCall;
using plat::Variant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The module's list query, byte for byte.
constexpr const char* kListQuery =
    "Select relationcode ,relationname,spell,fivestrokes From p_qsgx   order by relationcode ";

using Rows = std::vector<std::vector<std::string>>;

// A text without a line break comes back whole, since substr then runs to the end.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The user's first line of a failing call.
template <class F>
std::string FailureSentence(F&& call) {
    // Only automation errors are turned into a sentence; an exception of another type leaves the
    // helper and fails the test. A call that succeeds gives a text no expected sentence equals.
    try {
        call();
    } catch (const plat::EOleError& error) {
        return FirstLine(error.what());
    }
    return "(no failure)";
}

// Expected from both backends: for SQLite's locked database and for PostgreSQL's locked row.
constexpr const char* kBusy = "数据库正忙，或这条记录正被其他用户锁定，请稍后再试。";

// The helpers work through the automation members alone, so each check sees what the module would
// see. They take the DataCtl as an argument because many tests need two, each with its own view of
// open transactions.
class DataCtlConformance : public test::DataCtlOnBackend {
  protected:
    static Variant Open(const Variant& ctl, const std::string& sql) {
        Variant text = Variant::FromUtf8(sql);
        // The statement is passed by reference to a local, which lives until the call has
        // returned.
        return OleCall(ctl, "OpenSql", {Variant::Ref(text)});
    }
    // The rows of a query as the module sees them: loaded into a client dataset, read as
    // text (converted back from GB2312 to UTF-8 here).
    static Rows Query(const Variant& ctl, const std::string& sql) {
        plat::TClientDataSet data(nullptr);
        data.SetData(Open(ctl, sql));
        // The rows are read after CloseSql, so the client dataset must hold them on its own and
        // not through the open query.
        OleCall(ctl, "CloseSql");
        Rows rows;
        for (data.First(); !data.Eof(); data.Next()) {
            rows.emplace_back();
            for (int i = 0; i < data.GetFieldCount(); ++i)
                rows.back().push_back(U8(data.Fields(i).AsString()));
        }
        return rows;
    }

    // The code goes into the statement unescaped, so it must hold no quote. A missing row gives
    // "(none)", which keeps it apart from a row whose name is empty.
    static std::string NameOf(const Variant& ctl, const std::string& code) {
        const Rows rows =
            Query(ctl, "select relationname from p_qsgx where relationcode = '" + code + "'");
        return rows.empty() ? "(none)" : rows[0][0];
    }

    // Counts what this DataCtl sees, its own uncommitted changes included.
    static int Count(const Variant& ctl) {
        return std::stoi(Query(ctl, "select count(*) from p_qsgx")[0][0]);
    }
};

TEST_P(DataCtlConformance, ListQueryGivesEverySeedRowInCodeOrder) {
    const Variant ctl = NewDataCtl();
    plat::TClientDataSet data(nullptr);
    data.SetData(Open(ctl, kListQuery));
    OleCall(ctl, "CloseSql");

    // The columns are checked by position, so both their order and the lower-case names are part
    // of what the module gets.
    ASSERT_EQ(data.GetFieldCount(), 4);
    EXPECT_EQ(data.Fields(0).FieldName(), "relationcode");
    EXPECT_EQ(data.Fields(1).FieldName(), "relationname");
    EXPECT_EQ(data.Fields(2).FieldName(), "spell");
    EXPECT_EQ(data.Fields(3).FieldName(), "fivestrokes");
    EXPECT_EQ(data.Fields(0).DataType(), plat::FieldType::Text);
    ASSERT_EQ(data.RecordCount(), 84);

    std::vector<std::string> codes;
    Rows sample;
    for (data.First(); !data.Eof(); data.Next()) {
        const std::string code = data.Fields(0).AsString();
        codes.push_back(code);
        // Every code is compared below, but the names and input codes only for these four rows.
        if (code == "01" || code == "32" || code == "40" || code == "99") {
            sample.push_back({code, U8(data.Fields(1).AsString()), data.Fields(2).AsString(),
                              data.Fields(3).AsString()});
        }
    }
    // The seed list is itself in code order, so comparing the two lists in sequence checks the
    // sorting and that no row is missing or doubled.
    std::vector<std::string> expected;
    for (const StandardRelation& relation : StandardRelations())
        expected.emplace_back(relation.code);
    EXPECT_EQ(codes, expected);
    // The seeded codes are the first five bytes of the name's pinyin and wubi codes.
    EXPECT_THAT(
        sample,
        ElementsAre(ElementsAre("01", "本人", "BR", "SW"), ElementsAre("32", "长女", "ZN", "TV"),
                    ElementsAre("40", "孙子、孙女或外孙子、外孙女", "SZSNH", "BBBVA"),
                    ElementsAre("99", "非亲属", "FQS", "DUN")));
}

TEST_P(DataCtlConformance, IntegerResultsTravelAsIntegers) {
    const Variant ctl = NewDataCtl();
    plat::TClientDataSet data(nullptr);
    data.SetData(Open(ctl, "select count(*) as n, min(relationcode) as first from p_qsgx"));
    // The type must survive the trip, not only the digits: AsString would give "84" for a text
    // column as well.
    EXPECT_EQ(data.Fields(0).DataType(), plat::FieldType::Integer);
    EXPECT_EQ(data.Fields(0).AsString(), "84");
    EXPECT_EQ(data.Fields(1).AsString(), "01");
}

// A null reads as empty text, yet stays a null: an empty text is not one.
TEST_P(DataCtlConformance, NullsAndEmptyTextsStayApart) {
    const Variant ctl = NewDataCtl();
    plat::TClientDataSet data(nullptr);
    data.SetData(Open(ctl,
                      "select null as a, '' as b, 'x' as c, cast(null as integer) as d, "
                      "relationcode as e from p_qsgx where relationcode = '01'"));
    ASSERT_EQ(data.RecordCount(), 1);
    // Columns a and b both read as empty text, so only IsNull tells them apart. Column d is a null
    // with a declared type, which must behave like the untyped one in a.
    const bool nulls[] = {true, false, false, true, false};
    const char* texts[] = {"", "", "x", "", "01"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.Fields(i).IsNull(), nulls[i]);
        EXPECT_EQ(data.Fields(i).AsString(), texts[i]);
    }
}

TEST_P(DataCtlConformance, CommitPublishesAndRollbackDiscardsForOtherConnections) {
    const Variant writer = NewDataCtl();
    const Variant reader = NewDataCtl();

    OleCall(writer, "BeginTran");
    Exec(writer, "update p_qsgx set relationname = '自己' where relationcode = '01'");
    // The writer sees its own change before the commit, the reader still the old name.
    EXPECT_EQ(NameOf(writer, "01"), "自己");
    EXPECT_EQ(NameOf(reader, "01"), "本人") << "another DataCtl must not see an open transaction";
    OleCall(writer, "CommitTran");
    // The same reader sees the new name without being opened again, so its earlier query must not
    // have left it on an old state of the table.
    EXPECT_EQ(NameOf(reader, "01"), "自己");

    // One insert and one delete together leave the count at 84 even if they were kept, so the two
    // rows are looked up by code as well.
    OleCall(writer, "BeginTran");
    Exec(writer,
         "insert into p_qsgx (relationcode, relationname, spell, fivestrokes) "
         "values ('98', '邻居', 'LJ', 'WN')");
    Exec(writer, "delete from p_qsgx where relationcode = '99'");
    OleCall(writer, "RollbackTran");
    EXPECT_EQ(NameOf(reader, "98"), "(none)");
    EXPECT_EQ(NameOf(reader, "99"), "非亲属");
    EXPECT_EQ(Count(reader), 84);
}

TEST_P(DataCtlConformance, FailedStatementInTransactionIsUndoneByRollback) {
    const Variant ctl = NewDataCtl();
    OleCall(ctl, "BeginTran");
    // This update succeeds, which gives the rollback something to undo besides the failed insert.
    Exec(ctl, "update p_qsgx set spell = 'X' where relationcode = '02'");
    EXPECT_THROW(
        Exec(ctl, "insert into p_qsgx (relationcode, relationname) values ('01', 'again')"),
        plat::EOleException);
    OleCall(ctl, "RollbackTran");
    // Read through a new DataCtl, so the value comes from the database and not from the state of
    // the failed transaction.
    EXPECT_EQ(Query(NewDataCtl(), "select spell from p_qsgx where relationcode = '02'")[0][0],
              "HZ");
}

TEST_P(DataCtlConformance, QuotesSemicolonsAndBackslashesInLiteralsRoundTrip) {
    // The module doubles every quote inside a value; nothing else is escaped.
    const std::string name = "O'Brien; 的 -- /* \\n */ ''";
    const Variant ctl = NewDataCtl();
    OleCall(ctl, "BeginTran");
    // SqlLiteral supplies the outer quotes, so none stand around the name here. The two quotes at
    // the end of the name become four, followed by the closing one.
    Exec(ctl, "insert into p_qsgx (relationcode, relationname, spell, fivestrokes) values ('98', " +
                  SqlLiteral(name) + ", 'OB', 'X')");
    OleCall(ctl, "CommitTran");
    // A second DataCtl reads the name back, which shows that the committed text itself is
    // unchanged.
    EXPECT_EQ(NameOf(NewDataCtl(), "98"), name);
    // The name is now used in a comparison: the row is found only if the literal means exactly the
    // stored text.
    Exec(ctl, "update p_qsgx set relationname = " + SqlLiteral("a'b") +
                  " where relationname = " + SqlLiteral(name));
    EXPECT_EQ(NameOf(ctl, "98"), "a'b");
}

TEST_P(DataCtlConformance, SecondStatementIsRefusedAndNothingRuns) {
    const Variant ctl = NewDataCtl();
    // Each entry begins with a valid update, so a backend that ran statements one by one would
    // change the table. The semicolons inside the string and the comment must not count, the one
    // after them must, and the second statement is refused even when it is not SQL.
    const char* const refused[] = {
        "update p_qsgx set relationname = 'x' where relationcode = '01'; delete from p_qsgx",
        "update p_qsgx set relationname = 'x;' where relationcode = '01';delete from p_qsgx;",
        "update p_qsgx set relationname = 'x' where relationcode = '01' -- ;\n; delete from p_qsgx",
        "update p_qsgx set relationname = 'x' where relationcode = '01'; select 1",
        "update p_qsgx set relationname = 'x' where relationcode = '01'; nonsense",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        try {
            Exec(ctl, sql);
            ADD_FAILURE() << "accepted";
        } catch (const plat::EOleException& error) {
            EXPECT_THAT(error.what(), HasSubstr("one statement per call"));
            EXPECT_EQ(error.Member(), "ExecSql");
        }
    }
    // OpenSql keeps the same rule as ExecSql.
    EXPECT_THROW(Open(ctl, "select 1 as a; select 2 as b"), plat::EOleException);
    // The count shows that no delete ran, the name that the update in front of it did not run
    // either.
    EXPECT_EQ(Count(ctl), 84);
    EXPECT_EQ(NameOf(ctl, "01"), "本人");

    // One statement, whatever semicolons stand in its strings, comments or at its end.
    EXPECT_EQ(
        Query(
            ctl,
            "select relationcode from p_qsgx where relationname = '本人;' or relationcode = '01';")
            [0][0],
        "01");
    EXPECT_EQ(
        Query(ctl,
              "select relationcode /* ; */ from p_qsgx where relationcode = '01' -- ; drop")[0][0],
        "01");
    // A semicolon in a quoted column name belongs to the name, and empty statements after the
    // query do not count as further ones.
    EXPECT_EQ(
        Query(ctl,
              "select relationcode as \"a;b\" from p_qsgx where relationcode = '01' ; ; ")[0][0],
        "01");
}

TEST_P(DataCtlConformance, DatabaseErrorsTellTheUserFirstAndCarryTheDatabasesMessage) {
    const Variant ctl = NewDataCtl();
    const bool sqlite = GetParam() == Backend::Sqlite;
    // The sentence depends on how each backend enforces a rule. TOOLONG has seven characters where
    // five fit: SQLite reports a failed CHECK, which counts as a broken rule, while PostgreSQL
    // reports a value too long for its type and gets the general sentence.
    const struct {
        std::string sql;
        std::string sentence;
        std::string message;
    } cases[] = {
        {"insert into p_qsgx (relationcode, relationname) values ('01', 'x')",
         "数据库的规则拒绝了这项操作。",
         sqlite ? "UNIQUE constraint failed: p_qsgx.relationcode"
                : "duplicate key value violates unique constraint"},
        {"update p_qsgx set spell = 'TOOLONG' where relationcode = '01'",
         sqlite ? "数据库的规则拒绝了这项操作。" : "数据库操作失败。",
         sqlite ? "CHECK constraint failed" : "value too long for type character varying(5)"},
        {"select * from nope", "数据库操作失败。",
         sqlite ? "no such table: nope" : "relation \"nope\" does not exist"},
        {"selec 1", "数据库操作失败。",
         sqlite ? "syntax error" : "syntax error at or near \"selec\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            Exec(ctl, c.sql);
            ADD_FAILURE() << "no error";
        } catch (const plat::EOleException& error) {
            // The user's language first; the statement, with its values, only further down.
            const std::string text = error.what();
            EXPECT_EQ(FirstLine(text), c.sentence);
            // The database's message and the statement must each start on a new line, so that
            // neither can become part of the first line shown to the user.
            EXPECT_THAT(text, HasSubstr("\n数据库的消息：" + std::string()));
            EXPECT_THAT(text, HasSubstr(c.message));
            EXPECT_THAT(text, HasSubstr("\n语句：" + c.sql));
        }
    }
}

TEST_P(DataCtlConformance, TransactionStepsOutOfOrder) {
    const Variant ctl = NewDataCtl();
    EXPECT_THROW(OleCall(ctl, "CommitTran"), plat::EOleException)
        << "a commit without a transaction";
    // The module rolls back after a failed BeginTran too, when there is no transaction, so this
    // must not raise an error of its own.
    EXPECT_NO_THROW(OleCall(ctl, "RollbackTran")) << "nothing to roll back is no failure";
    OleCall(ctl, "BeginTran");
    // Transactions do not nest: the second BeginTran is refused, and the rollback below ends the
    // first.
    EXPECT_THROW(OleCall(ctl, "BeginTran"), plat::EOleException);
    OleCall(ctl, "RollbackTran");
}

TEST_P(DataCtlConformance, OpenSqlOfAStatementWithoutRowsIsRefusedBeforeItRuns) {
    const Variant ctl = NewDataCtl();
    try {
        // The statement is a valid delete, so the refusal must come from its having no result set
        // and not from a syntax error.
        Open(ctl, "delete from p_qsgx");
        ADD_FAILURE() << "accepted";
    } catch (const plat::EOleException& error) {
        EXPECT_THAT(error.what(), HasSubstr("returns no result set"));
    }
    // An error raised after the delete had run would leave fewer than 84 rows here.
    EXPECT_EQ(Count(ctl), 84);
}

TEST_P(DataCtlConformance, ReleasingADataCtlRollsBackItsOpenTransaction) {
    {
        // The only reference ends with this block, and no commit or rollback is called before
        // that.
        const Variant ctl = NewDataCtl();
        OleCall(ctl, "BeginTran");
        Exec(ctl, "delete from p_qsgx");
    }
    EXPECT_EQ(Count(NewDataCtl()), 84);
}

TEST_P(DataCtlConformance, SettingUpAgainLeavesTheTableAsItIs) {
    // One standard row is removed first, so that a setup that filled the table again would show.
    Exec(NewDataCtl(), "delete from p_qsgx where relationcode = '99'");
    const SetupReport again =
        SetUpDatabase({settings_.database, settings_.busyTimeoutMs}, *test::Codes());
    EXPECT_FALSE(again.createdTable);
    EXPECT_FALSE(again.createdFile);
    // 84 less the deleted one: the setup must not bring the row back.
    EXPECT_EQ(again.relations, 83);
}

// These tests run once per backend. The derived fixtures further down have suite names of their
// own, so instantiating them adds only their tests and does not repeat these.
INSTANTIATE_TEST_SUITE_P(Backends, DataCtlConformance,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
                         });

// ---- What only one backend has

class SqliteDataCtl : public DataCtlConformance {};

TEST_P(SqliteDataCtl, BusyDatabaseIsAnErrorAndNothingIsWritten) {
    const Variant holder = NewDataCtl();
    const Variant other = NewDataCtl();
    OleCall(holder, "BeginTran");
    // The holder now has the database's only write lock and keeps it until its commit.
    Exec(holder, "update p_qsgx set relationname = '甲' where relationcode = '01'");

    // A busy database must give both the user's sentence and SQLite's own message; a call that
    // succeeds is a failure of the test.
    const auto expectLocked = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "a busy database reported success";
        } catch (const plat::EOleException& error) {
            EXPECT_EQ(FirstLine(error.what()), kBusy);
            EXPECT_THAT(error.what(), HasSubstr("database is locked"));
        }
    };
    // BeginTran itself must fail: the lock is asked for when the transaction begins, so the module
    // hears of a busy database before it has written anything.
    expectLocked([&] { OleCall(other, "BeginTran"); });
    expectLocked(
        [&] { Exec(other, "update p_qsgx set relationname = '乙' where relationcode = '02'"); });
    // Readers are not blocked by the writer (write-ahead log) and see the last commit.
    EXPECT_EQ(NameOf(other, "01"), "本人");

    OleCall(other, "RollbackTran");  // what the module does after a failed BeginTran
    OleCall(holder, "CommitTran");
    EXPECT_EQ(NameOf(other, "01"), "甲");
    // The seeded name shows that the refused update was not carried out later, once the lock was
    // free.
    EXPECT_EQ(NameOf(other, "02"), "户主");
}

TEST_P(SqliteDataCtl, TheDatabaseIsInWalModeWithDurableCommits) {
    const Variant ctl = NewDataCtl();
    EXPECT_EQ(Query(ctl, "PRAGMA journal_mode")[0][0], "wal");
    // SQLite keeps this setting per connection and not in the file, so it is asked through a
    // DataCtl's own connection.
    EXPECT_EQ(Query(ctl, "PRAGMA synchronous")[0][0], "2");  // FULL
}

TEST_P(SqliteDataCtl, AMissingFileIsAnErrorAndIsNotCreated) {
    Settings elsewhere = settings_;
    elsewhere.database = (dir_ / "typo.db").string();
    // The new settings must be in place before NewDataCtl, which opens the database they name.
    context_->SetSettings(elsewhere);
    try {
        NewDataCtl();
        ADD_FAILURE() << "created";
    } catch (const plat::EOleError& error) {
        EXPECT_EQ(FirstLine(error.what()), "无法打开或连接数据库。");
        // The path stands in the message, so that a mistyped file name can be recognised.
        EXPECT_THAT(error.what(), HasSubstr(elsewhere.database));
    }
    // SQLite can create a missing file on opening, so an error alone would not prove that none was
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "typo.db"));
}

TEST_P(SqliteDataCtl, ADamagedFileIsToldAsSuch) {
    Settings damaged = settings_;
    damaged.database = (dir_ / "damaged.db").string();
    {
        // The inner block closes the stream, so all 8192 bytes are in the file before it is opened
        // as a database. They do not begin with SQLite's header.
        std::ofstream out(damaged.database, std::ios::binary);
        out << std::string(8192, 'x');
    }
    context_->SetSettings(damaged);
    EXPECT_EQ(FailureSentence([] { NewDataCtl(); }), "数据库文件已损坏。");
}

TEST_P(SqliteDataCtl, AStopEndsTheWaitForALockAtOnce) {
    Settings patient = settings_;
    // 600000 milliseconds are ten minutes, far longer than the test should take; both DataCtls are
    // created after this so that they use it.
    patient.busyTimeoutMs = 600000;
    context_->SetSettings(patient);
    const Variant holder = NewDataCtl();
    const Variant waiter = NewDataCtl();
    OleCall(holder, "BeginTran");
    // The pause lets the waiter reach the lock first. If the stop came earlier, the call would be
    // refused with the same sentence, so the result does not hang on the timing.
    std::thread stop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        StopStatements();
    });
    // Without the stop this waits ten minutes for the lock.
    EXPECT_EQ(FailureSentence([&] { OleCall(waiter, "BeginTran"); }),
              "程序正在退出，数据库操作已取消。");
    stop.join();
    // A statement started afterwards is refused as well; a rollback still runs.
    EXPECT_EQ(FailureSentence([&] { Query(waiter, "select 1"); }),
              "程序正在退出，数据库操作已取消。");
    // The holder must be able to give up its lock while statements are stopped.
    EXPECT_NO_THROW(OleCall(holder, "RollbackTran"));
    // The stop is not tied to one DataCtl: without this call the count below and later tests in
    // the same process would be refused.
    ResumeStatements();
    EXPECT_EQ(Count(waiter), 84);
}

// A query run again keeps its prepared statement and takes room for its last result: each
// run still gives the table as it is now, and a run that failed holds nothing.
TEST_P(SqliteDataCtl, AQueryRunAgainGivesTheTableAsItIsNow) {
    const Variant reader = NewDataCtl();
    const Variant writer = NewDataCtl();
    const std::string all = "select * from kept order by x";
    Exec(writer, "create table kept (x integer)");
    Exec(writer, "insert into kept values (1)");
    EXPECT_EQ(Query(reader, all), (Rows{{"1"}}));

    // Many more rows than the room of the last result.
    Exec(writer,
         "insert into kept with recursive n(v) as (select 2 union all select v + 1 from n "
         "where v < 5000) select v from n");
    const Rows grown = Query(reader, all);
    // One row from before and the 4999 values from 2 to 5000.
    ASSERT_EQ(grown.size(), 5000u);
    EXPECT_EQ(grown.back(), (std::vector<std::string>{"5000"}));

    // A column more: the statement is prepared again for the new schema.
    Exec(writer, "delete from kept where x > 1");
    // The row already in the table gets the default, so the same query must now give two columns.
    Exec(writer, "alter table kept add column y text default 'y'");
    EXPECT_EQ(Query(reader, all), (Rows{{"1", "y"}}));

    // A run that fails half way leaves no read open: the writer checkpoints the whole log,
    // which no open read would allow, and the next run gives the rows.
    Exec(writer, "insert into kept values (2, x'00')");
    // The rows come ordered by x, so the good row 1 is read before the blob in row 2 makes the run
    // fail.
    EXPECT_THROW(Query(reader, all), plat::EOleError);
    Exec(writer, "delete from kept where x = 2");
    // The first column of the result is the busy flag: 0 means that the checkpoint was not held up
    // by another connection.
    EXPECT_EQ(Query(writer, "PRAGMA wal_checkpoint(TRUNCATE)")[0][0], "0");
    EXPECT_EQ(Query(reader, all), (Rows{{"1", "y"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteDataCtl, ::testing::Values(Backend::Sqlite),
                         [](const auto&) { return "SQLite"; });

// A suite of its own, so that these tests run on PostgreSQL only.
class PostgresDataCtl : public DataCtlConformance {};

TEST_P(PostgresDataCtl, SessionSpeaksUtf8WithStandardStrings) {
    const Variant ctl = NewDataCtl();
    EXPECT_EQ(Query(ctl, "show client_encoding")[0][0], "UTF8");
    // With this on, a backslash in an ordinary literal is a plain character, which the module's
    // way of doubling nothing but quotes depends on.
    EXPECT_EQ(Query(ctl, "show standard_conforming_strings")[0][0], "on");
}

TEST_P(PostgresDataCtl, FailedTransactionCannotBeCommitted) {
    const Variant ctl = NewDataCtl();
    OleCall(ctl, "BeginTran");
    EXPECT_THROW(Exec(ctl, "insert into p_qsgx (relationcode, relationname) values ('01', 'x')"),
                 plat::EOleException);
    // PostgreSQL answers a commit of a failed transaction with a rollback and no error; CommitTran
    // must report that as a failure, or the module would believe its changes were saved.
    EXPECT_THROW(OleCall(ctl, "CommitTran"), plat::EOleException);
    OleCall(ctl, "RollbackTran");
    EXPECT_EQ(Count(ctl), 84);
}

TEST_P(PostgresDataCtl, CommonFaultsAreToldInTheUsersLanguage) {
    // A row locked by another session: the wait ends after the busy timeout, as on SQLite.
    const Variant holder = NewDataCtl();
    const Variant other = NewDataCtl();
    OleCall(holder, "BeginTran");
    Exec(holder, "update p_qsgx set relationname = '甲' where relationcode = '01'");
    // Unlike on SQLite, a second writer may begin here; it has to wait only when it touches the
    // same row.
    OleCall(other, "BeginTran");
    EXPECT_EQ(FailureSentence([&] {
                  Exec(other, "update p_qsgx set relationname = '乙' where relationcode = '01'");
              }),
              kBusy);
    // Both transactions are ended here, which also matters further down, where every session idle
    // in a transaction is terminated.
    OleCall(other, "RollbackTran");
    OleCall(holder, "RollbackTran");

    // A database that takes no writes.
    const Variant reader = NewDataCtl();
    // The setting holds for this session only, so the other DataCtls can still write.
    Exec(reader, "set default_transaction_read_only = on");
    EXPECT_EQ(FailureSentence([&] { Exec(reader, "delete from p_qsgx"); }),
              "数据库是只读的，不能写入。");

    // The server ends a connection inside a transaction: that transaction is gone.
    const Variant victim = NewDataCtl();
    OleCall(victim, "BeginTran");
    // Only the victim is idle in a transaction by now; the session running this query is active
    // and is not matched. The 5000 lets the server wait up to five seconds for the session to end,
    // so that the next statement meets a closed connection.
    Query(other,
          "select pg_terminate_backend(pid, 5000) from pg_stat_activity where "
          "datname = current_database() and state like 'idle in transaction%'");
    EXPECT_EQ(FailureSentence([&] { Exec(victim, "delete from p_qsgx"); }),
              "与数据库的连接已断开。");
    // The rollback after a lost connection must not fail, since the server has already dropped the
    // transaction.
    OleCall(victim, "RollbackTran");
    EXPECT_EQ(Count(other), 84);

    // A server that cannot be reached.
    Settings nowhere = settings_;
    // A host that is an absolute path means a directory with the server's socket, and the test's
    // own folder has none. The timeout limits a connection attempt to two seconds.
    nowhere.database = "host=" + dir_.Path().string() + " port=1 dbname=none connect_timeout=2";
    context_->SetSettings(nowhere);
    EXPECT_EQ(FailureSentence([] { NewDataCtl(); }), "无法打开或连接数据库。");
}

TEST_P(PostgresDataCtl, SemicolonsInDollarQuotesAndEscapeStringsAreOneStatement) {
    const Variant ctl = NewDataCtl();
    EXPECT_EQ(Query(ctl, "select $tag$a;b$tag$ as t")[0][0], "a;b");
    // The statement sent is E'a\';b': the backslash escapes the quote, so the string goes on and
    // the semicolon is inside it.
    EXPECT_EQ(Query(ctl, "select E'a\\';b' as t")[0][0], "a';b");
    // Here the dollar quote is closed before the semicolon, so a second statement does follow.
    EXPECT_THROW(Query(ctl, "select $$a$$; select 2"), plat::EOleException);
}

// A query whose words show it returns rows goes to the server at once; every other is
// described first. Both ways must give the rows of a query and refuse, before it runs, a
// statement without a result set, whatever its first word.
TEST_P(PostgresDataCtl, QueriesGiveRowsEitherWayAndWhatReturnsNoneNeverRuns) {
    const Variant ctl = NewDataCtl();
    // These queries do not begin with the word select, or begin with it only after a parenthesis,
    // and must give their rows all the same.
    EXPECT_EQ(Query(ctl, "(select 'a') union all (select 'b') order by 1"), (Rows{{"a"}, {"b"}}));
    EXPECT_EQ(Query(ctl, "values ('c')"), (Rows{{"c"}}));
    EXPECT_EQ(Query(ctl, "with c as (select relationcode from p_qsgx) select count(*) from c"),
              (Rows{{"84"}}));
    // A quoted column name that reads into must not make the query look like a select into a new
    // table.
    EXPECT_EQ(Query(ctl, "select 'into' as \"into\""), (Rows{{"into"}}));
    // Each begins with or contains a select yet returns no columns, the bare select included,
    // which PostgreSQL accepts as a statement.
    for (const char* sql :
         {"select * into p_copy from p_qsgx", "with c as (select 1) delete from p_qsgx",
          "create table p_copy as select * from p_qsgx", "select"}) {
        SCOPED_TRACE(sql);
        try {
            Open(ctl, sql);
            ADD_FAILURE() << "accepted";
        } catch (const plat::EOleException& error) {
            EXPECT_THAT(error.what(), HasSubstr("returns no result set"));
        }
    }
    // The full count shows that the delete did not run; the search for p_copy does the same for
    // the two statements that would create it.
    EXPECT_EQ(Count(ctl), 84);
    EXPECT_EQ(Query(ctl, "select count(*) from pg_tables where tablename = 'p_copy'"),
              (Rows{{"0"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, PostgresDataCtl, ::testing::Values(Backend::Postgres),
                         [](const auto&) { return "PostgreSQL"; });

}  // namespace
}  // namespace kestrum
