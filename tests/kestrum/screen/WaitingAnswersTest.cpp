// The state requests answered from the last picture while the user-interface thread waits for
// a database server: what such an answer holds, and when the watcher gives it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "kestrum/database/Database.h"
#include "kestrum/screen/transport/WaitingAnswers.h"

namespace kestrum::screen {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(WaitingAnswers, TheAnswerIsTheDrivingTabsPictureWithoutItsNotes) {
    const std::string picture = json{
        {"shelf", {{"note", ""}}},
        {"windows", json::array({{{"id", 1}}})},
        {"notes", json::array({{{"id", 7}, {"text", "修改成功！"}}})},
        {"lastNote", 7},
        {"refusals", json::array({{{"window", 1}}})},
        {"box", nullptr}}.dump();
    const struct {
        const char* what;
        std::string picture, pictureTab, tab;
        int since;
        json expected;
    } cases[] = {
        {"the driving tab, notes it has not seen", picture, "t1", "t1", 3,
         json{{"shelf", {{"note", ""}}},
              {"windows", json::array({{{"id", 1}}})},
              {"notes", json::array()},
              {"lastNote", 3},
              {"box", nullptr},
              {"waiting", true}}},
        {"the driving tab, every note seen", picture, "t1", "t1", 9,
         json{{"shelf", {{"note", ""}}},
              {"windows", json::array({{{"id", 1}}})},
              {"notes", json::array()},
              {"lastNote", 7},
              {"box", nullptr},
              {"waiting", true}}},
        {"another tab", picture, "t1", "t2", 3, json{{"elsewhere", true}}},
        {"before any picture", "", "", "t1", -1, json{{"waiting", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(json::parse(WaitingAnswers::WaitingText(c.picture, c.pictureTab, c.tab, c.since)),
                  c.expected);
    }
}

class Watcher : public ::testing::Test {
  protected:
    // The bodies sent, in order.
    std::vector<std::string> Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::mutex mutex_;
    std::vector<std::string> sent_;
    WaitingAnswers answers_{[this](const Responder&, std::string body) {
                                std::lock_guard lock(mutex_);
                                sent_.push_back(std::move(body));
                            },
                            50ms};
};

TEST_F(Watcher, AnswersHeldRequestsOnlyOnceTheDatabaseWaitHasLastedAMoment) {
    answers_.Remember("t1", R"({"shelf":{},"windows":[],"notes":[],"lastNote":0})");
    // Held while no one waits for a server: the thread answers it itself.
    const uint64_t quick = answers_.Hold(Responder(nullptr), "t1", 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Sent().empty());
    answers_.Release(quick);
    {
        const ServerWait waiting;
        answers_.Hold(Responder(nullptr), "t1", 0);
        answers_.Hold(Responder(nullptr), "t2", 0);
        for (int i = 0; i < 100 && Sent().size() < 2; ++i) std::this_thread::sleep_for(20ms);
    }
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(json::parse(sent[0]).value("waiting", false), true) << sent[0];
    EXPECT_EQ(sent[1], R"({"elsewhere":true})");
    // A request released before the wait has lasted a moment is left to the thread.
    {
        const ServerWait waiting;
        answers_.Release(answers_.Hold(Responder(nullptr), "t1", 0));
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(Sent().size(), 2u);
}

}  // namespace
}  // namespace kestrum::screen
