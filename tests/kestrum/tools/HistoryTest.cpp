// The dictionary's history on SQLite and on the PostgreSQL test server, over a database that
// initdb set up and over a site's own p_qsgx (another column type, an extra column) whose
// history `history --enable` set up: a save through the host's DataCtl, an import and an
// UPDATE by another program each leave a record with the row before and after and who made
// it; undo-import puts an import's rows back exactly, and refuses, writing nothing, when one
// was changed since.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolRuns.h"
#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/ErrorReport.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/HistoryTable.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/modules/ModuleHost.h"
#include "kestrum/system/Process.h"
#include "kestrum/tools/HistoryRecords.h"
#include "platform/automation/OleRegistry.h"
#include "platform/dataset/DataPacket.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "tests/common/TestText.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

enum class Origin { InitDb, SiteTable };

struct Case {
    Backend backend;
    Origin origin;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.backend == Backend::Sqlite ? "SQLite" : "PostgreSQL") +
           (info.param.origin == Origin::InitDb ? "_InitDb" : "_SiteTable");
}

template <class T>
T* FindComponent(plat::TForm* form, const std::string& name) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
        if (form->Components(i)->Name == name) return dynamic_cast<T*>(form->Components(i));
    }
    return nullptr;
}

constexpr const char* kHeader = "relationcode,relationname,spell,fivestrokes\r\n";

class History : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        paths_ = {dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
        if (GetParam().backend == Backend::Postgres) {
            const std::string admin = test::PgAdminConnection();
            if (admin.empty())
                GTEST_SKIP() << "no PostgreSQL test server is running (ctest starts one)";
            pg_ = std::make_unique<test::PgTestDatabase>(admin);
            database_ = pg_->Connection();
        } else {
            database_ = (dir_ / "kestrum.db").string();
        }
        if (GetParam().origin == Origin::InitDb) {
            SetUpDatabase({database_, 5000}, *test::Codes());
        } else {
            // A site's table as an older system made it: fixed-width codes and a column of its
            // own, a few rows, and no history until the keeper enables it.
            auto db = OpenDatabase({database_, 5000}, OpenMode::CreateIfMissing);
            db->Execute(
                "CREATE TABLE p_qsgx (relationcode char(6) NOT NULL PRIMARY KEY, "
                "relationname varchar(40) NOT NULL, spell varchar(5), fivestrokes varchar(5), "
                "remark varchar(20))");
            db->Execute(
                "INSERT INTO p_qsgx (relationcode, relationname, spell, fivestrokes) VALUES "
                "('01', '本人', 'BR', 'SW'), ('02', '户主', 'HZ', 'YY'), "
                "('10', '配偶', NULL, NULL)");
            EXPECT_FALSE(HistoryEnabled(*db));
            const test::Outcome enabled = Tool({"history", "--enable"});
            ASSERT_EQ(enabled.status, 0) << enabled.err;
            EXPECT_THAT(enabled.out, HasSubstr("is enabled"));
        }
    }

    test::Outcome Tool(std::vector<std::string> args) {
        args.insert(args.end(), {"--database", database_});
        return test::RunTool(paths_, args);
    }
    std::unique_ptr<DbConnection> Open() { return OpenDatabase({database_, 5000}); }
    std::vector<std::string> Rows() { return test::RowTexts(ReadRelations(*Open())); }
    std::vector<HistoryRecord> Records(const std::string& condition = {}) {
        return ReadHistory(*Open(), condition);
    }
    std::string File(std::string_view lines) {
        const auto file = dir_ / ("import" + std::to_string(files_++) + ".csv");
        test::WriteFile(file, std::string(kHeader) + std::string(lines));
        return file.string();
    }
    // Imports the lines; the import's number as its report names it.
    int64_t Import(std::string_view lines) {
        const test::Outcome run = Tool({"import", File(lines)});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // (No std::regex: GCC 12 warns inside it under the sanitizers.)
        const std::string marker = "as import ";
        const size_t at = run.out.find(marker);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the import names no number: " << run.out;
            return 0;
        }
        const size_t digits = at + marker.size();
        const std::string number =
            run.out.substr(digits, run.out.find_first_not_of("0123456789", digits) - digits);
        EXPECT_THAT(run.out, HasSubstr("; kestrum-host undo-import " + number + " reverts it."));
        return std::stoll(number);
    }
    // A change by a program that is not the host: on PostgreSQL a connection of its own name,
    // on SQLite a plain connection, which no function of the host's is registered on.
    void OtherProgram(const std::string& sql) {
        if (GetParam().backend == Backend::Postgres) {
            OpenPostgresDatabase(database_ + " application_name=site-script")->Execute(sql);
        } else {
            Open()->Execute(sql);
        }
    }
    // Who the trigger records for this test's changes: the login, or the system user.
    std::string Login() {
        if (GetParam().backend == Backend::Sqlite) return SystemUser();
        const plat::Variant packet = Open()->Query("SELECT CAST(session_user AS text)");
        const plat::DataPacket rows(packet.ShareByteArray());
        return std::string(rows.Text(rows.At(0, 0)));
    }

    test::TempDir dir_;
    HostPaths paths_;
    std::unique_ptr<test::PgTestDatabase> pg_;
    std::string database_;
    int files_ = 0;
};

using Values = std::array<std::optional<std::string>, 4>;

// "20...T...Z": a UTC time as the records give it, a date of digits and dashes, a time of
// digits, colons and a fraction. Read by hand: GCC 12 warns inside std::regex under the
// sanitizers, and GoogleTest's own regular expressions have no brackets on Windows.
bool IsUtcTime(std::string_view text) {
    const size_t t = text.find('T');
    if (text.size() < 5 || text.substr(0, 2) != "20" || t == std::string_view::npos || t < 3 ||
        text.back() != 'Z' || t + 2 >= text.size())
        return false;
    const auto only = [](std::string_view part, std::string_view allowed) {
        return part.find_first_not_of(allowed) == std::string_view::npos;
    };
    return only(text.substr(2, t - 2), "0123456789-") &&
           only(text.substr(t + 1, text.size() - t - 2), "0123456789:.");
}

TEST_P(History, TheWindowAnImportAndAnotherProgramEachLeaveBeforeAfterAndWho) {
    const std::string login = Login();
    Values before10;
    for (const StoredRelation& row : ReadRelations(*Open())) {
        if (row.code == "10") before10 = {row.code, row.name, row.spell, row.fivestrokes};
    }
    // The window's save: the real module's window over the host's automation objects, its
    // first row (01) changed and saved; then a statement of DataCtl's outside a transaction.
    {
        Settings settings = DefaultSettings(paths_);
        settings.database = database_;
        auto presentation = std::make_shared<test::RecordingPresentation>();
        auto context = std::make_shared<HostContext>(settings, test::Codes(), presentation);
        RouteErrorReport(context);
        AutomationServer server(context);
        ModuleHost modules;
        plat::TForm* window = modules.CreateModuleWindow(modules.Load(PELMORA_MODULE_PATH));
        ASSERT_NE(window, nullptr);
        window->Show();
        plat::RunGuarded(window, [&] { FindComponent<plat::TButton>(window, "But_mod")->Click(); });
        FindComponent<plat::TEdit>(window, "Edt_Spell")->SetText(GB("BRW"));
        FindComponent<plat::TEdit>(window, "Edt_Five")->SetText(GB("SWW"));
        plat::RunGuarded(window, [&] { FindComponent<plat::TButton>(window, "But_sav")->Click(); });
        EXPECT_THAT(presentation->items, ::testing::Contains(HasSubstr("修改成功")));
        modules.FreeWindow(window);

        plat::Variant ctl = plat::CreateOleObject("Kestrum.DataCtl");
        const auto exec = [&ctl](const std::string& sql) {
            plat::Variant text = plat::Variant::FromUtf8(sql);
            plat::OleCall(ctl, "ExecSql", {plat::Variant::Ref(text)});
        };
        exec("UPDATE p_qsgx SET spell = 'HZW' WHERE relationcode = '02'");
        // A save that changes nothing records nothing.
        exec("UPDATE p_qsgx SET spell = 'HZW' WHERE relationcode = '02'");
        // A rolled-back save leaves neither its change nor a record.
        plat::OleCall(ctl, "BeginTran", {});
        exec("UPDATE p_qsgx SET relationname = '不存' WHERE relationcode = '01'");
        plat::OleCall(ctl, "RollbackTran", {});
    }
    const int64_t import = Import("10,配偶,POX,SWX\r\n100,测试,CS,IY\r\n");
    OtherProgram("UPDATE p_qsgx SET relationname = '户主人' WHERE relationcode = '02'");
    OtherProgram("DELETE FROM p_qsgx WHERE relationcode = '100'");

    const std::vector<HistoryRecord> records = Records();
    ASSERT_EQ(records.size(), 6u);
    struct Expected {
        std::string operation;
        Values before;
        Values after;
        std::optional<std::string> who;
        std::optional<std::string> program;
        std::optional<int64_t> import;
    };
    const bool sqlite = GetParam().backend == Backend::Sqlite;
    // On SQLite nothing in the database can tell who another program's user is.
    const std::optional<std::string> otherWho =
        sqlite ? std::nullopt : std::optional<std::string>(login);
    const std::optional<std::string> otherProgram =
        sqlite ? std::nullopt : std::optional<std::string>("site-script");
    const std::optional<std::string> none;
    const std::optional<int64_t> noImport;
    const Expected expected[] = {
        {"update",
         {"01", "本人", "BR", "SW"},
         {"01", "本人", "BRW", "SWW"},
         login,
         "kestrum",
         noImport},
        {"update",
         {"02", "户主", "HZ", "YY"},
         {"02", "户主", "HZW", "YY"},
         login,
         "kestrum",
         noImport},
        {"update", before10, {"10", "配偶", "POX", "SWX"}, login, "kestrum import", import},
        {"insert", {}, {"100", "测试", "CS", "IY"}, login, "kestrum import", import},
        {"update",
         {"02", "户主", "HZW", "YY"},
         {"02", "户主人", "HZW", "YY"},
         otherWho,
         otherProgram,
         noImport},
        {"delete", {"100", "测试", "CS", "IY"}, {}, otherWho, otherProgram, noImport},
    };
    // The seed of a new database, and a site's rows before the history was enabled, are the
    // history's start: only the changes above have records.
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const HistoryRecord& r = records[i];
        // The import's rows come in the order the import wrote them: its changes after its
        // additions, or the other way round; compare them as a set of two.
        const Expected* e = &expected[i];
        if (i == 2 || i == 3) {
            e = r.operation == "insert" ? &expected[3] : &expected[2];
        }
        EXPECT_EQ(r.operation, e->operation);
        // A fixed-width code is recorded without its padding.
        EXPECT_EQ(r.before, e->before);
        EXPECT_EQ(r.after, e->after);
        EXPECT_EQ(r.who, e->who);
        EXPECT_EQ(r.program, e->program);
        EXPECT_EQ(r.importId, e->import);
        EXPECT_TRUE(IsUtcTime(r.at)) << r.at;
    }

    // The listing names them as a keeper reads them, one code's alone when asked.
    const test::Outcome listed = Tool({"history", "02"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("changed 02  by " + login + " (kestrum)"));
    EXPECT_THAT(listed.out, HasSubstr("relationname \"户主\" -> \"户主人\""));
    EXPECT_THAT(listed.out, HasSubstr(sqlite ? "by another program (user unknown)"
                                             : "by " + login + " (site-script)"));
    EXPECT_THAT(listed.out, Not(HasSubstr("100")));
    EXPECT_THAT(listed.out, HasSubstr("2 records of the"));
    const test::Outcome json = Tool({"history", "100", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"program\": \"kestrum import\""));
    EXPECT_THAT(json.out, HasSubstr("\"import\": " + std::to_string(import)));
    EXPECT_EQ(Tool({"history", "--since", "2999-01-01"}).out.find("#"), std::string::npos);
    EXPECT_THAT(Tool({"history", "--since", "2000-01-01T00:00Z"}).out,
                HasSubstr("6 records of the"));
    const test::Outcome badTime = Tool({"history", "--since", "yesterday"});
    EXPECT_EQ(badTime.status, 2);
    EXPECT_THAT(badTime.err, HasSubstr("--since yesterday is not a time"));
}

TEST_P(History, UndoImportPutsTheRowsBackExactlyAndIsRecordedAsAnImportOfItsOwn) {
    // A pinyin code that is NULL before the import must come back as NULL, not as ''.
    OtherProgram("UPDATE p_qsgx SET spell = NULL WHERE relationcode = '02'");
    const std::vector<std::string> before = Rows();
    const int64_t import =
        Import("01,本人,BRX,SWX\r\n02,户主,HZ,YY\r\n100,甲'乙,JY,\r\n101,丙,B,G\r\n");
    ASSERT_NE(Rows(), before);

    const test::Outcome undo = Tool({"undo-import", std::to_string(import)});
    ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_THAT(undo.out, HasSubstr("2 rows it added removed, 2 rows it changed restored"));
    EXPECT_EQ(Rows(), before);
    const std::vector<HistoryRecord> undoRecords = Records("undoes = " + std::to_string(import));
    ASSERT_EQ(undoRecords.size(), 4u);
    for (const HistoryRecord& r : undoRecords) {
        EXPECT_EQ(r.program, "kestrum undo-import");
        ASSERT_TRUE(r.importId);
        EXPECT_GT(*r.importId, import);
    }
    // The same import is not undone twice; without a number undo-import takes the last
    // import, which is this one.
    const test::Outcome again = Tool({"undo-import"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.out, HasSubstr("Import " + std::to_string(import) + " was undone already"));
    EXPECT_EQ(Rows(), before);
    // The undo is undone in turn: the import's rows are back.
    ASSERT_EQ(Tool({"undo-import", std::to_string(*undoRecords[0].importId)}).status, 0);
    EXPECT_THAT(Rows(), ::testing::Contains("100|甲'乙|JY|"));
    EXPECT_THAT(Rows(), ::testing::Contains("01|本人|BRX|SWX"));

    const test::Outcome unknown = Tool({"undo-import", "999"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("holds no import 999"));
}

TEST_P(History, UndoImportRefusesRowsChangedSinceAndNamesThem) {
    const int64_t import = Import("01,本人,BRX,SWX\r\n02,户主,HZX,YYX\r\n100,测试,CS,IY\r\n");
    // Changed by another program; changed and changed back; and one row left alone.
    OtherProgram("UPDATE p_qsgx SET spell = 'QQ' WHERE relationcode = '100'");
    OtherProgram("UPDATE p_qsgx SET spell = 'AB' WHERE relationcode = '01'");
    OtherProgram("UPDATE p_qsgx SET spell = 'BRX' WHERE relationcode = '01'");
    const std::vector<std::string> rows = Rows();
    const size_t records = Records().size();

    const test::Outcome undo = Tool({"undo-import", std::to_string(import)});
    EXPECT_EQ(undo.status, 1);
    EXPECT_THAT(undo.out, HasSubstr("2 of the 3 rows it wrote were changed since; nothing was "
                                    "written"));
    EXPECT_THAT(undo.out, HasSubstr("  01: changed at "));
    EXPECT_THAT(undo.out, HasSubstr("  100: changed at "));
    EXPECT_THAT(undo.out, Not(HasSubstr("  02:")));
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Records().size(), records);
}

TEST_P(History, ADisabledHistoryKeepsItsRecordsAndAChangeMadeMeanwhileStopsTheUndo) {
    const int64_t import = Import("01,本人,BRX,SWX\r\n");
    ASSERT_EQ(Tool({"history", "--disable"}).status, 0);
    OtherProgram("UPDATE p_qsgx SET spell = 'UNREC' WHERE relationcode = '01'");
    EXPECT_EQ(Records().size(), 1u);
    const test::Outcome off = Tool({"undo-import"});
    EXPECT_EQ(off.status, 2);
    EXPECT_THAT(off.err, HasSubstr("history of the"));
    EXPECT_THAT(off.err, HasSubstr("is disabled"));
    // An import while it is off names no number to undo.
    const test::Outcome unnumbered = Tool({"import", File("02,户主,HZQ,YYQ\r\n")});
    EXPECT_EQ(unnumbered.status, 0) << unnumbered.err;
    EXPECT_THAT(unnumbered.out, Not(HasSubstr("undo-import")));

    const test::Outcome on = Tool({"history", "--enable"});
    ASSERT_EQ(on.status, 0) << on.err;
    const test::Outcome undo = Tool({"undo-import", std::to_string(import)});
    EXPECT_EQ(undo.status, 1);
    EXPECT_THAT(undo.out, HasSubstr("01: its stored row is not what the import wrote"));
    EXPECT_THAT(Rows(), ::testing::Contains("01|本人|UNREC|SWX"));
}

INSTANTIATE_TEST_SUITE_P(Backends, History,
                         ::testing::Values(Case{Backend::Sqlite, Origin::InitDb},
                                           Case{Backend::Sqlite, Origin::SiteTable},
                                           Case{Backend::Postgres, Origin::InitDb},
                                           Case{Backend::Postgres, Origin::SiteTable}),
                         CaseName);

}  // namespace
}  // namespace kestrum

namespace kestrum {
namespace {

TEST(HistoryCommandLine, ContradictoryOrMalformedArgumentsAreUsageErrors) {
    test::TempDir dir;
    const HostPaths paths{dir / "config", dir / "data", PELMORA_BINARY_DIR "/bin"};
    const std::vector<std::vector<std::string>> cases = {
        {"history", "--enable", "--disable"},
        {"history", "--format", "xml"},
        {"undo-import", "0"},
        {"undo-import", "seven"},
        {"undo-import", "1", "2"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(test::RunTool(paths, args).status, 2);
    }
    // A database without p_qsgx is named, not created.
    const std::string missing = (dir / "none.db").string();
    const test::Outcome run = test::RunTool(paths, {"history", "--database", missing});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A login that may change p_qsgx but does not own it, on the PostgreSQL test server: its
// changes are recorded under its own name though it has no right on the history itself, it
// imports and undoes, and it cannot set the history up or rewrite a record.
TEST(HistoryRights, AClerkWhoDoesNotOwnTheTableIsRecordedAndCannotTamperOrSetUp) {
    const std::string admin = test::PgAdminConnection();
    if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running (ctest starts one)";
    test::TempDir dir;
    const HostPaths paths{dir / "config", dir / "data", PELMORA_BINARY_DIR "/bin"};
    test::PgTestDatabase pg(admin);
    SetUpDatabase({pg.Connection(), 5000}, *test::Codes());
    const std::string clerk = "kestrum_clerk_" + std::to_string(system::ProcessId());
    auto owner = OpenPostgresDatabase(pg.Connection());
    owner->Execute("CREATE ROLE " + clerk + " LOGIN");
    owner->Execute("GRANT SELECT, INSERT, UPDATE, DELETE ON p_qsgx TO " + clerk);
    const std::string asClerk = pg.Connection() + " user=" + clerk;
    {
        const auto tool = [&](std::vector<std::string> args) {
            args.insert(args.end(), {"--database", asClerk});
            return test::RunTool(paths, args);
        };
        auto db = OpenPostgresDatabase(asClerk);
        db->Execute("UPDATE p_qsgx SET spell = 'QQ' WHERE relationcode = '02'");
        const std::vector<HistoryRecord> records = ReadHistory(*db, "");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].who, clerk);
        EXPECT_THROW(db->Execute("UPDATE kestrum_history SET who = 'someone else'"), DatabaseError);
        EXPECT_THROW(db->Execute("DELETE FROM kestrum_history"), DatabaseError);

        const test::Outcome enable = tool({"history", "--enable"});
        EXPECT_EQ(enable.status, 2);
        EXPECT_THAT(enable.err, HasSubstr("the history can only be set up by the owner of "
                                          "p_qsgx, postgres, and this connection's login is " +
                                          clerk));
        EXPECT_TRUE(HistoryEnabled(*db));

        test::WriteFile(dir / "a.csv", std::string(kHeader) + "100,测试,CS,IY\r\n");
        const test::Outcome imported = tool({"import", (dir / "a.csv").string()});
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_THAT(imported.out, HasSubstr("as import 1;"));
        const test::Outcome undone = tool({"undo-import"});
        ASSERT_EQ(undone.status, 0) << undone.err;
        for (const HistoryRecord& r : ReadHistory(*db, "id > 1")) EXPECT_EQ(r.who, clerk);
        EXPECT_EQ(ReadRelations(*db).size(), 84u);
    }
    owner->Execute("DROP OWNED BY " + clerk);
    owner.reset();
    OpenPostgresDatabase(admin)->Execute("DROP ROLE " + clerk);
}

}  // namespace
}  // namespace kestrum
