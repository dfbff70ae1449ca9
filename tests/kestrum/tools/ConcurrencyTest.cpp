// The tools as a separate kestrum-host process beside a screen on the same SQLite file: an
// import racing the relation window's saves loses neither, a backup taken during a burst of
// saves is a consistent, sound copy, and a long import shows its progress on a terminal only.
// On both backends, imports racing saves of the very row they rewrite overwrite no save unseen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "ToolRuns.h"
#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/ErrorReport.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/modules/ModuleHost.h"
#include "platform/dataset/DataPacket.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "platform/ui/TForm.h"
#include "tests/common/TestText.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kHeader = "relationcode,relationname,spell,fivestrokes\r\n";

// A file of new relations, codes from `first` on.
std::string NewRelations(int first, int count) {
    std::string csv = kHeader;
    for (int i = 0; i < count; ++i)
        csv += std::to_string(first + i) + ",外孙" + std::to_string(i) + ",WS,QB\r\n";
    return csv;
}

std::optional<std::string> StoredSpell(const std::string& db, const std::string& code) {
    for (const StoredRelation& r : ReadRelations(*OpenDatabase({db, 5000}))) {
        if (r.code == code) return r.spell;
    }
    return std::nullopt;
}

template <class T>
T* Find(plat::TForm* form, const std::string& name) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
        if (form->Components(i)->Name == name) return dynamic_cast<T*>(form->Components(i));
    }
    return nullptr;
}

class ToolsBesideAScreen : public ::testing::Test {
  protected:
    ToolsBesideAScreen() { SetUpDatabase({db_, 5000}, *test::Codes()); }

    test::TempDir dir_;
    std::string db_ = (dir_ / "kestrum.db").string();
};

TEST_F(ToolsBesideAScreen, AnImportRacingTheWindowsSavesLosesNeither) {
    const HostPaths paths{dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
    Settings settings = DefaultSettings(paths);
    settings.database = db_;
    auto presentation = std::make_shared<test::RecordingPresentation>();
    auto context = std::make_shared<HostContext>(settings, test::Codes(), presentation);
    RouteErrorReport(context);
    AutomationServer server(context);
    ModuleHost modules;
    plat::TForm* window = modules.CreateModuleWindow(modules.Load(PELMORA_MODULE_PATH));
    ASSERT_NE(window, nullptr);
    window->Show();
    auto* list = Find<plat::TdxTreeList>(window, "Tlst_Relation");
    auto* modify = Find<plat::TButton>(window, "But_mod");
    auto* save = Find<plat::TButton>(window, "But_sav");
    auto* spell = Find<plat::TEdit>(window, "Edt_Spell");
    // Saves the pinyin code of relation 22 as a user does: its row, 修改, the code, 保存.
    const auto saveSpell = [&](const std::string& code) {
        for (int i = 0; i < list->Count(); ++i) {
            if (U8(list->Items(i)->GetString(0)) == "22") list->Items(i)->SetFocused(true);
        }
        plat::RunGuarded(window, [&] { modify->Click(); });
        spell->SetText(code);
        plat::RunGuarded(window, [&] { save->Click(); });
    };

    // The file rewrites 23 and adds many codes; 22 belongs to the window.
    std::string csv = NewRelations(100000, 20000);
    csv += "23,次子,QQ,UB\r\n";
    test::WriteFile(dir_ / "import.csv", csv);
    test::HostProcess import(dir_.Path(),
                             {"import", (dir_ / "import.csv").string(), "--database", db_});
    int saves = 0;
    int savesWhileImporting = 0;
    for (; saves < 400 && (import.Running() || saves < 3); ++saves) {
        const bool importing = import.Running();
        const std::string code = "S" + std::to_string(saves % 10000);
        saveSpell(code);
        ASSERT_EQ(StoredSpell(db_, "22"), code) << "save " << saves << " was lost";
        savesWhileImporting += importing;
    }
    const test::Outcome run = import.Wait();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(": 20000 added, 1 changed, 0 unchanged, 0 refused."));
    EXPECT_GT(savesWhileImporting, 0) << "the import ended before the first save";
    RecordProperty("saves", saves);
    RecordProperty("savesWhileImporting", savesWhileImporting);
    for (const std::string& item : presentation->items) EXPECT_THAT(item, StartsWith("hint: "));

    const std::vector<StoredRelation> rows = ReadRelations(*OpenDatabase({db_, 5000}));
    EXPECT_EQ(rows.size(), 84u + 20000u);
    EXPECT_EQ(StoredSpell(db_, "22"), "S" + std::to_string((saves - 1) % 10000));
    EXPECT_EQ(StoredSpell(db_, "23"), "QQ");
    EXPECT_EQ(StoredSpell(db_, "119999"), "WS");
    modules.FreeWindow(window);
}

TEST_F(ToolsBesideAScreen, ABackupDuringABurstOfSavesIsAConsistentSoundCopy) {
    // Saves as DataCtl makes them (one transaction each), codes 300000, 300001 ... in order,
    // so a consistent copy holds exactly the first n of them.
    std::atomic<int> saved{0};
    // Stopped and joined when the test ends, also when an assertion ends it early.
    std::jthread saver([&](std::stop_token stop) {
        auto db = OpenDatabase({db_, 5000});
        while (!stop.stop_requested()) {
            db->Begin();
            db->ExecuteBound("INSERT INTO p_qsgx VALUES ($1, '外孙', 'WS', 'QB')",
                             std::vector<std::string>{std::to_string(300000 + saved)});
            db->Commit();
            ++saved;
        }
    });
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        while (saved < 50 * (turn + 1)) std::this_thread::yield();
        const std::string copy = (dir_ / ("copy" + std::to_string(turn) + ".db")).string();
        const int before = saved;
        const test::Outcome run =
            test::HostProcess(dir_.Path(), {"backup", copy, "--database", db_}).Wait();
        const int after = saved;
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("integrity check ok."));

        auto backup = OpenDatabase({copy, 5000});
        const plat::Variant check = backup->Query("PRAGMA integrity_check");
        const plat::DataPacket result(check.ShareByteArray());
        ASSERT_EQ(result.RowCount(), 1u);
        EXPECT_EQ(result.Text(result.At(0, 0)), "ok");
        std::vector<std::string> codes;
        for (const StoredRelation& row : ReadRelations(*backup)) {
            if (row.code.size() == 6) codes.push_back(row.code);
        }
        const int copied = static_cast<int>(codes.size());
        EXPECT_GE(copied, before);
        EXPECT_LE(copied, after + 1);
        // No gap: the copy is the database as it was at one commit.
        for (int k = 0; k < copied; ++k) ASSERT_EQ(codes[k], std::to_string(300000 + k));
    }
    saver.request_stop();
    saver.join();
    EXPECT_GE(saved, 150);
}

TEST_F(ToolsBesideAScreen, BackupRefusesTheDatabaseItselfAndPostgreSql) {
    test::Outcome run = test::HostProcess(dir_.Path(), {"backup", db_, "--database", db_}).Wait();
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("would overwrite the database it copies"));
    EXPECT_EQ(ReadRelations(*OpenDatabase({db_, 5000})).size(), 84u);

    run = test::HostProcess(dir_.Path(), {"backup", (dir_ / "x.db").string(), "--database",
                                          "host=/nowhere dbname=k password=Sekrit-77"})
              .Wait();
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("pg_dump"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Sekrit-77")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.db"));
}

TEST_F(ToolsBesideAScreen, ALongImportShowsItsProgressOnATerminalOnly) {
    test::WriteFile(dir_ / "long.csv", NewRelations(400000, 6000));
    test::WriteFile(dir_ / "more.csv", NewRelations(500000, 6000));
    if (!test::TerminalsAvailable())
        GTEST_SKIP() << "Windows gives a program no terminal a test can read: its console is "
                        "the user's window";
    // On a terminal: the program's standard streams on a pseudo-terminal.
    const test::Outcome onTerminal =
        test::RunOnTerminal({"import", (dir_ / "long.csv").string(), "--database", db_});
    const std::string& terminal = onTerminal.out;
    ASSERT_NE(onTerminal.status, -1);
    EXPECT_EQ(onTerminal.status, 0) << terminal;
    EXPECT_THAT(terminal, HasSubstr("\rimport: writing ["));
    EXPECT_THAT(terminal, HasSubstr("] 100% 6000/6000"));
    EXPECT_THAT(terminal, HasSubstr("6000 added"));

    // Into a file: no bar.
    const test::Outcome run =
        test::HostProcess(dir_.Path(), {"import", (dir_ / "more.csv").string(), "--database", db_})
            .Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// ---- Imports among clerks, on both backends

class ImportAmongClerks : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            const std::string admin = test::PgAdminConnection();
            if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
            pg_ = std::make_unique<test::PgTestDatabase>(admin);
            database_ = pg_->Connection();
        } else {
            database_ = (dir_ / "kestrum.db").string();
        }
        SetUpDatabase({database_, 5000}, *test::Codes());
    }

    test::TempDir dir_;
    std::unique_ptr<test::PgTestDatabase> pg_;
    std::string database_;
};

// Relation 11 passes between two states, its pinyin code "=A" or "=B" and a wubi code of the
// save's own. Each import's file holds 11 with its pinyin code guarded as the stored "=A"
// ('=A, which must be the stored value exactly) and a wubi code of its own, and many new
// relations, so that its reading and its writing lie far apart. An import that sees "=A"
// stored writes 11 as "=A" and its own code; one that sees "=B" refuses the file and writes
// nothing. A saver on a connection of its own reads 11 under the write lock before each save:
// it must find the row as it saved it last, or as an import that read that save wrote it. An
// import that compared an older row than it overwrote would leave "=A" and its code where the
// saver had saved "=B".
TEST_P(ImportAmongClerks, ImportsRacingSavesOfTheRowTheyRewriteOverwriteNoSaveUnseen) {
    const bool postgres = GetParam() == Backend::Postgres;
    constexpr int kImports = 4;
    for (int i = 0; i < kImports; ++i) {
        std::string csv = NewRelations(100000 + i * 20000, 20000);
        csv += "11,夫,'=A,IMP" + std::to_string(i) + "\r\n";
        test::WriteFile(dir_ / ("import" + std::to_string(i) + ".csv"), csv);
    }
    std::atomic<bool> importing{true};
    std::vector<std::string> faults;
    int saves = 0;
    std::thread saver([&] {
        try {
            auto connection = OpenDatabase({database_, 60000});
            std::string spell = "?", five = "?";  // as saved last
            for (int i = 0; importing; ++i, ++saves) {
                connection->Begin();
                // PostgreSQL: the table lock every writer takes, which an import's lock holds
                // off, and the row's own lock, so that the row read is the row written over.
                if (postgres) connection->Execute("LOCK TABLE p_qsgx IN ROW EXCLUSIVE MODE");
                const plat::DataPacket row(
                    connection
                        ->Query(
                            std::string(
                                "select spell, fivestrokes from p_qsgx where relationcode = '11'") +
                            (postgres ? " for update" : ""))
                        .ShareByteArray());
                const std::string nowSpell(row.Text(row.At(0, 0)));
                const std::string nowFive(row.Text(row.At(0, 1)));
                const bool asSaved = nowSpell == spell && nowFive == five;
                const bool importedOverItsRead =
                    spell == "=A" && nowSpell == "=A" && nowFive.starts_with("IMP");
                if (i > 0 && !asSaved && !importedOverItsRead) {
                    faults.push_back("saved " + spell + " " + five + ", found " + nowSpell + " " +
                                     nowFive);
                }
                spell = nowSpell == "=A" ? "=B" : "=A";
                five = "S" + std::to_string(i % 10000);
                const std::string values[] = {spell, five};
                connection->ExecuteBound(
                    "update p_qsgx set spell = $1, fivestrokes = $2 where relationcode = '11'",
                    values);
                connection->Commit();
            }
        } catch (const std::exception& error) {
            faults.push_back(std::string("the saver failed: ") + error.what());
        }
    });
    struct Joined {
        std::thread& thread;
        std::atomic<bool>& importing;
        ~Joined() {
            importing = false;
            if (thread.joinable()) thread.join();
        }
    } joined{saver, importing};

    int written = 0, refused = 0;
    for (int i = 0; i < kImports; ++i) {
        const test::Outcome run =
            test::HostProcess(dir_.Path(),
                              {"import", (dir_ / ("import" + std::to_string(i) + ".csv")).string(),
                               "--database", database_, "--busy-timeout-ms", "60000"})
                .Wait();
        SCOPED_TRACE(run.out + run.err);
        if (run.status == 0) {
            ++written;
            EXPECT_THAT(run.out, HasSubstr(": 20000 added, 1 changed, 0 unchanged, 0 refused."));
        } else {
            ASSERT_EQ(run.status, 1);
            ++refused;
            EXPECT_THAT(run.out, HasSubstr("but the stored value is \"=B\""));
            EXPECT_THAT(run.out, HasSubstr("nothing was written"));
        }
    }
    importing = false;
    saver.join();
    RecordProperty("saves", saves);
    RecordProperty("written", written);
    RecordProperty("refused", refused);
    std::cout << "[ clerks   ] " << saves << " saves beside " << written
              << " imports that wrote and " << refused << " that refused" << std::endl;
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GT(saves, kImports) << "the saves ran beside the imports";
    // What the imports wrote is there: the rows of those that wrote, none of those that refused.
    const size_t rows = ReadRelations(*OpenDatabase({database_, 5000})).size();
    EXPECT_EQ(rows, 84u + 20000u * written);
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportAmongClerks,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace kestrum
