// Concurrency: eight users at once, each a proof_save_driver process making 500 saves through
// the host's real objects into one database: an SQLite file (with a short busy timeout, so
// that some saves meet a busy database) and a PostgreSQL database on the test server. Every
// save is either in the database or was reported as failed; none is lost silently, and a
// failed save wrote nothing (the driver presses save again after a failure).
#include <sys/wait.h>

#include <iostream>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "kestrum/database/Database.h"
#include "platform/dataset/DataPacket.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/SavePlan.h"

namespace proof {
namespace {

constexpr int kProcesses = 8;
constexpr int kSavesEach = 500;

std::vector<Relation> StoredThroughHost(const std::string& database) {
    auto connection = kestrum::OpenDatabase({database, 5000});
    const plat::Variant packet = connection->Query(
        "select relationcode, relationname, spell, fivestrokes from p_qsgx order by relationcode");
    const plat::DataPacket rows(packet.ShareByteArray());
    std::vector<Relation> relations;
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        auto text = [&](size_t field) { return std::string(rows.Text(rows.At(i, field))); };
        relations.push_back({text(0), text(1), text(2), text(3)});
    }
    return relations;
}

// Runs the eight drivers together and checks every outcome against the stored rows.
void SaveConcurrently(const std::string& database, int busyMs, const char* label) {
    TempDir dir("pelmora-concurrency");
    std::vector<std::unique_ptr<ChildProcess>> drivers;
    std::vector<std::string> records;
    for (int p = 0; p < kProcesses; ++p) {
        records.push_back(dir / ("record-" + std::to_string(p)));
        drivers.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            PROOF_DRIVER_PATH, database, records.back(), std::to_string((p + 1) * 10000),
            std::to_string(kSavesEach), std::to_string(busyMs), "--wait"}));
    }
    // All open their windows first, then all start saving at once.
    for (auto& driver : drivers) {
        std::string line;
        ASSERT_TRUE(driver->ReadLine(line, 60000));
        ASSERT_EQ(line, "ready");
    }
    for (auto& driver : drivers) driver->WriteLine("go");
    for (size_t p = 0; p < drivers.size(); ++p) {
        const int status = drivers[p]->Wait();
        const std::vector<Outcome> outcomes = ReadRecord(records[p]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "driver " << p << " failed after "
            << (outcomes.empty() ? std::string("no save")
                                 : outcomes.back().status + " " + outcomes.back().kind + " " +
                                       Describe(outcomes.back().relation));
    }

    std::map<std::string, Relation> stored;
    for (const Relation& r : StoredThroughHost(database)) stored[r.code] = r;
    // What each code must hold: the values of its last save that the host showed as done.
    std::map<std::string, Relation> saved;
    int ok = 0, failed = 0;
    std::map<std::string, int> failures;
    for (int p = 0; p < kProcesses; ++p) {
        SCOPED_TRACE("driver " + std::to_string(p));
        const std::vector<Outcome> outcomes = ReadRecord(records[static_cast<size_t>(p)]);
        ASSERT_EQ(outcomes.size(), static_cast<size_t>(kSavesEach));
        for (const Outcome& o : outcomes) {
            SCOPED_TRACE(o.status + " " + o.kind + " " + Describe(o.relation));
            ASSERT_TRUE(o.status == "ok" || o.status == "written" || o.status == "failed")
                << "a save was lost silently";
            if (o.status == "failed") {
                ++failed;
                ++failures[o.message.substr(0, o.message.find(" 数据库的消息"))];
                continue;
            }
            ++ok;
            const int code = std::stoi(o.relation.code);
            ASSERT_EQ(Describe(o.relation), Describe(o.kind == "insert" ? InsertedRelation(code)
                                                                        : ModifiedRelation(code)));
            saved[o.relation.code] = o.relation;
        }
    }
    for (const auto& [code, relation] : saved) {
        const auto it = stored.find(code);
        ASSERT_NE(it, stored.end()) << "a saved relation is missing: " << Describe(relation);
        EXPECT_EQ(Describe(it->second), Describe(relation));
    }
    // Nothing else is stored under the drivers' codes: a failed save wrote nothing.
    for (const auto& [code, relation] : stored) {
        if (std::stoi(code) < 10000) continue;
        EXPECT_TRUE(saved.count(code)) << Describe(relation);
    }
    std::cout << "[ saves    ] " << label << ": " << kProcesses << " x " << kSavesEach << " saves, "
              << ok << " stored, " << failed << " reported failed";
    for (const auto& [message, count] : failures) std::cout << "; " << count << " x " << message;
    std::cout << std::endl;
}

TEST(Concurrency, EightUsersSavingIntoOneSqliteFile) {
    TempDir dir("pelmora-concurrency-db");
    const std::string db = dir / "kestrum.db";
    SetUpHostDatabase(HostSettings(db));
    // Short enough that a writer sometimes gives up waiting for another's lock.
    SaveConcurrently(db, 20, "SQLite");
    EXPECT_EQ(IntegrityCheck(db), "ok");
}

TEST(Concurrency, EightUsersSavingIntoOnePostgresDatabase) {
    const std::string admin = kestrum::test::PgAdminConnection();
    if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
    kestrum::test::PgTestDatabase database(admin);
    SetUpHostDatabase(HostSettings(database.Connection()));
    SaveConcurrently(database.Connection(), 5000, "PostgreSQL");
}

}  // namespace
}  // namespace proof
