// Several clerks keeping the dictionary at once, through the host's real objects: two windows
// of one host (each save on a DataCtl of its own) over an SQLite file and over a database on
// the PostgreSQL test server. A relation saved by one is never overwritten unseen by the
// other; a row locked by another session ends as a clear busy error; a server that dropped
// the host's connections does not turn the next save into a failure; and the real
// kestrum-host, asked to stop while a save waits for a lock, cancels it and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "kestrum/database/Database.h"
#include "platform/dataset/DataPacket.h"
#include "platform/ui/TForm.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/ScreenClient.h"

namespace kestrum {
// Names the backend in test output.
void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}
}  // namespace kestrum

namespace proof {
namespace {

using nlohmann::json;

// The seed's relation 11 (夫) and 12 (妻).
constexpr const char* kHusband = "11";
constexpr const char* kWife = "12";

std::vector<Relation> StoredThroughHost(const std::string& database) {
    auto connection = kestrum::OpenDatabase({database, 5000});
    const plat::Variant packet = connection->Query(
        "select relationcode, relationname, spell, fivestrokes from p_qsgx order by relationcode");
    const plat::DataPacket rows(packet.ShareByteArray());
    std::vector<Relation> relations;
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        auto text = [&](size_t field) {
            const plat::DataPacket::Cell cell = rows.At(i, field);
            return cell.tag == plat::DataPacket::Tag::Null ? std::string()
                                                           : std::string(rows.Text(cell));
        };
        relations.push_back({text(0), text(1), text(2), text(3)});
    }
    return relations;
}

// The relation as the window shows it: a fixed-width column hands its values back padded.
Relation Trimmed(Relation r) {
    for (std::string* value : {&r.code, &r.name, &r.spell, &r.five}) {
        value->erase(value->find_last_not_of(' ') + 1);
    }
    return r;
}

// The stored row whose code, without the blanks a fixed-width column pads it with, is code.
Relation StoredRelation(const std::string& database, const std::string& code) {
    for (const Relation& r : StoredThroughHost(database)) {
        if (Trimmed(r).code == code) return r;
    }
    return {};
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class SharedDictionary : public ::testing::TestWithParam<kestrum::Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == kestrum::Backend::Postgres) {
            const std::string admin = kestrum::test::PgAdminConnection();
            if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
            pg_ = std::make_unique<kestrum::test::PgTestDatabase>(admin);
            database_ = pg_->Connection();
        } else {
            database_ = dir_ / "kestrum.db";
        }
        SetUpHostDatabase(HostSettings(database_));
        host_ = std::make_unique<HostRig>(HostSettings(database_, 1000), shown_);
    }
    void TearDown() override {
        for (plat::TForm* window : windows_) host_->Close(window);
        host_.reset();
    }

    WindowUser OpenWindow() {
        windows_.push_back(host_->Open());
        return WindowUser(windows_.back());
    }

    TempDir dir_{"pelmora-shared"};
    std::unique_ptr<kestrum::test::PgTestDatabase> pg_;
    std::string database_;
    std::shared_ptr<RecordingPresentation> shown_ = std::make_shared<RecordingPresentation>();
    std::unique_ptr<HostRig> host_;
    std::vector<plat::TForm*> windows_;
};

TEST_P(SharedDictionary, AChangeSavedByAnotherClerkMeanwhileIsKeptAndTheLaterSaveIsTold) {
    WindowUser a = OpenWindow();
    WindowUser b = OpenWindow();
    const int row = a.FindRow(kHusband);
    ASSERT_GE(row, 0);
    const Relation loaded = StoredRelation(database_, kHusband);

    // Both clerks open the relation; B saves both codes first.
    a.DblClickRow(row);
    b.EnterModification(row, "BBB", "BBB");
    b.PressSave();
    ASSERT_EQ(shown_->hints, std::vector<std::string>{"11  \r\n夫\r\n修改成功！"});

    // A, whose panel still holds the loaded codes, changes only the pinyin code.
    a.EnterModification(row, "AAA", loaded.five);
    a.PressSave();
    EXPECT_TRUE(shown_->errors.empty()) << shown_->errors.front();
    EXPECT_EQ(shown_->hints.size(), 1u);
    EXPECT_EQ(shown_->alerts, std::vector<std::string>{"11  亲属关系已被他人修改，现在保存的是："
                                                       "\r\n夫\r\n拼音码：BBB  五笔码：BBB"});
    EXPECT_EQ(StoredRelation(database_, kHusband), (Relation{"11", "夫", "BBB", "BBB"}));
    // A's window shows the relation as stored now, in the browse mode.
    EXPECT_FALSE(a.Modifying());
    EXPECT_EQ(a.RowCode(a.FocusedRow()), kHusband);
    EXPECT_EQ(a.Fields(), (Relation{"11", "夫", "BBB", "BBB"}));
}

TEST_P(SharedDictionary, TwoClerksSavingDifferentRowsSideBySideNeverConflict) {
    WindowUser a = OpenWindow();
    WindowUser b = OpenWindow();
    a.EnterModification(a.FindRow(kHusband), "FU", "FW");
    b.EnterModification(b.FindRow(kWife), "QI", "QW");
    a.PressSave();
    b.PressSave();
    EXPECT_TRUE(shown_->errors.empty()) << shown_->errors.front();
    EXPECT_TRUE(shown_->alerts.empty()) << shown_->alerts.front();
    EXPECT_EQ(shown_->hints,
              (std::vector<std::string>{"11  \r\n夫\r\n修改成功！", "12  \r\n妻\r\n修改成功！"}));
    EXPECT_EQ(StoredRelation(database_, kHusband), (Relation{"11", "夫", "FU", "FW"}));
    EXPECT_EQ(StoredRelation(database_, kWife), (Relation{"12", "妻", "QI", "QW"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedDictionary,
                         ::testing::Values(kestrum::Backend::Sqlite, kestrum::Backend::Postgres),
                         [](const auto& info) {
                             return info.param == kestrum::Backend::Sqlite ? "SQLite"
                                                                           : "PostgreSQL";
                         });

// ---- A site's own table, its columns of fixed width

class FixedWidthTable : public SharedDictionary {
  protected:
    void SetUp() override {
        SharedDictionary::SetUp();
        if (IsSkipped()) return;
        // As older schemas declare the table; the seeded values are padded to the widths.
        kestrum::OpenDatabase({database_, 5000})
            ->Execute(
                "alter table p_qsgx alter column relationcode type char(6), "
                "alter column relationname type char(40), alter column spell type char(5), "
                "alter column fivestrokes type char(5)");
        ASSERT_EQ(StoredRelation(database_, kHusband).spell.size(), 5u);
    }
};

TEST_P(FixedWidthTable, AModificationAndAnInsertionAreToldAsSavedAndStored) {
    WindowUser a = OpenWindow();
    a.EnterModification(a.FindRow(kHusband), "ZF", "ZW");
    a.PressSave();
    a.EnterInsertion({"98", "新亲", "XQ", "UQ"});
    a.PressSave();
    EXPECT_TRUE(shown_->errors.empty()) << shown_->errors.front();
    EXPECT_TRUE(shown_->alerts.empty()) << shown_->alerts.front();
    EXPECT_EQ(shown_->hints,
              (std::vector<std::string>{"11  \r\n夫\r\n修改成功！", "98  \r\n新亲\r\n保存成功！"}));
    EXPECT_EQ(Trimmed(StoredRelation(database_, kHusband)), (Relation{"11", "夫", "ZF", "ZW"}));
    EXPECT_EQ(Trimmed(StoredRelation(database_, "98")), (Relation{"98", "新亲", "XQ", "UQ"}));
    EXPECT_FALSE(a.Adding());
    ASSERT_GE(a.FocusedRow(), 0);
    EXPECT_EQ(a.RowCode(a.FocusedRow()), "98");

    // The conditional write still finds the row as loaded, padding and all, and saves again.
    a.EnterModification(a.FindRow(kHusband), "FU", "FW");
    a.PressSave();
    EXPECT_EQ(shown_->hints.back(), "11  \r\n夫\r\n修改成功！");
    EXPECT_EQ(Trimmed(StoredRelation(database_, kHusband)), (Relation{"11", "夫", "FU", "FW"}));
}

TEST_P(FixedWidthTable, AChangeSavedByAnotherClerkIsStillCaught) {
    WindowUser a = OpenWindow();
    WindowUser b = OpenWindow();
    const int row = a.FindRow(kHusband);
    a.DblClickRow(row);
    b.EnterModification(row, "BBB", "BBB");
    b.PressSave();
    a.EnterModification(row, "AAA", "AAA");
    a.PressSave();
    EXPECT_TRUE(shown_->errors.empty()) << shown_->errors.front();
    EXPECT_EQ(shown_->hints, std::vector<std::string>{"11  \r\n夫\r\n修改成功！"});
    EXPECT_EQ(shown_->alerts, std::vector<std::string>{"11  亲属关系已被他人修改，现在保存的是："
                                                       "\r\n夫\r\n拼音码：BBB  五笔码：BBB"});
    EXPECT_EQ(Trimmed(StoredRelation(database_, kHusband)), (Relation{"11", "夫", "BBB", "BBB"}));
    EXPECT_EQ(a.Fields(), (Relation{"11", "夫", "BBB", "BBB"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, FixedWidthTable, ::testing::Values(kestrum::Backend::Postgres),
                         [](const auto&) { return "PostgreSQL"; });

// ---- PostgreSQL faults

class PostgresFaults : public SharedDictionary {};

TEST_P(PostgresFaults, ARowLockedByAnotherSessionEndsAsABusyErrorAndTheInputStays) {
    auto other = kestrum::OpenDatabase({database_, 5000});
    other->Begin();
    other->Execute("update p_qsgx set spell = 'LOCK' where relationcode = '11'");

    WindowUser a = OpenWindow();
    const Relation loaded = StoredRelation(database_, kHusband);
    a.EnterModification(a.FindRow(kHusband), "AAA", "BBB");
    // The host's busy timeout is one second: the save gives up waiting for the lock.
    a.PressSave();
    ASSERT_EQ(shown_->errors.size(), 1u);
    EXPECT_EQ(FirstLine(shown_->errors[0]), "数据库正忙，或这条记录正被其他用户锁定，请稍后再试。");
    EXPECT_TRUE(shown_->hints.empty());
    EXPECT_TRUE(a.Modifying());
    EXPECT_EQ(a.Fields().spell, "AAA");

    other->Rollback();
    EXPECT_EQ(StoredRelation(database_, kHusband), loaded);
    // Once the lock is gone, the same save goes through.
    a.PressSave();
    EXPECT_EQ(shown_->hints, std::vector<std::string>{"11  \r\n夫\r\n修改成功！"});
    EXPECT_EQ(StoredRelation(database_, kHusband), (Relation{"11", "夫", "AAA", "BBB"}));
}

TEST_P(PostgresFaults, TheFirstSaveAfterTheServerDroppedTheConnectionsSucceeds) {
    WindowUser a = OpenWindow();
    // What a server restart does to the host's idle connection: the server ends it.
    auto admin = kestrum::OpenDatabase({database_, 5000});
    admin->Query(
        "select pg_terminate_backend(pid, 5000) from pg_stat_activity"
        " where datname = current_database() and pid <> pg_backend_pid()");

    a.EnterModification(a.FindRow(kHusband), "ZF", "ZW");
    a.PressSave();
    EXPECT_TRUE(shown_->errors.empty()) << shown_->errors.front();
    EXPECT_EQ(shown_->hints, std::vector<std::string>{"11  \r\n夫\r\n修改成功！"});
    EXPECT_EQ(StoredRelation(database_, kHusband), (Relation{"11", "夫", "ZF", "ZW"}));
    EXPECT_FALSE(a.Modifying());
}

INSTANTIATE_TEST_SUITE_P(Backends, PostgresFaults, ::testing::Values(kestrum::Backend::Postgres),
                         [](const auto&) { return "PostgreSQL"; });

// ---- The real host under a lock

class LockedHost : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string admin = kestrum::test::PgAdminConnection();
        if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
        pg_ = std::make_unique<kestrum::test::PgTestDatabase>(admin);
        SetUpHostDatabase(HostSettings(pg_->Connection()));
        loaded_ = StoredRelation(pg_->Connection(), kHusband);
        // Another session holds the relation's row.
        other_ = kestrum::OpenDatabase({pg_->Connection(), 5000});
        other_->Begin();
        other_->Execute("update p_qsgx set spell = 'LOCK' where relationcode = '11'");
    }

    // Opens the window, enters the modify mode on relation 11 and types a pinyin code.
    void StartModification(ScreenClient& client) {
        const Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
        ASSERT_EQ(opened.status, 200) << opened.body;
        window_ = ScreenClient::WindowId(opened.Json());
        int row = 0;
        for (const Relation& r : StoredThroughHost(pg_->Connection())) {
            if (r.code == kHusband) break;
            ++row;
        }
        const Reply modify =
            Input(client,
                  {Event("dblclickRow", "Tlst_Relation", {{"row", row}}),
                   Event("edit", "Edt_Spell", {{"text", "AAA"}, {"selStart", 3}, {"selEnd", 3}})});
        ASSERT_EQ(modify.status, 200) << modify.body;
    }
    json Event(const std::string& type, const std::string& control, json fields = json::object()) {
        fields["window"] = window_;
        fields["type"] = type;
        fields["control"] = control;
        return fields;
    }
    // Asked on a connection of its own: the lock holder's transaction would see one cached
    // picture of the server's activity.
    bool SomeoneWaitsForALock() {
        if (!watcher_) watcher_ = kestrum::OpenDatabase({pg_->Connection(), 5000});
        const plat::Variant packet = watcher_->Query(
            "select count(*) from pg_stat_activity where datname = current_database()"
            " and wait_event_type = 'Lock'");
        const plat::DataPacket rows(packet.ShareByteArray());
        return rows.Integer(rows.At(0, 0)) > 0;
    }
    static Reply Input(ScreenClient& client, const std::vector<json>& events) {
        json body = json::object();
        body["events"] = events;
        return client.Post("/api/input", body);
    }

    std::unique_ptr<kestrum::test::PgTestDatabase> pg_;
    std::unique_ptr<kestrum::DbConnection> other_, watcher_;
    Relation loaded_;
    int window_ = 0;
};

TEST_F(LockedHost, ASaveWaitingForALockIsAnsweredWithTheBusyErrorNotRefused) {
    ScreenHost host(KESTRUM_HOST_PATH, pg_->Connection(), {"--busy-timeout-ms", "1000"});
    ScreenClient client(host);
    StartModification(client);
    const Reply saved = Input(client, {Event("click", "But_sav")});
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json box = saved.Json().at("box");
    ASSERT_TRUE(box.is_object()) << saved.body;
    EXPECT_EQ(box.at("kind"), "error");
    EXPECT_EQ(FirstLine(box.at("text").get<std::string>()),
              "数据库正忙，或这条记录正被其他用户锁定，请稍后再试。");
    other_->Rollback();
    // The busy save did not commit, then or later.
    EXPECT_EQ(StoredRelation(pg_->Connection(), kHusband), loaded_);
    EXPECT_EQ(host.Stop(), 0);
}

TEST_F(LockedHost, AHostAskedToStopDuringASaveCancelsItAndEnds) {
    // A lock wait far longer than the stop may take.
    ScreenHost host(KESTRUM_HOST_PATH, pg_->Connection(), {"--busy-timeout-ms", "60000"});
    ScreenClient client(host);
    StartModification(client);
    std::unique_ptr<ScreenClient> saver = client.Another();
    std::thread save([&] { Input(*saver, {Event("click", "But_sav")}); });
    struct Joined {
        std::thread& thread;
        ~Joined() { thread.join(); }
    } joined{save};
    // The save is under way when the lock holder sees another session waiting for it.
    for (int i = 0; i < 500 && !SomeoneWaitsForALock(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(SomeoneWaitsForALock()) << "the save did not reach the locked row";

    const auto asked = std::chrono::steady_clock::now();
    const int status = host.Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    std::cout << "[ stop     ] the host ended " << took.count()
              << " ms after SIGTERM, during a save waiting for a lock" << std::endl;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Well before the lock wait of a minute would have ended by itself.
    EXPECT_LT(took, std::chrono::seconds(10));
    other_->Rollback();
    EXPECT_EQ(StoredRelation(pg_->Connection(), kHusband), loaded_);
}

}  // namespace
}  // namespace proof
