// The screen's HTTP server on a loopback port, as a browser or an intruder meets it: the
// token and the tab secrets it opens, the refusal of everything that comes without a tab
// secret (cookies count for nothing), a foreign Host, Origin or fetch site, bodies over the
// limit (chunked ones too), numbers out of range, slow and idle clients, and what happens
// when the user-interface thread does not answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "kestrum/screen/transport/ScreenServer.h"
#include "tests/kestrum/TestSupport.h"
#include "tests/kestrum/screen/RawSocket.h"

namespace kestrum::screen {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

class ScreenServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(help_ / "help");
        std::ofstream(help_ / "help" / "topic.htm") << "<title>帮助</title>";
        std::ofstream(help_ / "secret.txt") << "outside the help folder";
        // Wine has no symbolic links: there link.htm is missing, which the help refuses too.
        std::error_code noLinks;
        std::filesystem::create_symlink(help_ / "secret.txt", help_ / "help" / "link.htm", noLinks);
        ScreenServerOptions options{0, help_ / "help", 300ms, 64 * 1024};
        options.headTimeout = 1000ms;
        options.maxConnections = 8;
        server_ = std::make_unique<ScreenServer>(ui_, model_, gate_, options);
        server_->Start();
        port_ = std::to_string(server_->Port());
        uiThread_ = std::thread([this] { ui_.Run(); });
        secret_ = OpenTab();
    }
    void TearDown() override {
        server_->Stop();
        ui_.Quit();
        uiThread_.join();
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", server_->Port());
        client.set_connection_timeout(5);
        return client;
    }
    std::string Origin() const { return "http://127.0.0.1:" + port_; }
    // A new tab secret for the printed token, as the page gets it.
    std::string OpenTab() {
        auto reply = Client().Post("/api/tab", {{"Kestrum-Token", kToken}, {"Origin", Origin()}},
                                   "{}", "application/json");
        if (!reply || reply->status != 200) return {};
        return nlohmann::json::parse(reply->body).at("secret").get<std::string>();
    }
    // The headers of the page itself.
    httplib::Headers Own() const { return {{"Kestrum-Tab-Secret", secret_}, {"Origin", Origin()}}; }
    httplib::Headers With(std::string name, std::string value) const {
        httplib::Headers headers = Own();
        headers.erase(name);
        headers.emplace(std::move(name), std::move(value));
        return headers;
    }
    int Status(const httplib::Result& result) const { return result ? result->status : -1; }
    // The address of a help topic, as an answer of the page gives it.
    std::string HelpAddress(const std::string& topic) {
        return "/help/" + gate_.HelpTicket() + "/" + topic;
    }

    test::TempDir help_;
    ModuleHost modules_;
    Shelf shelf_{modules_};
    ScreenPresentation presentation_{help_ / "help"};
    ScreenModel model_{shelf_, presentation_};
    UiQueue ui_;
    AccessGate gate_{kToken};
    std::unique_ptr<ScreenServer> server_;
    std::string port_;
    std::thread uiThread_;
    std::string secret_;
};

TEST_F(ScreenServerTest, ThePrintedTokenOpensTabsEachWithASecretOfItsOwn) {
    EXPECT_EQ(gate_.StartUrl(), "http://127.0.0.1:" + port_ + "/#token=" + kToken)
        << "the token rides in the fragment, which no browser sends on or puts in a Referer";
    ASSERT_EQ(secret_.size(), 32u);
    const std::string second = OpenTab();
    ASSERT_EQ(second.size(), 32u) << "the printed address opens a new tab while the host runs";
    EXPECT_NE(second, secret_);
    httplib::Client client = Client();
    EXPECT_EQ(Status(client.Get("/api/state", Own())), 200);
    EXPECT_EQ(Status(client.Get("/api/state", With("Kestrum-Tab-Secret", second))), 200);

    // The page itself is public and holds no secret.
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(page->body, HasSubstr("screen.js"));
    EXPECT_THAT(page->get_header_value("Content-Security-Policy"),
                HasSubstr("frame-ancestors 'none'"));
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(Status(client.Get("/tab.js")), 200);

    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const Case refused[] = {
        {"a wrong token",
         {{"Kestrum-Token", "0123456789abcdef0123456789abcdee"}, {"Origin", Origin()}},
         403},
        {"an empty token", {{"Kestrum-Token", ""}, {"Origin", Origin()}}, 401},
        {"no token", {{"Origin", Origin()}}, 401},
        {"the token in a cookie",
         {{"Cookie", std::string("token=") + kToken}, {"Origin", Origin()}},
         401},
        {"a tab secret for the token", {{"Kestrum-Token", secret_}, {"Origin", Origin()}}, 403},
        {"the token from another port",
         {{"Kestrum-Token", kToken}, {"Origin", "http://127.0.0.1:1"}},
         403},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto reply = client.Post("/api/tab", c.headers, "{}", "application/json");
        EXPECT_EQ(Status(reply), c.status);
        if (reply) {
            EXPECT_THAT(reply->body, ::testing::Not(HasSubstr("secret")));
        }
    }
    EXPECT_EQ(Status(client.Get("/api/state", With("Kestrum-Tab-Secret", kToken))), 401)
        << "the token is not a tab secret";
}

// Browsers hand the cookies of 127.0.0.1 to every port of it: a cookie, whoever set it, must
// open nothing. The server sets none, and a replay of any cookie (the ones it once set among
// them) with the right Host and Origin is refused wherever state is read or changed.
TEST_F(ScreenServerTest, CookiesAloneOpenNothing) {
    httplib::Client client = Client();
    std::vector<std::string> cookies;
    const auto collect = [&](const httplib::Result& reply) {
        ASSERT_TRUE(reply);
        for (auto [at, end] = reply->headers.equal_range("Set-Cookie"); at != end; ++at)
            cookies.push_back(at->second.substr(0, at->second.find(';')));
    };
    collect(client.Get("/"));
    collect(client.Get("/screen.js"));
    collect(client.Post("/api/tab", {{"Kestrum-Token", kToken}, {"Origin", Origin()}}, "{}",
                        "application/json"));
    collect(client.Get("/api/state", Own()));
    collect(client.Get(HelpAddress("topic.htm").c_str()));
    EXPECT_THAT(cookies, ::testing::IsEmpty()) << "the screen sets no cookie";
    cookies.push_back(std::string("kestrum_tab_secret=") + secret_);
    cookies.push_back(std::string("kestrum_tab_secret=") + kToken);
    cookies.push_back(std::string("Kestrum-Tab-Secret=") + secret_);

    const std::string body = R"({"events":[],"entry":0,"box":1})";
    for (const std::string& cookie : cookies) {
        const httplib::Headers headers = {
            {"Cookie", cookie}, {"Origin", Origin()}, {"Sec-Fetch-Site", "same-origin"}};
        SCOPED_TRACE(cookie);
        EXPECT_EQ(Status(client.Get("/api/state?since=-1", headers)), 401);
        for (const char* path : {"/api/open", "/api/input", "/api/dismiss", "/api/quit"}) {
            SCOPED_TRACE(path);
            auto reply = client.Post(path, headers, body, "application/json");
            EXPECT_EQ(Status(reply), 401);
        }
        EXPECT_EQ(Status(client.Get("/help/topic.htm", headers)), 401);
        EXPECT_EQ(
            Status(client.Get((std::string("/help/") + kToken + "/topic.htm").c_str(), headers)),
            401);
    }
    EXPECT_EQ(Status(client.Get("/api/state", Own())), 200)
        << "the refused quit did not stop the host";
}

TEST_F(ScreenServerTest, ForeignHostsOriginsAndSitesAreForbiddenEvenWithTheTabSecret) {
    httplib::Client client = Client();
    const std::string other = std::to_string(server_->Port() == 65535 ? 1 : server_->Port() + 1);
    struct Case {
        std::string header, value;
        int status;
    };
    const std::vector<Case> cases = {
        {"Host", "127.0.0.1:" + port_, 200},
        {"Host", "localhost:" + port_, 200},
        {"Host", "evil.example:" + port_, 403},  // DNS rebinding
        {"Host", "127.0.0.1:" + other, 403},
        {"Host", "127.0.0.1", 403},
        {"Host", "[::1]:" + port_, 403},
        {"Origin", "http://localhost:" + port_, 200},
        {"Origin", "http://evil.example", 403},
        {"Origin", "http://127.0.0.1:" + other, 403},  // another program of this machine
        {"Origin", "https://127.0.0.1:" + port_, 403},
        {"Origin", "null", 403},
        {"Sec-Fetch-Site", "same-origin", 200},
        {"Sec-Fetch-Site", "none", 200},
        {"Sec-Fetch-Site", "same-site", 403},
        {"Sec-Fetch-Site", "cross-site", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header + ": " + c.value);
        EXPECT_EQ(Status(client.Get("/api/state", With(c.header, c.value))), c.status);
    }
    // The page opened in a tab from the host's private file, which the browser calls
    // cross-site; nothing else comes in that way.
    httplib::Headers opening = With("Sec-Fetch-Site", "cross-site");
    opening.erase("Origin");
    opening.emplace("Sec-Fetch-Mode", "navigate");
    opening.emplace("Sec-Fetch-Dest", "document");
    EXPECT_EQ(Status(client.Get("/", opening)), 200);
    EXPECT_EQ(Status(client.Get("/api/state", opening)), 403);
    opening.erase("Sec-Fetch-Dest");
    opening.emplace("Sec-Fetch-Dest", "iframe");
    EXPECT_EQ(Status(client.Get("/", opening)), 403);
    httplib::Headers noOrigin = Own();
    noOrigin.erase("Origin");
    EXPECT_EQ(Status(client.Get("/api/state", noOrigin)), 200) << "a GET need not name its origin";
    EXPECT_EQ(Status(client.Post("/api/input", noOrigin, R"({"events":[]})", "application/json")),
              403)
        << "a POST must";
    EXPECT_EQ(
        Status(client.Post("/api/input", Own(), "events=", "application/x-www-form-urlencoded")),
        415);
    EXPECT_EQ(Status(client.Post("/api/input", Own(), R"({"events":[]})", "application/json")),
              200);
}

TEST_F(ScreenServerTest, BodiesOverTheLimitAreRefused) {
    httplib::Client client = Client();
    const std::string padding(64 * 1024, ' ');
    EXPECT_EQ(
        Status(client.Post("/api/input", Own(), R"({"events":[]})" + padding, "application/json")),
        413);
    EXPECT_EQ(Status(client.Post("/api/input", Own(), R"({"events":[]})" + padding.substr(20),
                                 "application/json")),
              200);
    EXPECT_EQ(Status(client.Post("/api/input", Own(), R"({"events":[)", "application/json")), 400);
    EXPECT_EQ(Status(client.Post("/api/input", Own(), R"({"events":[{"type":"jump","window":1}]})",
                                 "application/json")),
              200)
        << "an event for a window that is not shown is dropped";
    EXPECT_EQ(Status(client.Post("/api/input", Own(), R"({"events":[{"window":"one"}]})",
                                 "application/json")),
              400);
}

// A chunked body announces no length: it is counted as it comes, and refused the moment it
// passes the limit, while the client is still sending.
TEST_F(ScreenServerTest, AChunkedBodyIsHeldToTheSameLimit) {
    const std::string head =
        "POST /api/input HTTP/1.1\r\nHost: 127.0.0.1:" + port_ + "\r\nOrigin: " + Origin() +
        "\r\nKestrum-Tab-Secret: " + secret_ +
        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    {
        test::RawSocket small(server_->Port());
        ASSERT_TRUE(small.Send(head + "5\r\n{\"eve\r\n8\r\nnts\":[]}\r\n0\r\n\r\n"));
        small.Read(2000ms);
        EXPECT_THAT(small.Received(), HasSubstr("HTTP/1.1 200 ")) << "a small chunked body is read";
    }
    test::RawSocket flood(server_->Port());
    ASSERT_TRUE(flood.Send(head + "15\r\n{\"events\":[], \"pad\":\"\r\n"));
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
    size_t sent = 0;
    const size_t offered = 512 * 1024 * 1024;  // far more than any buffer on the way holds
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (sent < offered && flood.Open() && std::chrono::steady_clock::now() < end &&
           flood.Received().find("\r\n\r\n") == std::string::npos) {
        const long now = flood.SendSome(chunk);
        if (now < 0) break;
        if (now == 0) flood.Read(10ms);
        if (now > 0 && static_cast<size_t>(now) < chunk.size()) {
            // The rest of a chunk that did not go out whole.
            if (!flood.Send(std::string_view(chunk).substr(static_cast<size_t>(now)))) break;
        }
        sent += chunk.size();
    }
    flood.ClosedWithin(3000ms);
    EXPECT_THAT(flood.Received(), HasSubstr("HTTP/1.1 413 ")) << flood.Received();
    // What the loopback's socket buffers hold, at most, beyond the 64 KiB that were read.
    EXPECT_LT(sent, 32u * 1024 * 1024) << "the server went on reading past the limit";
    EXPECT_FALSE(flood.Open()) << "the connection ends with the refusal";
    EXPECT_EQ(Status(Client().Get("/api/state", Own())), 200);
}

// A number out of its range is refused with the number as the page sent it, never with the
// number it would have become.
TEST_F(ScreenServerTest, NumbersOutOfRangeAreRefusedAsSent) {
    httplib::Client client = Client();
    struct Case {
        const char* path;
        const char* body;  // a GET when null
        const char* shown;
    };
    const Case cases[] = {
        {"/api/open", R"({"entry":2147483648})", "2147483648"},
        {"/api/open", R"({"entry":-2147483649})", "-2147483649"},
        {"/api/open", R"({"entry":18446744073709551615})", "18446744073709551615"},
        {"/api/dismiss", R"({"box":4294967297})", "4294967297"},
        {"/api/input", R"({"events":[],"since":2147483648})", "2147483648"},
        {"/api/input", R"({"events":[{"window":4294967296,"type":"key","vk":13}]})", "4294967296"},
        {"/api/state?since=99999999999", nullptr, "99999999999"},
        {"/api/state?since=-2", nullptr, "-2"},
        {"/api/state?since=12abc", nullptr, "12abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.body ? c.body : ""));
        auto reply = c.body ? client.Post(c.path, Own(), c.body, "application/json")
                            : client.Get(c.path, Own());
        ASSERT_EQ(Status(reply), 400);
        EXPECT_THAT(reply->body, HasSubstr(c.shown));
        EXPECT_THAT(reply->body, ::testing::Not(HasSubstr("no entry")))
            << "never the wrapped number";
    }
}

// The fixture's server closes a connection that has not sent a whole request head within a
// second, and keeps at most eight connections open.
TEST_F(ScreenServerTest, AHeadThatDoesNotArriveInTimeIsClosed) {
    test::RawSocket trickle(server_->Port());
    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + port_ +
                                "\r\nX-Padding: " + std::string(100, 'a');
    const auto start = std::chrono::steady_clock::now();
    size_t at = 0;
    // A byte every 100 ms: the connection is busy all along, and still it has to go.
    while (trickle.Open() && at < request.size() && std::chrono::steady_clock::now() - start < 5s) {
        trickle.Send(request.substr(at++, 1));
        trickle.Read(100ms);
    }
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(trickle.Open());
    EXPECT_GE(held, 900ms);
    EXPECT_LT(held, 3s) << "closed after "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(held).count()
                        << " ms";
    EXPECT_THAT(trickle.Received(), ::testing::Not(HasSubstr("200")));

    test::RawSocket idle(server_->Port());
    EXPECT_TRUE(idle.ClosedWithin(3s)) << "a connection that sends nothing is closed too";
}

TEST_F(ScreenServerTest, OpenConnectionsAreBoundedAndIdleOnesMakeWay) {
    std::vector<std::unique_ptr<test::RawSocket>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<test::RawSocket>(server_->Port()));
    // A request on a new connection is answered although twenty sit idle before it.
    httplib::Client client = Client();
    client.set_read_timeout(1, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Status(client.Get("/api/state", Own())), 200);
    size_t open = 0;
    for (auto& socket : idle) {
        socket->Read(50ms);
        open += socket->Open() ? 1 : 0;
    }
    EXPECT_LE(open, 7u) << "at most eight connections, the client's among them";
    EXPECT_GE(open, 1u) << "the newest idle connections are still open";
    for (size_t i = 0; i + open < idle.size(); ++i)
        EXPECT_FALSE(idle[i]->Open()) << "the oldest made way first: " << i;
}

// A wrong token, and any body where none belongs, are refused on the head: the answer comes
// while the body has not been sent, and the connection ends with it.
TEST_F(ScreenServerTest, TheTokenIsCheckedOnTheHeadAndAGetTakesNoBody) {
    const std::string own = "Host: 127.0.0.1:" + port_ + "\r\nOrigin: " + Origin() + "\r\n";
    const std::string exchange =
        "POST /api/tab HTTP/1.1\r\n" + own + "Content-Type: application/json\r\nKestrum-Token: ";
    struct Case {
        const char* name;
        std::string head;
        const char* status;
    };
    const Case cases[] = {
        {"a made-up token", exchange + std::string(32, '7') + "\r\nContent-Length: 60000\r\n\r\n",
         "HTTP/1.1 403 "},
        {"the token, with more body than an exchange needs",
         exchange + kToken + "\r\nContent-Length: 2000\r\n\r\n", "HTTP/1.1 413 "},
        {"a body to the page", "GET / HTTP/1.1\r\n" + own + "Content-Length: 10\r\n\r\n",
         "HTTP/1.1 413 "},
        {"a chunked body to a script",
         "GET /screen.js HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 413 "},
        {"a body to the state",
         "GET /api/state HTTP/1.1\r\n" + own + "Kestrum-Tab-Secret: " + secret_ +
             "\r\nContent-Length: 10\r\n\r\n",
         "HTTP/1.1 413 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawSocket socket(server_->Port());
        ASSERT_TRUE(socket.Send(c.head));
        // Well before the five seconds that a body may take.
        EXPECT_TRUE(socket.ClosedWithin(3s));
        EXPECT_EQ(socket.Received().rfind(c.status, 0), 0u) << socket.Received();
    }
    // An empty body is no body, and the exchange's own body is read.
    test::RawSocket page(server_->Port());
    ASSERT_TRUE(page.Send("GET / HTTP/1.1\r\n" + own + "Content-Length: 0\r\n\r\n" + exchange +
                          kToken + "\r\nContent-Length: 2\r\n\r\n{}"));
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (page.Received().find("\"secret\"") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        page.Read(100ms);
    }
    EXPECT_EQ(page.Received().rfind("HTTP/1.1 200 ", 0), 0u) << page.Received();
    EXPECT_THAT(page.Received(), HasSubstr("\"secret\""));
}

// A tab's secret goes with the name the tab gave when it traded the token, and with no other:
// it cannot speak for another tab, nor take the screen in another's name.
TEST_F(ScreenServerTest, ATabsSecretGoesOnlyWithTheNameItWasIssuedTo) {
    httplib::Client client = Client();
    const auto exchange = [&](const std::string& tab) {
        return client.Post(
            "/api/tab",
            {{"Kestrum-Token", kToken}, {"Origin", Origin()}, {"Kestrum-Tab-Name", tab}}, "{}",
            "application/json");
    };
    auto opened = exchange("tab-a");
    ASSERT_EQ(Status(opened), 200);
    const std::string secret = nlohmann::json::parse(opened->body).at("secret");
    const auto as = [&](const char* tab) {
        httplib::Headers headers{{"Kestrum-Tab-Secret", secret}, {"Origin", Origin()}};
        if (tab) headers.emplace("Kestrum-Tab-Name", tab);
        return headers;
    };
    EXPECT_EQ(Status(client.Get("/api/state", as("tab-a"))), 200);
    for (const char* other : {"tab-b", "tab-A", "tab-aa", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Status(client.Get("/api/state", as(other))), 401);
        EXPECT_EQ(Status(client.Post("/api/claim", as(other), "{}", "application/json")), 401);
    }
    EXPECT_EQ(Status(client.Get("/api/state", as(nullptr))), 401);
    EXPECT_EQ(Status(client.Post("/api/claim", as("tab-a"), "{}", "application/json")), 200);
    EXPECT_EQ(Status(exchange(std::string(65, 'x'))), 400) << "longer than a tab's name";
}

// The server of this fixture keeps at most eight connections, each given the default five
// seconds for its head.
class ScreenServerSlots : public ScreenServerTest {
  protected:
    void SetUp() override {
        ScreenServerTest::SetUp();
        ScreenServerOptions options{0, help_ / "help", 300ms, 64 * 1024};
        options.maxConnections = 8;
        server_->Stop();
        server_ = std::make_unique<ScreenServer>(ui_, model_, gate_, options);
        server_->Start();
        port_ = std::to_string(server_->Port());
    }

    // Asks for the state on the connection, as the page does; true once it is answered.
    bool AskState(test::RawSocket& socket) {
        const auto answers = [&] {
            size_t n = 0;
            for (size_t at = socket.Received().find("HTTP/1.1 200 "); at != std::string::npos;
                 at = socket.Received().find("HTTP/1.1 200 ", at + 1)) {
                ++n;
            }
            return n;
        };
        const size_t before = answers();
        if (!socket.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + port_ +
                         "\r\nKestrum-Tab-Secret: " + secret_ + "\r\n\r\n")) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (answers() == before && socket.Open() && std::chrono::steady_clock::now() < end)
            socket.Read(50ms);
        return answers() > before;
    }
};

// A connection that has shown a tab secret keeps its place however many come that have shown
// nothing. Those make way for each other, the oldest first, whether they are sending their
// heads or not reading their answers; once only proven connections are open, a new one is
// closed at once.
TEST_F(ScreenServerSlots, AConnectionWithASecretNeverMakesWayForOneWithout) {
    if (!test::RawSocket::SeesHangUpBehindUnreadData())
        GTEST_SKIP() << "the connections made to make way have answers queued that they never "
                        "read, and Windows' sockets show those rather than the server's reset; "
                        "the Linux build tells which ones it closed";
    auto proven = std::make_unique<test::RawSocket>(server_->Port());
    ASSERT_TRUE(AskState(*proven));

    // Seven clients that ask for the page's script a thousand times over and never read.
    std::string pipelined;
    for (int i = 0; i < 1000; ++i)
        pipelined += "GET /screen.js HTTP/1.1\r\nHost: 127.0.0.1:" + port_ + "\r\n\r\n";
    std::vector<std::unique_ptr<test::RawSocket>> unread;
    for (int i = 0; i < 7; ++i) {
        unread.push_back(std::make_unique<test::RawSocket>(server_->Port()));
        ASSERT_TRUE(unread.back()->Send(pipelined));
    }
    std::this_thread::sleep_for(300ms);  // their answers fill what the sockets hold
    httplib::Client fresh = Client();
    fresh.set_read_timeout(2, 0);
    EXPECT_EQ(Status(fresh.Get("/")), 200) << "no place for a new connection";
    // How many of the sockets the server has closed, once it has accepted those that were
    // still waiting for it (within a few seconds).
    const auto hung = [](const std::vector<std::unique_ptr<test::RawSocket>>& sockets,
                         long expected) {
        const auto count = [&] {
            return std::count_if(sockets.begin(), sockets.end(), [](auto& s) { return s->Hung(); });
        };
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (count() < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return count();
    };
    EXPECT_EQ(hung(unread, 1), 1) << "one of those that read nothing made way";
    EXPECT_FALSE(proven->Hung());

    // Twenty that send nothing: each takes the place of an older one that has shown nothing.
    std::vector<std::unique_ptr<test::RawSocket>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<test::RawSocket>(server_->Port()));
    ASSERT_TRUE(AskState(*proven)) << "the connection with a secret made way";
    // The new connection above holds a place too.
    EXPECT_EQ(hung(unread, 7), 7);
    EXPECT_EQ(hung(idle, 13), 13);
    for (size_t i = 13; i < idle.size(); ++i)
        EXPECT_FALSE(idle[i]->Hung()) << "the oldest go first";

    // Seven more that show the secret take the places of the idle ones; then there is none
    // for a connection that has shown nothing yet, and every proven one is still served.
    std::vector<std::unique_ptr<test::RawSocket>> all;
    all.push_back(std::move(proven));
    for (int i = 0; i < 7; ++i) {
        all.push_back(std::make_unique<test::RawSocket>(server_->Port()));
        ASSERT_TRUE(AskState(*all.back())) << i;
    }
    EXPECT_EQ(hung(idle, 20), 20);
    test::RawSocket late(server_->Port());
    EXPECT_TRUE(late.ClosedWithin(2s)) << "a connection over the bound stays open";
    EXPECT_EQ(late.Received(), "");
    for (size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(AskState(*all[i])) << i;
}

// What the server's end of a connection holds unsent or unacknowledged: /proc/net/tcp lists
// each socket as "sl local_address rem_address st tx_queue:rx_queue ...", in hexadecimal;
// -1 when there is no such socket.
long SendQueueOf(int serverPort, int clientPort) {
    std::ifstream table("/proc/net/tcp");
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", serverPort);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", clientPort);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues;
        fields >> slot >> from >> to >> state >> queues;
        if (from == local && to == remote)
            return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return -1;
}

// A client that has shown nothing, asks for the page's script a thousand times over and
// never reads: once its own socket is full, the server holds no more than a small buffer of
// answers for it (some 64 KiB), not the megabytes the system would let a connection queue.
TEST_F(ScreenServerTest, AnswersThatAClientWithoutASecretNeverReadsAreQueuedOnlySoFar) {
    std::string pipelined;
    for (int i = 0; i < 1000; ++i)
        pipelined += "GET /screen.js HTTP/1.1\r\nHost: 127.0.0.1:" + port_ + "\r\n\r\n";
    test::RawSocket unread(server_->Port());
    ASSERT_TRUE(unread.Send(pipelined));
    // The queue grows while the answers fill the client's socket, then stands still.
    long queued = -1, previous = -2;
    int still = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (still < 3 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        queued = SendQueueOf(server_->Port(), unread.LocalPort());
        still = queued > 0 && queued == previous ? still + 1 : 0;
        previous = queued;
    }
    EXPECT_GT(queued, 0) << "the answers did not fill the client's socket";
    EXPECT_LE(queued, 128 * 1024) << "queued for a client that reads nothing";
}

TEST_F(ScreenServerTest, ListensOnLoopbackOnlyAndRefusesATakenPort) {
    // /proc/net/tcp lists each socket as "sl local_address rem_address st ...", addresses in
    // hexadecimal; 0100007F is 127.0.0.1 and 0A the listening state.
    std::ifstream table("/proc/net/tcp");
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", server_->Port());
    std::vector<std::string> listeners;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == port)
            listeners.push_back(local);
    }
    EXPECT_THAT(listeners, ::testing::ElementsAre(std::string("0100007F") + port));

    UiQueue ui;
    ScreenServer second(ui, model_, gate_, ScreenServerOptions{server_->Port(), help_.Path()});
    try {
        second.Start();
        ADD_FAILURE() << "a second server started on a taken port";
    } catch (const ScreenError& error) {
        EXPECT_THAT(error.what(), HasSubstr("127.0.0.1:" + port_));
        EXPECT_THAT(error.what(), HasSubstr("--port"));
    }
}

TEST_F(ScreenServerTest, HelpTopicsOpenWithATicketAndFromTheHelpFolderOnly) {
    httplib::Client client = Client();
    const std::string address = HelpAddress("topic.htm");
    auto topic = client.Get(address.c_str());
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->status, 200) << "the help tab holds no secret: the ticket is enough";
    EXPECT_EQ(topic->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(topic->body, "<title>帮助</title>");
    EXPECT_THAT(topic->get_header_value("Content-Security-Policy"),
                HasSubstr("default-src 'none'"));
    EXPECT_EQ(topic->get_header_value("Referrer-Policy"), "no-referrer");
    const std::string ticket = address.substr(6, 32);
    EXPECT_TRUE(gate_.IsHelpTicket(ticket));
    EXPECT_FALSE(gate_.IsHelpTicket(ticket, AccessGate::Clock::now() + AccessGate::kTicketLifetime))
        << "a ticket runs out";
    EXPECT_EQ(Status(client.Get("/help/topic.htm", Own())), 401) << "the tab secret is no ticket";
    EXPECT_EQ(Status(client.Get(("/help/" + secret_ + "/topic.htm").c_str(), Own())), 401);

    const std::string folder = address.substr(0, address.size() - std::string("topic.htm").size());
    for (const char* path : {"..%2Fsecret.txt", "../secret.txt", "link.htm", "%2Fetc%2Fpasswd",
                             "missing.htm", ".", "", "%zz"}) {
        SCOPED_TRACE(path);
        auto refused = client.Get((folder + path).c_str());
        EXPECT_NE(Status(refused), 200);
        if (refused) {
            EXPECT_THAT(refused->body, ::testing::Not(HasSubstr("outside")));
        }
    }
}

// One place to type: the tab that claimed the screen last drives it; another tab's requests
// are answered with "elsewhere" and change nothing, until it claims the screen back.
TEST_F(ScreenServerTest, TheNewestTabDrivesTheScreenAndAnOlderOneCanTakeItBack) {
    httplib::Client client = Client();
    const auto tab = [&](const char* name) { return With("Kestrum-Tab-Name", name); };
    const auto elsewhere = [&](const httplib::Result& result) {
        return result && result->status == 200 && result->body == R"({"elsewhere":true})";
    };
    ASSERT_EQ(Status(client.Post("/api/claim", tab("first"), "{}", "application/json")), 200);
    auto state = client.Get("/api/state", tab("first"));
    ASSERT_EQ(Status(state), 200);
    EXPECT_THAT(state->body, HasSubstr(R"("windows":)"));

    auto claimed = client.Post("/api/claim", tab("second"), "{}", "application/json");
    ASSERT_EQ(Status(claimed), 200);
    EXPECT_THAT(claimed->body, HasSubstr(R"("windows":)"));
    EXPECT_TRUE(elsewhere(client.Get("/api/state", tab("first"))));
    EXPECT_TRUE(
        elsewhere(client.Post("/api/input", tab("first"), R"({"events":[]})", "application/json")));
    EXPECT_TRUE(elsewhere(client.Post("/api/quit", tab("first"), "{}", "application/json")));
    EXPECT_FALSE(model_.Quitting()) << "the older tab cannot quit the host";
    EXPECT_TRUE(elsewhere(client.Get("/api/state", Own()))) << "a request naming no tab";

    ASSERT_EQ(Status(client.Post("/api/claim", tab("first"), "{}", "application/json")), 200);
    EXPECT_FALSE(elsewhere(client.Get("/api/state", tab("first"))));
    EXPECT_TRUE(elsewhere(client.Get("/api/state", tab("second"))));
    EXPECT_EQ(Status(client.Post("/api/claim", tab(std::string(65, 'x').c_str()), "{}",
                                 "application/json")),
              400);
}

TEST_F(ScreenServerTest, ABusyOrStoppedUserInterfaceThreadGives503) {
    httplib::Client client = Client();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ui_.Post([released] { released.wait(); });
    auto busy = client.Get("/api/state", Own());
    EXPECT_EQ(Status(busy), 503);
    EXPECT_THAT(busy->body, HasSubstr("busy"));
    release.set_value();
    EXPECT_EQ(Status(client.Get("/api/state", Own())), 200);

    auto quit = client.Post("/api/quit", Own(), "{}", "application/json");
    ASSERT_EQ(Status(quit), 200);
    EXPECT_THAT(quit->body, HasSubstr(R"("quitting":true)"));
    auto after = client.Get("/api/state", Own());
    EXPECT_EQ(Status(after), 503);
    EXPECT_THAT(after->body, HasSubstr("stopping"));
}

}  // namespace
}  // namespace kestrum::screen
