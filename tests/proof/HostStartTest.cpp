// What the real host does as it starts: it loads the PostgreSQL client library only when its
// database is a PostgreSQL server, so that a host over SQLite starts without it; and on a
// desktop it opens its screen in the browser (a stand-in here, first on PATH and named in
// $BROWSER) through a page of the user's alone, without the token ever standing in a process's
// command line or environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/kestrum/TestSupport.h"
#include "tests/proof/ProofRig.h"
#include "tests/proof/ScreenClient.h"

namespace proof {
namespace {

using nlohmann::json;

bool MapsLibpq(ChildProcess& process) {
    std::ifstream maps("/proc/" + std::to_string(process.Pid()) + "/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    if (text.str().empty()) throw std::runtime_error("cannot read the host's memory map");
    return text.str().find("/libpq.so") != std::string::npos;
}

TEST(HostStart, LoadsLibpqOnlyForAPostgresDatabase) {
    TempDir dir("pelmora-host-start");
    {
        ScreenHost host(KESTRUM_HOST_PATH, dir / "kestrum.db");
        EXPECT_FALSE(MapsLibpq(host.Process()));
        // Nor does the window, whose data objects open connections of their own.
        ScreenClient client(host);
        const Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
        ASSERT_EQ(opened.status, 200) << opened.body;
        EXPECT_FALSE(MapsLibpq(host.Process()));
    }
    const std::string admin = kestrum::test::PgAdminConnection();
    if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running";
    kestrum::test::PgTestDatabase pg(admin);
    ScreenHost host(KESTRUM_HOST_PATH, pg.Connection());
    EXPECT_TRUE(MapsLibpq(host.Process()));
    ScreenClient client(host);
    const Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
    EXPECT_EQ(opened.status, 200) << opened.body;
}

// ---- Opening the browser on a desktop

// Environment variables set for the programs a test starts, restored at its end.
class Environment {
  public:
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        unsetenv(name.c_str());
    }

  private:
    void Save(const std::string& name) {
        const char* value = getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

// Whether the process runs: it exists and has not ended (a zombie that its new parent has not
// collected yet has ended).
bool Alive(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// A stand-in browser: it records the words it was started with, the signals it blocks and
// ignores as it starts, and its process id, then stays until the test lets it go (or for
// 20 s), as a browser stays open. It is a Perl script (Debian's perl-base is always there):
// a shell would unblock every signal first. Installed under both names the host may start, a
// name for $BROWSER and xdg-open.
class StandInBrowser {
  public:
    explicit StandInBrowser(const TempDir& dir)
        : bin_(dir.Path() / "bin"), record_(dir.Path() / "record") {
        std::filesystem::create_directories(bin_);
        std::filesystem::create_directories(record_);
        std::ofstream(Program()) << R"(#!/usr/bin/perl
use strict;
(my $record = $0) =~ s{/[^/]*$}{/../record};
open(my $argv, '>', "$record/argv") or die;
print $argv map { "$_\n" } ($0, @ARGV);
close $argv;
open(my $status, '<', '/proc/self/status') or die;
open(my $signals, '>', "$record/signals") or die;
while (<$status>) { print $signals $_ if /^Sig(Blk|Ign):/ }
close $signals;
open(my $pid, '>', "$record/pid.part") or die;
print $pid "$$\n";
close $pid;
rename("$record/pid.part", "$record/pid") or die;
for (1 .. 400) { last if -e "$record/release"; select(undef, undef, undef, 0.05) }
)";
        std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
        std::filesystem::create_symlink(Program(), bin_ / "xdg-open");
    }
    ~StandInBrowser() {
        std::ofstream(record_ / "release").flush();
        if (Started()) WaitFor([&] { return !Alive(Pid()); });
    }

    std::filesystem::path Program() const { return bin_ / "kestrum-test-browser"; }
    const std::filesystem::path& Bin() const { return bin_; }
    bool Started() const { return std::filesystem::exists(record_ / "pid"); }
    pid_t Pid() const { return std::stoi(ReadAll(record_ / "pid")); }
    std::vector<std::string> Argv() const { return Lines(ReadAll(record_ / "argv")); }
    // The mask of a line "SigBlk:" or "SigIgn:" of its status.
    uint64_t Signals(const std::string& kind) const {
        for (const std::string& line : Lines(ReadAll(record_ / "signals"))) {
            if (line.rfind(kind + ":", 0) == 0)
                return std::stoull(line.substr(kind.size() + 1), nullptr, 16);
        }
        throw std::runtime_error("the stand-in browser recorded no " + kind);
    }

  private:
    std::filesystem::path bin_, record_;
};

// The processes whose command line or environment holds text, as "PID cmdline" or "PID
// environ", among all this user may read; and whether the process seen was among those read.
std::vector<std::string> ProcessesHolding(const std::string& text, pid_t seen, bool& sawIt) {
    std::vector<std::string> holders;
    sawIt = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        for (const char* part : {"cmdline", "environ"}) {
            std::ifstream in(entry.path() / part, std::ios::binary);
            if (!in) continue;  // gone, or another user's
            std::ostringstream content;
            content << in.rdbuf();
            if (name == std::to_string(seen) && !content.str().empty()) sawIt = true;
            if (content.str().find(text) != std::string::npos) holders.push_back(name + " " + part);
        }
    }
    return holders;
}

constexpr uint64_t Bit(int signal) {
    return uint64_t{1} << (signal - 1);
}

enum class Stop { Signal, PageQuit };

struct OpenCase {
    const char* name;
    const char* session;   // DISPLAY or WAYLAND_DISPLAY
    bool browserVariable;  // $BROWSER names the stand-in; otherwise xdg-open is found on PATH
    bool runtimeFolder;    // $XDG_RUNTIME_DIR set; otherwise the page goes to the cache folder
    Stop stop;
};

class HostOpensBrowser : public ::testing::TestWithParam<OpenCase> {
  protected:
    void SetUp() override {
        // No session, browser or settings of whoever runs the tests.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "XDG_RUNTIME_DIR"})
            env_.Unset(name);
        env_.Set("XDG_CONFIG_HOME", dir_ / "config");
        env_.Set("XDG_CACHE_HOME", dir_ / "cache");
        const char* path = getenv("PATH");
        env_.Set("PATH", browser_.Bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    }

    TempDir dir_{"pelmora-host-browser"};
    Environment env_;
    StandInBrowser browser_{dir_};
    std::filesystem::path runtime_ = dir_.Path() / "run";
};

TEST_P(HostOpensBrowser, OnAPrivatePageWithoutTheTokenInSight) {
    const OpenCase& c = GetParam();
    env_.Set(c.session, c.session == std::string("DISPLAY") ? ":99" : "wayland-0");
    if (c.browserVariable)
        env_.Set("BROWSER",
                 "kestrum-no-such-browser %s:" + browser_.Program().string() + " --new-tab %s");
    if (c.runtimeFolder) env_.Set("XDG_RUNTIME_DIR", runtime_.string());
    const std::filesystem::path folder =
        c.runtimeFolder ? runtime_ / "kestrum" : dir_.Path() / "cache" / "kestrum";

    ScreenHost host(KESTRUM_HOST_PATH, dir_ / "kestrum.db", {}, ScreenHost::Browser::AsConfigured);
    ASSERT_TRUE(WaitFor([&] { return browser_.Started(); })) << "the browser was not started";
    const std::filesystem::path page =
        folder / ("screen-" + std::to_string(host.Process().Pid()) + ".html");
    const std::string address = "file://" + page.string();
    const std::vector<std::string> expected =
        c.browserVariable
            ? std::vector<std::string>{browser_.Program().string(), "--new-tab", address}
            : std::vector<std::string>{(browser_.Bin() / "xdg-open").string(), address};
    EXPECT_EQ(browser_.Argv(), expected);

    // The page: the user's alone, in a folder of the user's alone, leading to the printed address
    // and nowhere else.
    struct stat file {
    }, parent{};
    ASSERT_EQ(lstat(page.c_str(), &file), 0) << page;
    ASSERT_EQ(lstat(folder.c_str(), &parent), 0) << folder;
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISDIR(parent.st_mode));
    EXPECT_EQ(parent.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_uid, geteuid());
    const std::string text = ReadAll(page);
    EXPECT_NE(text.find("http-equiv=\"refresh\" content=\"0; url=" + host.StartUrl() + "\""),
              std::string::npos)
        << text;
    for (size_t at = text.find("http"); at != std::string::npos; at = text.find("http", at + 1)) {
        if (text.compare(at, 10, "http-equiv") == 0) continue;
        EXPECT_EQ(text.compare(at, host.StartUrl().size(), host.StartUrl()), 0)
            << text.substr(at, 60);
    }
    ScreenClient client(host);  // the page's token lets a tab in

    // No command line or environment holds the token: the stand-in's and the host's were read.
    bool sawBrowser = false, sawHost = false;
    EXPECT_EQ(ProcessesHolding(host.Token(), browser_.Pid(), sawBrowser),
              std::vector<std::string>{});
    ProcessesHolding(host.Token(), host.Process().Pid(), sawHost);
    EXPECT_TRUE(sawBrowser && sawHost);

    // The browser stops on the signals a user sends, and holds none of the host's sockets.
    for (const char* kind : {"SigBlk", "SigIgn"}) {
        EXPECT_EQ(browser_.Signals(kind) & (Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP)), 0u) << kind;
    }
    const std::filesystem::path fds = "/proc/" + std::to_string(browser_.Pid()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds)) {
        std::error_code gone;
        EXPECT_EQ(std::filesystem::read_symlink(fd.path(), gone).string().rfind("socket:", 0),
                  std::string::npos)
            << fd.path();
    }

    if (c.stop == Stop::PageQuit) {
        const Reply quit = client.Post("/api/quit", std::string("{}"));
        ASSERT_EQ(quit.status, 200) << quit.body;
        EXPECT_EQ(host.Process().Wait(), 0);
    } else {
        EXPECT_EQ(host.Stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(page)) << "the page outlived the host";
    EXPECT_TRUE(Alive(browser_.Pid())) << "the browser stopped with the host";
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, HostOpensBrowser,
    ::testing::Values(OpenCase{"X11_BrowserVariable_RuntimeFolder_Signal", "DISPLAY", true, true,
                               Stop::Signal},
                      OpenCase{"Wayland_XdgOpen_CacheFolder_PageQuit", "WAYLAND_DISPLAY", false,
                               false, Stop::PageQuit}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// Where nothing may be opened, or nothing can be, the host still serves the address it printed
// and leaves no page behind.
TEST_F(HostOpensBrowser, NotOpenedTheHostServesOnAndLeavesNoPage) {
    const struct {
        const char* name;
        std::function<void(Environment&, const std::filesystem::path& runtime)> prepare;
        std::vector<std::string> flags;
    } cases[] = {
        {"no graphical session", [](Environment&, const auto&) {}, {}},
        {"--no-browser",
         [](Environment& env, const auto&) { env.Set("DISPLAY", ":99"); },
         {"--no-browser"}},
        {"no browser to be found",
         [&](Environment& env, const auto&) {
             env.Set("DISPLAY", ":99");
             env.Set("BROWSER", "kestrum-no-such-browser");
             env.Set("PATH", (dir_.Path() / "config").string());
         },
         {}},
        {"a runtime folder open to others",
         [](Environment& env, const std::filesystem::path& runtime) {
             env.Set("DISPLAY", ":99");
             std::filesystem::create_directories(runtime / "kestrum");
             std::filesystem::permissions(runtime / "kestrum", std::filesystem::perms(0755));
         },
         {}},
        {"a runtime folder that is a symbolic link",
         [&](Environment& env, const std::filesystem::path& runtime) {
             env.Set("DISPLAY", ":99");
             std::filesystem::create_directories(dir_.Path() / "elsewhere");
             std::filesystem::permissions(dir_.Path() / "elsewhere",
                                          std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(dir_.Path() / "elsewhere",
                                                       runtime / "kestrum");
         },
         {}},
    };
    env_.Set("XDG_RUNTIME_DIR", runtime_.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        std::filesystem::remove_all(runtime_ / "kestrum");
        c.prepare(env, runtime_);
        ScreenHost host(KESTRUM_HOST_PATH, dir_ / "kestrum.db", c.flags,
                        ScreenHost::Browser::AsConfigured);
        // The browser is started, if at all, before the host says how to stop it.
        std::string line;
        ASSERT_TRUE(host.Process().ReadLine(line, 60000));
        EXPECT_EQ(line, "Press Ctrl+C to stop the host.");
        for (const std::filesystem::path& folder :
             {runtime_ / "kestrum", dir_.Path() / "elsewhere"}) {
            std::error_code none;
            for (const auto& entry : std::filesystem::directory_iterator(folder, none))
                ADD_FAILURE() << "a page: " << entry.path();
        }
        ScreenClient client(host);
        EXPECT_EQ(client.Get("/api/state").status, 200);
        EXPECT_EQ(host.Stop(), 0);
        EXPECT_FALSE(browser_.Started());
    }
}

}  // namespace
}  // namespace proof
