// kestrum-host as an installation gives it: installed with cmake --install into a DESTDIR,
// the installed tree moved somewhere else, and run from a folder of its own with a fresh
// HOME. It must find its modules, help and dictionaries there, create its database in the
// XDG folders, serve its screen, and hold no reference to the trees it was built from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/proof/ScreenClient.h"

namespace {

using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
    int status = -1;
    std::string out;  // standard output and standard error
};

Outcome Shell(const std::string& command) {
    Outcome run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string Quote(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef KESTRUM_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class InstalledHost : public ::testing::Test {
  protected:
    void SetUp() override {
        builderHome_ = getenv("HOME") ? getenv("HOME") : "/root";
        const std::filesystem::path stage = scratch_.Path() / "stage";
        const Outcome install =
            Shell("DESTDIR=" + Quote(stage) + " '" KESTRUM_CMAKE "' --install " +
                  Quote(KESTRUM_BUILD_DIR) + " --prefix /usr");
        ASSERT_EQ(install.status, 0) << install.out;
        // Out of the way of the place it was installed to: only relative paths can work.
        std::filesystem::rename(stage, root_);
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(work_);
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(work_);
        // A fresh user: the XDG folders follow from HOME alone.
        setenv("HOME", home_.c_str(), 1);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "LD_LIBRARY_PATH"})
            unsetenv(variable);
        // Its messages in English, unless a test names another language.
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(variable);
        setenv("LANG", "C.UTF-8", 1);
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

    // Runs the installed host with the arguments.
    Outcome Host(const std::string& args) const { return Shell(Quote(Program()) + " " + args); }
    std::filesystem::path Program() const {
        return prefix_ / KESTRUM_INSTALL_BINDIR / "kestrum-host";
    }

    proof::TempDir scratch_{"kestrum-install"};
    std::filesystem::path root_ = scratch_.Path() / "moved";
    std::filesystem::path prefix_ = root_ / "usr";
    std::filesystem::path home_ = scratch_.Path() / "home";
    std::filesystem::path work_ = scratch_.Path() / "elsewhere";
    std::filesystem::path saved_;
    std::string builderHome_;
};

TEST_F(InstalledHost, HoldsEveryPartAndNoPathOfTheTreesItWasBuiltFrom) {
    for (const std::filesystem::path& part : {
             std::filesystem::path(KESTRUM_INSTALL_BINDIR) / "kestrum-host",
             std::filesystem::path(KESTRUM_INSTALL_MODULEDIR) / "libPelmora.so",
             std::filesystem::path(KESTRUM_INSTALL_DATADIR) / "help" / "RelationSet_bz.htm",
             std::filesystem::path(KESTRUM_INSTALL_DOCDIR) / "kestrum.example.toml",
             std::filesystem::path(KESTRUM_INSTALL_DOCDIR) / "copyright",
             std::filesystem::path(KESTRUM_INSTALL_MANDIR) / "man1" / "kestrum-host.1.gz",
             std::filesystem::path(KESTRUM_INSTALL_LOCALEDIR) / "zh_CN" / "LC_MESSAGES" /
                 "kestrum.mo",
         }) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix_ / part)) << part;
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const bool compressed = entry.path().extension() == ".gz";
        const std::string content =
            compressed ? Shell("gzip -dc " + Quote(entry.path())).out : ReadFile(entry.path());
        // Run paths included: the binaries find each other through $ORIGIN. The sanitizers
        // record each source's full name for their reports, so their builds are let off.
        for (const std::string& path :
             {std::string(KESTRUM_SOURCE_DIR), std::string(KESTRUM_BUILD_DIR),
              std::string(builderHome_)}) {
            if (path.size() < 2 || (kSanitized && path != builderHome_)) continue;
            EXPECT_EQ(content.find(path), std::string::npos) << entry.path() << " names " << path;
        }
    }
    EXPECT_GE(files, 8u);
}

TEST_F(InstalledHost, FindsItsModulesDictionariesAndDatabaseWhereItIsInstalled) {
    // The platform library comes from the installation, not from the build tree.
    const Outcome libraries = Shell("LD_TRACE_LOADED_OBJECTS=1 " + Quote(Program()));
    EXPECT_THAT(libraries.out, HasSubstr("libplatform.so => " + prefix_.string() + "/"));

    Outcome run = Host("modules");
    EXPECT_EQ(run.status, 0) << run.out;
    const std::filesystem::path modules = prefix_ / KESTRUM_INSTALL_MODULEDIR;
    EXPECT_EQ(run.out,
              "Modules in " + modules.string() +
                  ":\n  libPelmora.so: Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1\n");

    // The catalogue of its messages, in share/locale of the installation.
    run = Shell("LANG=zh_CN.UTF-8 " + Quote(Program()) + " modules");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr(modules.string() + " 中的模块：\n"));

    run = Host("codes 长女");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "长女\tZN\tTV\n");

    const std::filesystem::path db = home_ / ".local" / "share" / "kestrum" / "kestrum.db";
    run = Host("initdb");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "Created the SQLite database " + db.string() +
                           ": table p_qsgx with 84 standard relations.\n");
    EXPECT_TRUE(std::filesystem::exists(db));

    // Flags still win over what the installation offers.
    std::filesystem::create_directories(work_ / "empty");
    run = Host("modules --modules empty");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("Modules in " + (work_ / "empty").string() + ":\n  (none)\n"));
}

TEST_F(InstalledHost, ServesItsPageHelpAndTheRelationWindow) {
    const std::filesystem::path db = home_ / ".local" / "share" / "kestrum" / "kestrum.db";
    proof::ScreenHost host(Program().string(), db.string());
    proof::ScreenClient client(host);

    const proof::Reply page = client.Get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("<script"));
    EXPECT_EQ(client.Get("/screen.js").status, 200);

    const proof::Reply opened = client.Post("/api/open", json{{"entry", 0}, {"since", -1}});
    ASSERT_EQ(opened.status, 200) << opened.body;
    const json state = opened.Json();
    const json* list = proof::ScreenClient::ControlPicture(state, "Tlst_Relation");
    ASSERT_NE(list, nullptr) << opened.body;
    EXPECT_EQ(list->at("count"), 84);
    EXPECT_EQ(list->at("focusedRow"), 0);

    // F1 opens the window's help topic; the page gets its address in the answer.
    const json f1 =
        json{{"window", proof::ScreenClient::WindowId(state)}, {"type", "key"}, {"vk", 112}};
    const proof::Reply pressed = client.Post(
        "/api/input", json{{"events", json::array({f1})}, {"since", state.at("lastNote")}});
    ASSERT_EQ(pressed.status, 200) << pressed.body;
    const json answer = pressed.Json();
    std::string topic;
    for (const json& note : answer.at("notes")) {
        if (note.value("kind", "") == "help") topic = note.value("url", "");
    }
    ASSERT_THAT(topic, EndsWith("/RelationSet_bz.htm")) << pressed.body;
    const proof::Reply help = client.Get(topic);
    EXPECT_EQ(help.status, 200);
    EXPECT_EQ(help.body, ReadFile(KESTRUM_SOURCE_DIR "/help/RelationSet_bz.htm"));
    EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
