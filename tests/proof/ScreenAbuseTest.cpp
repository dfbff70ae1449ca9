// The screen under abuse: the real kestrum-host over a real SQLite file, with the relation
// window open in the modify mode, gets malformed bodies, unknown windows and controls, huge
// texts pasted into every edit, text outside GB2312, a thousand events in one request and a
// thousand requests at once from eight connections, and requests without the tab secret.
// Each gets a clear refusal or is handled; afterwards the host still serves, every edit keeps
// its byte limit, and the database holds exactly what it held: nothing was saved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "platform/text/CodePage.h"
#include "tests/kestrum/screen/RawSocket.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/ScreenClient.h"

namespace proof {
namespace {

using nlohmann::json;

class ScreenAbuse : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUpHostDatabase(HostSettings(db_));
        before_ = StoredRelations(db_);
        host_ = std::make_unique<ScreenHost>(KESTRUM_HOST_PATH, db_);
        client_ = std::make_unique<ScreenClient>(*host_);
        const Reply opened = client_->Post("/api/open", json{{"entry", 0}, {"since", -1}});
        ASSERT_EQ(opened.status, 200) << opened.body;
        window_ = ScreenClient::WindowId(opened.Json());
        // The modify mode: the pinyin and wubi fields take input, the code and name do not.
        const Reply modify = Input({Event("dblclickRow", "Tlst_Relation", {{"row", 4}})});
        ASSERT_EQ(modify.status, 200) << modify.body;
        ASSERT_TRUE(Picture(modify.Json(), "Edt_Spell").at("enabled").get<bool>());
    }

    void TearDown() override {
        // Still serving after all of it, and nothing written that nobody saved.
        const Reply state = client_->Get("/api/state?since=-1");
        EXPECT_EQ(state.status, 200);
        EXPECT_EQ(host_->Stop(), 0) << "the host did not end cleanly";
        EXPECT_EQ(StoredRelations(db_), before_);
    }

    json Event(const std::string& type, const std::string& control, json fields = json::object()) {
        fields["window"] = window_;
        fields["type"] = type;
        if (!control.empty()) fields["control"] = control;
        return fields;
    }
    Reply Input(const std::vector<json>& events) {
        json body = json::object();
        body["events"] = events;
        return client_->Post("/api/input", body);
    }
    static const json& Picture(const json& state, const std::string& id) {
        const json* picture = ScreenClient::ControlPicture(state, id);
        if (!picture) throw std::runtime_error("no picture of " + id);
        return *picture;
    }

    TempDir dir_{"pelmora-screen-abuse"};
    std::string db_ = dir_ / "kestrum.db";
    std::vector<Relation> before_;
    std::unique_ptr<ScreenHost> host_;
    std::unique_ptr<ScreenClient> client_;
    int window_ = 0;
};

TEST_F(ScreenAbuse, MalformedRequestsAreRefusedClearly) {
    struct Case {
        const char* name;
        std::string body;
        const char* contentType;
        int status;
    };
    const std::string events = "{\"events\": [";
    const Case cases[] = {
        {"not JSON", "{\"events\": [", "application/json", 400},
        {"not an object", "[1, 2, 3]", "application/json", 400},
        {"not JSON at all", "\xff\xfe\x00garbage", "application/json", 400},
        {"no events", "{\"since\": -1}", "application/json", 400},
        {"events not an array", "{\"events\": {\"type\": \"key\"}}", "application/json", 400},
        {"an event that is no object", events + "42]}", "application/json", 400},
        {"an unknown event type", events + "{\"window\": 1, \"type\": \"hover\"}]}",
         "application/json", 400},
        {"a key without its code", events + "{\"window\": 1, \"type\": \"key\"}]}",
         "application/json", 400},
        {"a key code out of range", events + "{\"window\": 1, \"type\": \"key\", \"vk\": 70000}]}",
         "application/json", 400},
        {"a text that is a number",
         events + "{\"window\": 1, \"type\": \"edit\", \"control\": \"Edt_Spell\", "
                  "\"text\": 5, \"selStart\": 0, \"selEnd\": 0}]}",
         "application/json", 400},
        {"a window that is text", events + "{\"window\": \"1\", \"type\": \"key\", \"vk\": 40}]}",
         "application/json", 400},
        {"an unpaired surrogate",
         events + "{\"window\": 1, \"type\": \"edit\", \"control\": \"Edt_Spell\", "
                  "\"text\": \"\\ud800\", \"selStart\": 0, \"selEnd\": 0}]}",
         "application/json", 400},
        {"a form post", "events=1", "application/x-www-form-urlencoded", 415},
        {"a body over the limit",
         "{\"events\": [], \"pad\": \"" + std::string(70 * 1024, 'x') + "\"}", "application/json",
         413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each on a connection of its own: a request refused before its body is read (a form
        // post, a body over the limit) leaves the connection to be dropped, and what is looked
        // at here is each answer, not the reuse of a connection after a refusal.
        const Reply reply = client_->Another()->Post("/api/input", c.body, c.contentType);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status != 413) {
            EXPECT_NE(reply.body.find("kestrum-host: "), std::string::npos) << reply.body;
        }
    }
}

TEST_F(ScreenAbuse, UnknownWindowsAndControlsAreDropped) {
    const Reply reply = Input({
        {{"window", 999}, {"type", "key"}, {"vk", 13}},
        Event("click", "But_nosuch"),
        Event("click", "#9.9.9"),
        Event("clickRow", "Tlst_Relation", {{"row", 1000000}}),
        Event("edit", "Edt_Relationcode", {{"text", "999999"}, {"selStart", 0}, {"selEnd", 0}}),
        Event("click", "But_add"),  // hidden by the layout
    });
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json state = reply.Json();
    EXPECT_TRUE(state.at("refusals").empty());
    // The disabled code field took nothing; the list keeps its rows and its focus.
    EXPECT_EQ(Picture(state, "Edt_Relationcode").at("text"), "12");
    EXPECT_EQ(Picture(state, "Tlst_Relation").at("focusedRow"), 4);
}

TEST_F(ScreenAbuse, HugeTextsPastedIntoEveryEditAreCutToTheirLimits) {
    std::string huge;
    for (int i = 0; i < 6000; ++i) huge += "亲属";  // 36,000 bytes of UTF-8
    // The code and name fields are disabled in the modify mode and keep their texts; the
    // pinyin and wubi fields take at most five bytes.
    const std::map<std::string, std::string> kept{{"Edt_Relationcode", "12"},
                                                  {"Edt_Relationname", "妻"}};
    for (const char* edit : {"Edt_Relationcode", "Edt_Relationname", "Edt_Spell", "Edt_Five"}) {
        SCOPED_TRACE(edit);
        const Reply reply =
            Input({Event("edit", edit, {{"text", huge}, {"selStart", 12000}, {"selEnd", 12000}})});
        ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
        const json state = reply.Json();
        const json& picture = Picture(state, edit);
        const std::string text = picture.at("text");
        if (kept.count(edit)) {
            EXPECT_EQ(text, kept.at(edit));
            continue;
        }
        EXPECT_LE(plat::Utf8ToAnsi(text).size(), 5u) << text;
        EXPECT_FALSE(text.empty());
        // The page counts the selection in characters.
        EXPECT_LE(picture.at("selEnd").get<size_t>(), plat::Utf8ToWide(text).size());
    }
    // Text that GB2312 cannot hold is refused with a reason, and the field keeps its text.
    const Reply outside =
        Input({Event("edit", "Edt_Spell", {{"text", "€😀"}, {"selStart", 1}, {"selEnd", 1}})});
    ASSERT_EQ(outside.status, 200);
    const json state = outside.Json();
    ASSERT_EQ(state.at("refusals").size(), 1u);
    EXPECT_EQ(state.at("refusals")[0].at("control"), "Edt_Spell");
    EXPECT_NE(state.at("refusals")[0].at("text").get<std::string>().find("GB2312"),
              std::string::npos);
}

TEST_F(ScreenAbuse, BurstsOfEventsAndRequestsAreAllAnswered) {
    // A thousand events in one request is the limit; one more is refused.
    std::vector<json> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back(Event("key", "", {{"vk", i % 2 ? 38 : 40}}));
    EXPECT_EQ(Input(keys).status, 200);
    keys.push_back(Event("key", "", {{"vk", 40}}));
    EXPECT_EQ(Input(keys).status, 400);

    // A thousand requests from eight connections at once: each answered, at worst with a
    // busy refusal that tells the page to try again.
    std::atomic<int> answered{0}, busy{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<ScreenClient> client = client_->Another();
            for (int i = 0; i < 125; ++i) {
                const json event = (i + t) % 3 == 0
                                       ? Event("scroll", "Tlst_Relation", {{"rows", i % 7 - 3}})
                                       : Event("key", "", {{"vk", (i + t) % 2 ? 37 : 39}});
                json body = json::object();
                body["events"] = std::vector<json>{event};
                const Reply reply = i % 5 == 0 ? client->Get("/api/state?since=-1")
                                               : client->Post("/api/input", body);
                if (reply.status == 200) {
                    ++answered;
                } else if (reply.status == 503) {
                    ++busy;
                } else {
                    ++other;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answered + busy, 1000);
    EXPECT_EQ(other, 0);
}

TEST_F(ScreenAbuse, RequestsWithoutTheTabSecretAreRefused) {
    httplib::Client raw("127.0.0.1", host_->Port());
    const std::string own = "http://127.0.0.1:" + std::to_string(host_->Port());
    const std::string body = json{{"events", json::array()}}.dump();
    const std::string secret = client_->Secret();
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no tab secret", {{"Origin", own}}, 401},
        {"a wrong tab secret", {{"Kestrum-Tab-Secret", "0000"}, {"Origin", own}}, 401},
        {"the secret in a cookie",
         {{"Cookie", "kestrum_tab_secret=" + secret}, {"Origin", own}},
         401},
        {"the secret under another name",
         {{"Cookie", "Kestrum-Tab-Secret=" + secret}, {"Origin", own}},
         401},
        {"the token itself", {{"Kestrum-Tab-Secret", host_->Token()}, {"Origin", own}}, 401},
        {"another origin",
         {{"Kestrum-Tab-Secret", secret}, {"Origin", "http://evil.example"}},
         403},
        {"another port", {{"Kestrum-Tab-Secret", secret}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {"no origin", {{"Kestrum-Tab-Secret", secret}}, 403},
        {"another host",
         {{"Kestrum-Tab-Secret", secret}, {"Origin", own}, {"Host", "evil.example"}},
         403},
        {"a cross-site fetch",
         {{"Kestrum-Tab-Secret", secret}, {"Origin", own}, {"Sec-Fetch-Site", "cross-site"}},
         403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = raw.Post("/api/input", c.headers, body, "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << reply->body;
    }
    auto token = raw.Post("/api/tab",
                          {{"Kestrum-Token", "00000000000000000000000000000000"}, {"Origin", own}},
                          "{}", "application/json");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->status, 403);
    EXPECT_FALSE(token->has_header("Set-Cookie"));
}

// Forty connections that each send a byte a second hold nothing: a normal request is still
// answered within a second meanwhile, and each of them is closed once its head is a few
// seconds late.
TEST_F(ScreenAbuse, ClientsThatTrickleCannotStallTheScreen) {
    using namespace std::chrono_literals;
    const std::string head =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->Port()) +
        "\r\nX-Padding: " + std::string(200, 'a');
    std::vector<std::unique_ptr<kestrum::test::RawSocket>> trickles;
    for (int i = 0; i < 40; ++i)
        trickles.push_back(std::make_unique<kestrum::test::RawSocket>(host_->Port()));
    std::unique_ptr<ScreenClient> page = client_->Another();
    page->SetReadTimeout(1000ms);
    const auto start = std::chrono::steady_clock::now();
    size_t at = 0;
    int answered = 0;
    while (std::chrono::steady_clock::now() - start < 4s) {
        for (auto& trickle : trickles) trickle->SendSome(head.substr(at, 1));
        ++at;
        const Reply reply = page->Get("/api/state?since=-1");
        EXPECT_EQ(reply.status, 200) << "no answer within a second while forty clients trickle";
        answered += reply.status == 200;
        std::this_thread::sleep_until(start + at * 1s);
    }
    EXPECT_GE(answered, 4);
    // None of them finished its head; each is gone a few seconds after it began.
    size_t open = 0;
    for (auto& trickle : trickles) {
        trickle->SendSome(head.substr(at, 1));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            start + 8s - std::chrono::steady_clock::now());
        open += trickle->ClosedWithin(std::max(left, 0ms)) ? 0 : 1;
    }
    EXPECT_EQ(open, 0u) << "connections whose heads are late are still open";
    EXPECT_EQ(client_->Get("/api/state?since=-1").status, 200);
}

// The host's resident memory, in KiB.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A chunked body announces no length: the host counts it as it comes, refuses it with 413
// once it passes the limit, and neither reads nor keeps the rest.
TEST_F(ScreenAbuse, AChunkedBodyWithoutEndIsRefusedAtTheLimit) {
    using namespace std::chrono_literals;
    const long before = ResidentKiB(host_->Process().Pid());
    kestrum::test::RawSocket flood(host_->Port());
    ASSERT_TRUE(
        flood.Send("POST /api/input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->Port()) +
                   "\r\nOrigin: http://127.0.0.1:" + std::to_string(host_->Port()) +
                   "\r\nKestrum-Tab-Secret: " + client_->Secret() +
                   "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (sent < 400u * 1024 * 1024 && std::chrono::steady_clock::now() < end &&
           flood.Received().find("\r\n\r\n") == std::string::npos) {
        const long now = flood.SendSome(chunk);
        if (now < 0) break;
        if (now > 0 && static_cast<size_t>(now) < chunk.size() &&
            !flood.Send(std::string_view(chunk).substr(static_cast<size_t>(now)))) {
            break;
        }
        if (now == 0) flood.Read(10ms);
        sent += now > 0 ? chunk.size() : 0;
    }
    flood.ClosedWithin(3s);
    EXPECT_EQ(flood.Received().rfind("HTTP/1.1 413 ", 0), 0u) << flood.Received();
    EXPECT_LT(sent, 32u * 1024 * 1024) << "the host read on past the limit";
    const long after = ResidentKiB(host_->Process().Pid());
    EXPECT_LT(after - before, 16 * 1024)
        << "the host grew from " << before << " to " << after << " KiB";
}

// How many answers a connection got: each begins with its status line.
size_t AnswersIn(const std::string& received) {
    size_t answers = 0;
    for (size_t at = received.find("HTTP/1.1 "); at != std::string::npos;
         at = received.find("HTTP/1.1 ", at + 1)) {
        ++answers;
    }
    return answers;
}

// Heads whose length or target one reader of HTTP could take one way and another reader
// another (request smuggling): each is answered with 400 and its connection closed, and the
// request that follows it on the connection is never read. The same requests framed plainly
// are answered, and so is the request after them.
TEST_F(ScreenAbuse, HeadsWhoseFramingIsNotStrictAreRefusedAndEndTheirConnection) {
    using namespace std::chrono_literals;
    const std::string port = std::to_string(host_->Port());
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    const std::string page = "Origin: http://127.0.0.1:" + port +
                             "\r\nKestrum-Tab-Secret: " + client_->Secret() +
                             "\r\nContent-Type: application/json\r\n";
    const std::string body = R"({"events":[]})";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string chunked = "d\r\n" + body + "\r\n0\r\n\r\n";
    const std::string next = "GET /api/state HTTP/1.1\r\n" + host +
                             "Kestrum-Tab-Secret: " + client_->Secret() + "\r\n\r\n";
    const auto post = [&](const std::string& fields, const std::string& content,
                          const char* version = "HTTP/1.1") {
        return std::string("POST /api/input ") + version + "\r\n" + fields + "\r\n" + content;
    };
    struct Case {
        const char* name;
        std::string request;
        bool refused;
    };
    const Case cases[] = {
        {"a Content-Length", post(host + page + length, body), false},
        {"chunked alone", post(host + page + "Transfer-Encoding: chunked\r\n", chunked), false},
        {"chunked in capitals", post(host + page + "Transfer-Encoding: CHUNKED\r\n", chunked),
         false},
        {"gzip, then chunked", post(host + page + "Transfer-Encoding: gzip, chunked\r\n", chunked),
         true},
        {"chunked, then gzip", post(host + page + "Transfer-Encoding: chunked, gzip\r\n", chunked),
         true},
        {"identity", post(host + page + "Transfer-Encoding: identity\r\n" + length, body), true},
        {"chunked in two fields",
         post(host + page + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
              chunked),
         true},
        {"chunked and a Content-Length",
         post(host + page + "Transfer-Encoding: chunked\r\n" + length, chunked), true},
        {"a Content-Length and chunked",
         post(host + page + length + "Transfer-Encoding: chunked\r\n", chunked), true},
        {"gzip and a Content-Length",
         post(host + page + "Transfer-Encoding: gzip\r\n" + length, body), true},
        {"chunked in HTTP/1.0",
         post(host + page + "Transfer-Encoding: chunked\r\n", chunked, "HTTP/1.0"), true},
        {"the Content-Length twice", post(host + page + length + length, body), true},
        {"the Content-Length as a list", post(host + page + "Content-Length: 13, 13\r\n", body),
         true},
        {"a second Host", post(host + page + "Host: evil.example\r\n" + length, body), true},
        {"the own Host twice", post(host + page + host + length, body), true},
        {"no Host", post(page + length, body), true},
        {"a folded line", post(host + page + "X-Note: one\r\n two\r\n" + length, body), true},
        {"the tab secret on a folded line",
         post(host + "Origin: http://127.0.0.1:" + port + "\r\nKestrum-Tab-Secret:\r\n " +
                  client_->Secret() + "\r\nContent-Type: application/json\r\n" + length,
              body),
         true},
        {"whitespace before the first field", post(" " + host + page + length, body), true},
        {"a line ending in LF alone", post(host + page + "X-Note: one\n" + length, body), true},
        {"a bare CR", post(host + page + "X-Note: one\rtwo\r\n" + length, body), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrum::test::RawSocket socket(host_->Port());
        ASSERT_TRUE(socket.Send(c.request + next));
        if (c.refused) {
            EXPECT_TRUE(socket.ClosedWithin(3s)) << "the connection stays open";
            EXPECT_EQ(socket.Received().rfind("HTTP/1.1 400 ", 0), 0u) << socket.Received();
            EXPECT_EQ(AnswersIn(socket.Received()), 1u)
                << "what followed the head was read as a request: " << socket.Received();
            continue;
        }
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (AnswersIn(socket.Received()) < 2 && std::chrono::steady_clock::now() < end)
            socket.Read(100ms);
        EXPECT_EQ(socket.Received().rfind("HTTP/1.1 200 ", 0), 0u) << socket.Received();
        ASSERT_EQ(AnswersIn(socket.Received()), 2u) << socket.Received();
        EXPECT_NE(socket.Received().find("HTTP/1.1 200 ", 1), std::string::npos)
            << socket.Received();
    }
}

// ---- Local programs that would lock the clerk out

// Sixty-four local programs without the token or a tab secret, each on a connection of its
// own that it opens again as soon as the host has closed it (or has answered it, when it
// reads). Each sends `opening` on a new connection and then, every tick, the next piece of
// `then` (one byte of a slow body, or more pipelined requests), up to `most` bytes.
class Intruders {
  public:
    struct Plan {
        std::string opening;
        std::string then;
        bool reads = true;
        size_t most = 1024 * 1024;
        size_t piece = 1;
    };

    Intruders(int port, Plan plan, size_t count = 64)
        : port_(port), plan_(std::move(plan)), count_(count), thread_([this] { Run(); }) {}
    ~Intruders() { Stop(); }
    Intruders(const Intruders&) = delete;
    Intruders& operator=(const Intruders&) = delete;

    // Ends the intrusion: its connections are closed.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // After Stop: the connections opened, and the statuses of the answers that came before
    // the body was sent (those that read), by status.
    size_t Connections() const { return connections_; }
    const std::map<int, size_t>& Answers() const { return answers_; }

  private:
    struct Slot {
        std::unique_ptr<kestrum::test::RawSocket> socket;
        size_t sent = 0;
    };

    void Run() {
        using namespace std::chrono_literals;
        std::vector<Slot> slots(count_);
        // Bounded in count as in time: some thousands of connections at most.
        while (!stop_ && connections_ < 400 * count_) {
            for (Slot& slot : slots) {
                if (!slot.socket) Open(slot);
                if (!slot.socket) continue;
                if (slot.sent < plan_.most) {
                    const size_t at = (slot.sent - plan_.opening.size()) % plan_.then.size();
                    const long sent =
                        slot.socket->SendSome(std::string_view(plan_.then).substr(at, plan_.piece));
                    if (sent < 0) {
                        slot.socket.reset();
                        continue;
                    }
                    slot.sent += static_cast<size_t>(sent);
                }
                if (!plan_.reads && slot.socket->Hung()) {
                    slot.socket.reset();
                } else if (plan_.reads && !slot.socket->Open()) {
                    slot.socket.reset();
                } else if (plan_.reads && slot.socket->Received().size() >= 12 &&
                           slot.socket->Received().rfind("HTTP/1.1 ", 0) == 0) {
                    ++answers_[std::atoi(slot.socket->Received().c_str() + 9)];
                    slot.socket.reset();
                }
            }
            std::this_thread::sleep_for(25ms);
        }
    }

    void Open(Slot& slot) {
        try {
            slot.socket = std::make_unique<kestrum::test::RawSocket>(port_);
        } catch (const std::runtime_error&) {
            return;  // the host's queue of new connections is full: next tick
        }
        ++connections_;
        slot.sent = 0;
        const long sent = slot.socket->SendSome(plan_.opening);
        if (sent < static_cast<long>(plan_.opening.size())) {
            slot.socket.reset();
            return;
        }
        slot.sent = plan_.opening.size();
    }

    int port_;
    Plan plan_;
    size_t count_;
    std::atomic<bool> stop_{false};
    size_t connections_ = 0;
    std::map<int, size_t> answers_;
    std::thread thread_;
};

// The tab's state requests, one every 250 ms, each counted as answered in time when its 200
// came within a second of the moment it was due (a request that waits delays the next ones,
// and they count late too).
struct TabTally {
    int asked = 0;
    int inTime = 0;
    int unanswered = 0;  // no 200 at all
    long slowestMs = 0;  // of those answered
};

TabTally WatchTab(ScreenClient& tab, std::chrono::milliseconds length) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    TabTally tally;
    for (auto due = start; due < start + length; due += 250ms) {
        std::this_thread::sleep_until(due);
        const Reply reply = tab.Get("/api/state?since=-1");
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - due)
                            .count();
        ++tally.asked;
        if (reply.status != 200) {
            ++tally.unanswered;
            continue;
        }
        tally.inTime += ms <= 1000;
        tally.slowestMs = std::max(tally.slowestMs, ms);
    }
    return tally;
}

// Run alone (CTest's RUN_SERIAL): what is measured is how the host shares itself between
// the tab and the intruders, not how the machine shares itself between tests.
class ScreenUnderSiege : public ScreenAbuse {};

// An open tab keeps its screen while sixty-four programs without the token hold every
// connection they can: slow bodies to the token exchange with a made-up token, slow bodies
// to the page, and pipelined requests for the page's script whose answers they never read.
TEST_F(ScreenUnderSiege, AnOpenTabIsAnsweredWhileIntrudersHoldEveryConnection) {
    using namespace std::chrono_literals;
    const std::string port = std::to_string(host_->Port());
    const std::string own =
        "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n";
    std::unique_ptr<ScreenClient> tab = client_->Another();
    tab->SetReadTimeout(5000ms);
    // The tab's connection is open and has shown its secret before the intruders come.
    ASSERT_EQ(tab->Get("/api/state?since=-1").status, 200);

    struct Phase {
        const char* name;
        Intruders::Plan plan;
        int refusal;  // the answer the intruders get at their heads; 0: they do not read
    };
    std::string pipelined;
    for (int i = 0; i < 64; ++i)
        pipelined += "GET /screen.js HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
    const Phase phases[] = {
        {"slow bodies to the token exchange with a made-up token",
         {"POST /api/tab HTTP/1.1\r\n" + own + "Kestrum-Token: " + std::string(32, '7') +
              "\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n",
          std::string(60000, ' ')},
         403},
        {"slow bodies to the page",
         {"GET / HTTP/1.1\r\n" + own +
              "Content-Type: application/json\r\nContent-Length: 60000\r\n\r\n",
          std::string(60000, ' ')},
         413},
        {"pipelined requests for the page's script, never read",
         {pipelined, pipelined, false, 16 * pipelined.size(), pipelined.size()},
         0},
    };
    for (const Phase& phase : phases) {
        Intruders intruders(host_->Port(), phase.plan);
        const TabTally tally = WatchTab(*tab, 8s);
        intruders.Stop();
        const size_t connections = intruders.Connections();
        std::cout << "[ figures  ] " << phase.name << ": " << tally.inTime << " of " << tally.asked
                  << " state requests answered within a second, " << tally.unanswered
                  << " not at all (slowest answer " << tally.slowestMs << " ms); " << connections
                  << " intruding connections" << std::endl;
        SCOPED_TRACE(phase.name);
        EXPECT_GE(tally.inTime * 100, tally.asked * 95)
            << tally.inTime << " of " << tally.asked << " answered within a second";
        EXPECT_GE(connections, 64u) << "the intruders did not come";
        if (phase.refusal) {
            // Each was refused at once, before its body, with the one answer its head earns.
            EXPECT_EQ(intruders.Answers().size(), 1u);
            EXPECT_GT(intruders.Answers().count(phase.refusal), 0u);
        }
    }
}

}  // namespace
}  // namespace proof
