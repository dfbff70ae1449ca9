// The tools as a separate kestrum-host process beside a screen on the same SQLite file: an
// import racing the relation window's saves loses neither, a backup taken during a burst of
// saves is a consistent, sound copy, and a long import shows its progress on a terminal only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace kestrum
