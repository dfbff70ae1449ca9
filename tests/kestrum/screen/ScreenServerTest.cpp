// The screen's HTTP server on a loopback port, as a browser or an intruder meets it: the
// token and its exchange for the session cookie, the refusals for a missing session, a
// foreign Host, Origin or fetch site, an oversized body, and what happens when the
// user-interface thread does not answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "kestrum/screen/ScreenServer.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum::screen {
namespace {

using ::testing::HasSubstr;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kSession = "fedcba9876543210fedcba9876543210";

class ScreenServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(help_ / "help");
        std::ofstream(help_ / "help" / "topic.htm") << "<title>帮助</title>";
        std::ofstream(help_ / "secret.txt") << "outside the help folder";
        std::filesystem::create_symlink(help_ / "secret.txt", help_ / "help" / "link.htm");
        server_ = std::make_unique<ScreenServer>(
            ui_, model_, gate_,
            ScreenServerOptions{0, help_ / "help", std::chrono::milliseconds(300), 64 * 1024});
        server_->Start();
        port_ = std::to_string(server_->Port());
        uiThread_ = std::thread([this] { ui_.Run(); });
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
    // The headers of the page itself.
    httplib::Headers Own() const {
        return {{"Cookie", std::string("other=1; kestrum_session=") + kSession},
                {"Origin", "http://127.0.0.1:" + port_}};
    }
    httplib::Headers With(std::string name, std::string value) const {
        httplib::Headers headers = Own();
        headers.erase(name);
        headers.emplace(std::move(name), std::move(value));
        return headers;
    }
    int Status(const httplib::Result& result) const { return result ? result->status : -1; }

    test::TempDir help_;
    ModuleHost modules_;
    Shelf shelf_{modules_};
    ScreenPresentation presentation_{help_ / "help"};
    ScreenModel model_{shelf_, presentation_};
    UiQueue ui_;
    AccessGate gate_{kToken, kSession};
    std::unique_ptr<ScreenServer> server_;
    std::string port_;
    std::thread uiThread_;
};

TEST_F(ScreenServerTest, TheTokenIsExchangedForAStrictHttpOnlyCookie) {
    EXPECT_EQ(gate_.StartUrl(), "http://127.0.0.1:" + port_ + "/?token=" + kToken);
    httplib::Client client = Client();
    auto exchange = client.Get((std::string("/?token=") + kToken).c_str());
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->status, 303);
    EXPECT_EQ(exchange->get_header_value("Location"), "/") << "the token leaves the address";
    const std::string cookie = exchange->get_header_value("Set-Cookie");
    EXPECT_THAT(cookie, HasSubstr(std::string("kestrum_session=") + kSession + ";"));
    EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
    EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
    EXPECT_THAT(cookie, HasSubstr("Path=/"));
    EXPECT_THAT(cookie, ::testing::Not(HasSubstr(kToken)));

    auto page = client.Get("/", {{"Cookie", std::string("kestrum_session=") + kSession}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(page->body, HasSubstr("screen.js"));
    EXPECT_THAT(page->get_header_value("Content-Security-Policy"),
                HasSubstr("frame-ancestors 'none'"));

    auto wrong = client.Get("/?token=0123456789abcdef0123456789abcdee");
    EXPECT_EQ(Status(wrong), 403);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
    auto empty = client.Get("/?token=");
    EXPECT_EQ(Status(empty), 403);
}

TEST_F(ScreenServerTest, EveryRequestWithoutTheSessionIsForbidden) {
    httplib::Client client = Client();
    const std::vector<httplib::Headers> strangers = {
        {},
        {{"Cookie", "kestrum_session=fedcba9876543210fedcba987654321"}},   // one digit short
        {{"Cookie", "kestrum_session=fedcba9876543210fedcba9876543211"}},  // one digit off
        {{"Cookie", std::string("session=") + kSession}},
        {{"Cookie", std::string("kestrum_session=") + kToken}},  // the token is not the session
    };
    const std::vector<std::string> paths = {"/",
                                            "/screen.js",
                                            "/api/state",
                                            "/help/topic.htm",
                                            "/no-such-file",
                                            std::string("/api/state?token=") + kToken};
    for (size_t i = 0; i < strangers.size(); ++i) {
        for (const std::string& path : paths) {
            SCOPED_TRACE("stranger " + std::to_string(i) + " asks for " + path);
            EXPECT_EQ(Status(client.Get(path.c_str(), strangers[i])), 403);
        }
    }
    httplib::Headers origin = {{"Origin", "http://127.0.0.1:" + port_}};
    EXPECT_EQ(Status(client.Post("/api/quit", origin, "{}", "application/json")), 403);
    EXPECT_EQ(Status(client.Get("/api/state", Own())), 200)
        << "the refused quit did not stop the host";
}

TEST_F(ScreenServerTest, ForeignHostsOriginsAndSitesAreForbiddenEvenWithTheSession) {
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

TEST_F(ScreenServerTest, HelpTopicsComeFromTheHelpFolderOnly) {
    httplib::Client client = Client();
    auto topic = client.Get("/help/topic.htm", Own());
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->status, 200);
    EXPECT_EQ(topic->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(topic->body, "<title>帮助</title>");
    EXPECT_THAT(topic->get_header_value("Content-Security-Policy"),
                HasSubstr("default-src 'none'"));
    for (const char* path : {"/help/..%2Fsecret.txt", "/help/../secret.txt", "/help/link.htm",
                             "/help/%2Fetc%2Fpasswd", "/help/missing.htm", "/help/."}) {
        SCOPED_TRACE(path);
        auto refused = client.Get(path, Own());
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
    const auto tab = [&](const char* name) { return With("X-Kestrum-Tab", name); };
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
