// Fault injection: one scripted session of a user (start-up, browsing, a modification and its
// save, an insertion through the add handler and its save) runs against the host's real
// objects over a real SQLite file, once without faults and then once for every call the
// session makes, with that call failing: before it reaches the real object, and again after
// the real object completed it (the answer lost, as when a commit took place but the
// connection broke before it said so). Whatever fails, nothing crashes, the failure reaches
// the application's error report, no success is shown for a write that did not commit, a
// committed write is never left looking failed, and a save that failed keeps the user's typed
// values and leaves the database as it was.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "platform/ui/TApplication.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TEdit.h"
#include "tests/proof/ProofRig.h"

namespace proof {
namespace {

// The modified row (seed code 12, 妻) and the inserted relation.
constexpr int kModifiedRow = 4;
const Relation kInserted{"888001", "表舅母", "BJMU", "GHXV"};

struct Session {
    FaultPlan plan;
    std::shared_ptr<RecordingPresentation> shown = std::make_shared<RecordingPresentation>();
    std::vector<std::string> violations;
    std::vector<Relation> stored;  // the database afterwards
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool Holds(const std::vector<Relation>& rows, const Relation& wanted) {
    for (const Relation& row : rows) {
        if (row == wanted) return true;
    }
    return false;
}

// Presses save and checks what a save promises whatever failed before or during it.
void CheckedSave(WindowUser& user, Session& s, const std::string& db, const std::string& what) {
    auto violate = [&](const std::string& text) { s.violations.push_back(what + ": " + text); };
    const Relation typed = user.Fields();
    const bool adding = user.Adding();
    const bool modifying = user.Modifying();
    const std::vector<Relation> before = StoredRelations(db);
    const size_t logAt = s.plan.log.size();
    const size_t hints = s.shown->hints.size();
    const size_t errors = s.shown->errors.size();
    const bool firedBefore = s.plan.Fired();

    user.PressSave();

    const bool committed = s.plan.Completed(logAt, "Kestrum.DataCtl.CommitTran");
    const bool failedHere = !firedBefore && s.plan.Fired();
    const std::vector<Relation> after = StoredRelations(db);
    if (s.shown->hints.size() > hints && !committed) {
        violate("a success was shown for a write that did not commit: " + s.shown->hints.back());
    }
    if (!committed && after != before) violate("a save that did not commit changed the database");
    if (committed) {
        const Relation saved{Trimmed(typed.code), Trimmed(typed.name), Trimmed(typed.spell),
                             Trimmed(typed.five)};
        if (!Holds(after, saved))
            violate("the committed values are not stored: " + Describe(saved));
        // The user learns that it is stored: the success message, or the error that says the
        // change was written (when the check after it failed), or the message box itself
        // failed.
        bool toldWritten = s.shown->hints.size() > hints;
        for (size_t i = errors; i < s.shown->errors.size(); ++i) {
            toldWritten |= s.shown->errors[i].find("已写入数据库") != std::string::npos;
        }
        for (size_t i = logAt; i < s.plan.log.size(); ++i) {
            toldWritten |= s.plan.log[i].starts_with("Kestrum.FuncStorage.ShowHint") &&
                           s.plan.log[i].ends_with(" !");
        }
        if (!toldWritten) violate("a committed write was not reported as stored");
        if (user.Adding() || user.Modifying()) {
            violate("a committed write left the window inviting the same save again");
        }
    }
    if (failedHere && !committed) {
        if (user.Fields() != typed) {
            violate("the typed values were lost: " + Describe(typed) + " became " +
                    Describe(user.Fields()));
        }
        if (user.Adding() != adding || user.Modifying() != modifying) {
            violate("the editing mode changed after a failed save");
        }
    }
}

Session RunSession(const std::string& templateDb, const std::string& db, long failAt,
                   bool answerLost = false) {
    CopyDatabase(templateDb, db);
    Session s;
    s.plan.failAt = failAt;
    s.plan.answerLost = answerLost;
    try {
        HostRig host(HostSettings(db), s.shown, &s.plan);
        plat::TForm* window = host.Open();
        WindowUser user(window);

        user.Paint();
        user.Key(plat::VK_DOWN);
        user.Key(plat::VK_DOWN);
        user.Paint();
        user.Key(plat::VK_F1);
        user.ClickRow(kModifiedRow);
        user.Paint();

        user.EnterModification(kModifiedRow, "QIZI", "VGH");
        CheckedSave(user, s, db, "modification");
        user.Paint();

        user.EnterInsertion(kInserted);
        CheckedSave(user, s, db, "insertion");
        user.Paint();

        host.Close(window);
    } catch (const std::exception& error) {
        s.violations.push_back(std::string("an exception left the session: ") + error.what());
    }
    if (!plat::Application->Forms().empty()) s.violations.push_back("a window was left behind");
    s.stored = StoredRelations(db);
    return s;
}

class FaultInjection : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("pelmora-faults");
        templateDb_ = *dir_ / "template.db";
        SetUpHostDatabase(HostSettings(templateDb_));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    std::string Db() const { return *dir_ / "session.db"; }

    static TempDir* dir_;
    static std::string templateDb_;
};

TempDir* FaultInjection::dir_ = nullptr;
std::string FaultInjection::templateDb_;

TEST_F(FaultInjection, TheSessionWithoutFaultsSavesBothRelations) {
    const Session s = RunSession(templateDb_, Db(), 0);
    EXPECT_TRUE(s.violations.empty()) << s.violations.front();
    EXPECT_TRUE(s.shown->errors.empty()) << s.shown->errors.front();
    EXPECT_EQ(
        (std::vector<std::string>{"12  \r\n妻\r\n修改成功！", "888001  \r\n表舅母\r\n保存成功！"}),
        s.shown->hints);
    EXPECT_TRUE(Holds(s.stored, {"12", "妻", "QIZI", "VGH"}));
    EXPECT_TRUE(Holds(s.stored, kInserted));
    EXPECT_EQ(s.stored.size(), 85u);
    EXPECT_EQ(s.shown->help.size(), 1u);
    EXPECT_GT(s.plan.calls, 50);
}

// Runs the session once for every call, that call failing as the plan says.
void FailEveryCall(const std::string& templateDb, const std::string& db, bool answerLost) {
    const long calls = RunSession(templateDb, db, 0).plan.calls;
    std::map<std::string, int> failedCalls;
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("call " + std::to_string(k) +
                     (answerLost ? " losing its answer" : " failing"));
        const Session s = RunSession(templateDb, db, k, answerLost);
        ASSERT_TRUE(s.plan.Fired()) << "the session made fewer calls this time";
        std::string failed;
        for (const std::string& entry : s.plan.log) {
            if (entry.ends_with(" ok !")) {
                failed = entry.substr(0, entry.size() - 5);
            } else if (entry.ends_with(" !")) {
                failed = entry.substr(0, entry.size() - 2);
            }
        }
        ++failedCalls[failed];
        SCOPED_TRACE(failed);
        for (const std::string& violation : s.violations) ADD_FAILURE() << violation;
        int reported = 0;
        for (const std::string& error : s.shown->errors) {
            reported += error.find(FaultPlan::Marker(k)) != std::string::npos;
        }
        // A commit that took place is the one failure the user need not hear of: the saved
        // row is read back and the save reported as done.
        const int expected = answerLost && failed == "Kestrum.DataCtl.CommitTran" ? 0 : 1;
        EXPECT_EQ(reported, expected) << "the failure did not reach the error report as it should";
    }
    std::cout << "[ faults   ] " << calls << " sessions, one call each "
              << (answerLost ? "losing its answer:" : "failing:");
    for (const auto& [call, count] : failedCalls) std::cout << " " << call << " x" << count << ";";
    std::cout << std::endl;
}

TEST_F(FaultInjection, EveryCallFailingOnceIsReportedAndLosesNothing) {
    FailEveryCall(templateDb_, Db(), false);
}

TEST_F(FaultInjection, EveryCallWhoseAnswerIsLostIsReportedOrFoundOutAndLosesNothing) {
    FailEveryCall(templateDb_, Db(), true);
}

}  // namespace
}  // namespace proof
