// A PostgreSQL server that stops answering: its processes stopped with SIGSTOP (and always
// resumed), as a hung server or a dead network looks to the host. A save started in the real
// host's window ends at the busy timeout and the grace with the "no answer" message while the
// screen goes on answering state requests, the row is as it was or as saved once the server
// is back, and the next save succeeds; a new connection and a statement of an open one end at
// their deadline too. The server is one of the test's own, so that stopping it stalls no other
// test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "kestrum/database/Database.h"
#include "platform/dataset/DataPacket.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/ScreenClient.h"

namespace proof {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kBusyMs = 500;
constexpr int kGraceMs = 1500;
// What a statement or a connection may take, and the generous bound the tests allow it.
constexpr milliseconds kPatience{kBusyMs + kGraceMs};
constexpr milliseconds kBound = 3 * kPatience;

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

// The processes of a PostgreSQL server, stopped from construction until Resume or the end of
// the object, however the test ends.
class StoppedServer {
  public:
    explicit StoppedServer(const std::filesystem::path& data) {
        const pid_t postmaster = std::stoi(ReadAll(data / "postmaster.pid"));
        pids_.push_back(postmaster);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // /proc/PID/stat: pid (command) state ppid ...
            const std::string stat = ReadAll(entry.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
            if (ppid == postmaster) pids_.push_back(std::stoi(name));
        }
        for (pid_t pid : pids_) kill(pid, SIGSTOP);
    }
    ~StoppedServer() { Resume(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    void Resume() {
        for (pid_t pid : pids_) kill(pid, SIGCONT);
        pids_.clear();
    }

  private:
    std::vector<pid_t> pids_;
};

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class ServerStop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kScript)) GTEST_SKIP() << kScript << " is missing";
        const std::string start =
            std::string(kScript) + " start " + state_.Path().string() + " >/dev/null";
        ASSERT_EQ(std::system(start.c_str()), 0) << "the test's PostgreSQL server did not start";
        started_ = true;
        connection_ = ReadAll(state_.Path() / "connection");
        data_ = std::filesystem::path(ReadAll(state_.Path() / "folder")) / "data";
        SetUpHostDatabase(HostSettings(connection_));
    }
    void TearDown() override {
        if (!started_) return;
        const std::string stop = std::string(kScript) + " stop " + state_.Path().string();
        EXPECT_EQ(std::system(stop.c_str()), 0);
    }

    std::string Spell(const std::string& code) {
        auto database = kestrum::OpenDatabase({connection_, 5000});
        const plat::Variant packet =
            database->Query("select spell from p_qsgx where relationcode = '" + code + "'");
        const plat::DataPacket rows(packet.ShareByteArray());
        return rows.RowCount() == 1 ? std::string(rows.Text(rows.At(0, 0))) : "(no row)";
    }

    static constexpr const char* kScript = PELMORA_SOURCE_DIR "/scripts/pg-test-server";
    TempDir state_{"kestrum-stopped-pg"};
    bool started_ = false;
    std::string connection_;
    std::filesystem::path data_;
};

json Event(int window, const std::string& type, const std::string& control,
           json fields = json::object()) {
    fields["window"] = window;
    fields["type"] = type;
    fields["control"] = control;
    return fields;
}

// Input to the window; since: the last note seen (-1: no notes are told).
Reply Input(ScreenClient& client, const std::vector<json>& events, int since = -1) {
    return client.Post("/api/input", json{{"events", events}, {"since", since}});
}

// Opens the window and starts modifying relation 11 (夫, the list's fourth row) with the
// pinyin code AAA typed; the window's id, or 0 when it did not open.
int OpenAndModify(ScreenClient& client) {
    const Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
    EXPECT_EQ(opened.status, 200) << opened.body;
    if (opened.status != 200) return 0;
    const int window = ScreenClient::WindowId(opened.Json());
    const Reply modifying = Input(
        client,
        {Event(window, "dblclickRow", "Tlst_Relation", {{"row", 3}}),
         Event(window, "edit", "Edt_Spell", {{"text", "AAA"}, {"selStart", 3}, {"selEnd", 3}})});
    EXPECT_EQ(modifying.status, 200) << modifying.body;
    return modifying.status == 200 ? window : 0;
}

TEST_F(ServerStop, ASaveEndsAtItsDeadlineWhileTheScreenAnswersAndTheNextSaveSucceeds) {
    ScreenHost host(
        KESTRUM_HOST_PATH, connection_,
        {"--busy-timeout-ms", std::to_string(kBusyMs), "--grace-ms", std::to_string(kGraceMs)});
    ScreenClient client(host);
    const std::string before = Spell("11");
    const int window = OpenAndModify(client);
    ASSERT_NE(window, 0);

    std::unique_ptr<ScreenClient> saver = client.Another();
    std::unique_ptr<ScreenClient> secondTab = client.Another();
    Reply saved;
    milliseconds saveTook{0}, slowestState{0};
    int states = 0, waitingStates = 0;
    {
        StoppedServer stopped(data_);
        const Clock::time_point start = Clock::now();
        std::atomic<bool> done{false};
        std::thread save([&] {
            saved = Input(*saver, {Event(window, "click", "But_sav")});
            saveTook = Since(start);
            done = true;
        });
        struct Joined {
            std::thread& thread;
            ~Joined() { thread.join(); }
        } joined{save};
        // Another client asks for the state as a page does, over and over.
        while (!done && Since(start) < 2 * kBound) {
            const Clock::time_point asked = Clock::now();
            const Reply state = secondTab->Get("/api/state?since=-1");
            slowestState = std::max(slowestState, Since(asked));
            ASSERT_EQ(state.status, 200) << state.body;
            ++states;
            const json answer = state.Json();
            if (answer.value("waiting", false)) {
                ++waitingStates;
                EXPECT_TRUE(answer.at("shelf").is_object()) << "the last picture, shelf and all";
                EXPECT_EQ(answer.at("windows").size(), 1u);
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
    std::cout << "[ stopped  ] the save ended after " << saveTook.count() << " ms (patience "
              << kPatience.count() << " ms); " << states << " state requests, " << waitingStates
              << " answered as waiting, the slowest in " << slowestState.count() << " ms"
              << std::endl;
    EXPECT_LT(saveTook, kBound);
    EXPECT_GE(saveTook, kPatience - milliseconds(100)) << "it waited out its patience";
    EXPECT_LT(slowestState, milliseconds(3000))
        << "the state answers within a second (3 s allowed)";
    EXPECT_GT(waitingStates, 0) << "the screen says the window waits for the database";

    ASSERT_EQ(saved.status, 200) << saved.body;
    const json box = saved.Json().at("box");
    ASSERT_TRUE(box.is_object()) << saved.body;
    EXPECT_EQ(box.at("kind"), "error");
    // The window's own sentence comes first, then the database's.
    const std::string text = box.at("text");
    EXPECT_NE(text.find("数据库没有响应"), std::string::npos) << text;
    EXPECT_NE(text.find("请检查数据库服务器"), std::string::npos) << text;
    EXPECT_EQ(text.find("修改成功"), std::string::npos) << text;
    const json savedState = saved.Json();
    for (const json& note : savedState.at("notes"))
        EXPECT_EQ(note.at("text").get<std::string>().find("修改成功"), std::string::npos);

    // The server is back: the row is as it was or as saved, and a new save goes through.
    const std::string after = Spell("11");
    EXPECT_TRUE(after == before || after == "AAA") << after;
    const Reply dismissed =
        client.Post("/api/dismiss", json{{"box", box.at("id")}, {"accept", true}});
    ASSERT_EQ(dismissed.status, 200) << dismissed.body;
    const Reply again = Input(
        client,
        {Event(window, "dblclickRow", "Tlst_Relation", {{"row", 3}}),
         Event(window, "edit", "Edt_Spell", {{"text", "BBB"}, {"selStart", 3}, {"selEnd", 3}}),
         Event(window, "click", "But_sav")},
        dismissed.Json().at("lastNote").get<int>());
    ASSERT_EQ(again.status, 200) << again.body;
    const json againState = again.Json();
    EXPECT_TRUE(againState.at("box").is_null()) << againState.at("box");
    bool told = false;
    for (const json& note : againState.at("notes"))
        told |= note.at("text").get<std::string>().find("修改成功！") != std::string::npos;
    EXPECT_TRUE(told) << againState.at("notes");
    EXPECT_EQ(Spell("11"), "BBB");
    EXPECT_EQ(host.Stop(), 0);
}

TEST_F(ServerStop, AHostAskedToStopWhileItsSaveWaitsForTheSilentServerEnds) {
    // A patience far longer than the stop may take.
    ScreenHost host(KESTRUM_HOST_PATH, connection_,
                    {"--busy-timeout-ms", "60000", "--grace-ms", "60000"});
    ScreenClient client(host);
    const int window = OpenAndModify(client);
    ASSERT_NE(window, 0);
    std::unique_ptr<ScreenClient> saver = client.Another();
    StoppedServer stopped(data_);
    std::thread save([&] { Input(*saver, {Event(window, "click", "But_sav")}); });
    struct Joined {
        std::thread& thread;
        ~Joined() { thread.join(); }
    } joined{save};
    // The screen says when the save waits for the server.
    bool waiting = false;
    for (int i = 0; i < 100 && !waiting; ++i) {
        waiting = client.Get("/api/state?since=-1").Json().value("waiting", false);
        if (!waiting) std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_TRUE(waiting) << "the save did not reach the server";

    const Clock::time_point asked = Clock::now();
    const int status = host.Stop();
    const milliseconds took = Since(asked);
    std::cout << "[ stop     ] the host ended " << took.count()
              << " ms after SIGTERM, during a save waiting for a silent server" << std::endl;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(took, std::chrono::seconds(15)) << "well before the save's patience of two minutes";
}

TEST_F(ServerStop, ANewConnectionAndAStatementEndAtTheirDeadlineAndTheConnectionRecovers) {
    const kestrum::DatabaseSettings settings{connection_, kBusyMs, kGraceMs};
    std::unique_ptr<kestrum::DbConnection> open = kestrum::OpenDatabase(settings);
    const std::string original = Spell("11");
    StoppedServer stopped(data_);

    // The first wait has the whole patience; the server is silent since, and the next wait
    // is short.
    struct Case {
        const char* what;
        std::function<void()> run;
        milliseconds patience;
    } cases[] = {
        {"a new connection", [&] { kestrum::OpenDatabase(settings); }, kPatience},
        {"a statement",
         [&] { open->Execute("update p_qsgx set spell = 'X' where relationcode = '11'"); },
         milliseconds(250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start = Clock::now();
        try {
            c.run();
            ADD_FAILURE() << "the stopped server answered";
        } catch (const kestrum::DatabaseError& error) {
            EXPECT_EQ(error.Fault(), kestrum::DbFault::NoAnswer) << error.what();
            const std::string within =
                "did not answer within " + std::to_string(c.patience.count()) + " ms";
            EXPECT_NE(std::string(error.what()).find(within), std::string::npos) << error.what();
            EXPECT_EQ(kestrum::UserMessage(error).rfind("数据库没有响应", 0), 0u);
        }
        const milliseconds took = Since(start);
        EXPECT_GE(took, c.patience - milliseconds(50));
        EXPECT_LT(took, 3 * c.patience);
    }

    stopped.Resume();
    // The connection that was given up opens again for its next statement, within the short
    // wait of a silent server that is back, and the server is no longer silent. The statement
    // given up ran without a transaction: the server may still have run it when it resumed.
    const std::string after = Spell("11");
    EXPECT_TRUE(after == "X" || after == original) << after;
    open->Execute("update p_qsgx set spell = 'Y' where relationcode = '11'");
    EXPECT_EQ(Spell("11"), "Y");
    // A statement that takes longer than the short wait runs to its end.
    open->Query("select pg_sleep(0.5)");
}

}  // namespace
}  // namespace proof
