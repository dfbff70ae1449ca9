// Crash durability: proof_save_driver saves through the host's real objects into an SQLite
// file and records every save whose success message the host showed; it is killed with
// SIGKILL at random moments, 200 times, some during its start-up and most while it saves.
// After every kill the file passes PRAGMA integrity_check, and at the end every recorded save
// is in the database, as recorded or as the driver's next save of that relation left it.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/proof/ProofRig.h"
#include "tests/proof/SavePlan.h"

namespace proof {
namespace {

constexpr int kKills = 200;
constexpr int kCodesPerRun = 100;  // codes 100000 + run * 100 upwards: six digits
constexpr int kFirstCode = 100000;

TEST(CrashDurability, EverySaveShownAsDoneSurvivesAKillAtAnyMoment) {
    TempDir dir("pelmora-crash");
    const std::string db = dir / "kestrum.db";
    SetUpHostDatabase(HostSettings(db));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::cout << "[ crash    ] random seed " << seed << std::endl;
    std::uniform_int_distribution<int> startupDelayUs(0, 60000);
    std::uniform_int_distribution<int> savingDelayUs(0, 80000);

    // The last recorded state of each code: 1 inserted, 2 modified.
    std::map<int, int> recorded;
    int killedWhileStarting = 0, killedWhileSaving = 0, finishedFirst = 0, records = 0;
    for (int run = 0; run < kKills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string record = dir / ("record-" + std::to_string(run));
        const int firstCode = kFirstCode + run * kCodesPerRun;
        ChildProcess driver({PROOF_DRIVER_PATH, db, record, std::to_string(firstCode),
                             std::to_string(kCodesPerRun - 1)});
        if (run % 5 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(startupDelayUs(random)));
            ++killedWhileStarting;
        } else {
            std::string line;
            ASSERT_TRUE(driver.ReadLine(line, 60000)) << "the driver did not start";
            ASSERT_EQ(line, "ready");
            std::this_thread::sleep_for(std::chrono::microseconds(savingDelayUs(random)));
            ++killedWhileSaving;
        }
        driver.Kill(SIGKILL);
        const int status = driver.Wait();
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "the driver failed";
            ++finishedFirst;
        }

        ASSERT_EQ(IntegrityCheck(db), "ok");
        for (const Outcome& o : ReadRecord(record)) {
            ASSERT_TRUE(o.status == "ok" || o.status == "written")
                << "the driver recorded " << o.status << " " << o.kind << " "
                << Describe(o.relation) << " " << o.message;
            const int code = std::stoi(o.relation.code);
            const Relation expected =
                o.kind == "insert" ? InsertedRelation(code) : ModifiedRelation(code);
            ASSERT_EQ(Describe(o.relation), Describe(expected));
            recorded[code] = std::max(recorded[code], o.kind == "insert" ? 1 : 2);
            ++records;
        }
    }

    std::map<std::string, Relation> stored;
    for (const Relation& r : StoredRelations(db)) stored[r.code] = r;
    for (const auto& [code, state] : recorded) {
        SCOPED_TRACE("relation " + SixDigits(code));
        const auto it = stored.find(SixDigits(code));
        ASSERT_NE(it, stored.end()) << "a recorded save is lost";
        // A modification may have committed just before the kill, unrecorded.
        if (state == 2 || it->second != InsertedRelation(code)) {
            EXPECT_EQ(Describe(it->second), Describe(ModifiedRelation(code)));
        }
    }
    // Nothing but the driver's own values was ever stored under its codes.
    for (const auto& [code, r] : stored) {
        const int number = std::stoi(code);
        if (number < kFirstCode) continue;
        EXPECT_TRUE(r == InsertedRelation(number) || r == ModifiedRelation(number)) << Describe(r);
    }
    std::cout << "[ crash    ] " << kKills << " kills (" << killedWhileStarting
              << " while starting, " << killedWhileSaving << " while saving, " << finishedFirst
              << " finished first); " << records << " recorded saves, all present; "
              << stored.size() << " relations stored" << std::endl;
}

}  // namespace
}  // namespace proof
