// Settings from the file and the command line reaching FuncStorage's CustomParam and
// rightparam, and the errors a bad file or flag gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/FuncStorage.h"
#include "kestrum/settings/CommandLine.h"
#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"
#include "tests/kestrum/ProgramRun.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using plat::OleCall;
using plat::OleGet;
using plat::Variant;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        paths_.configHome = dir_ / "config";
        paths_.dataHome = dir_ / "data";
        paths_.executableDir = dir_ / "bin";
        std::filesystem::create_directories(paths_.SettingsFile().parent_path());
    }

    void WriteSettings(const std::string& toml) const {
        std::ofstream(paths_.SettingsFile()) << toml;
    }

    // Parses a command line (without the program name); the invocation, or none with the
    // error written to Err().
    std::optional<Invocation> Parse(std::vector<std::string> args) {
        args.insert(args.begin(), "kestrum-host");
        std::vector<const char*> argv;
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        out_.str("");
        err_.str("");
        ParseResult result =
            ParseCommandLine(static_cast<int>(argv.size()), argv.data(), paths_, out_, err_);
        exitCode_ = result.exitCode;
        return result.invocation;
    }

    // FuncStorage as the module creates it, over the parsed settings.
    Variant FuncStorageOver(const Settings& settings) {
        server_.reset();  // one server at a time: the old one unregisters the classes
        context_ = std::make_shared<HostContext>(settings, test::Codes());
        server_ = std::make_unique<AutomationServer>(context_);
        return plat::CreateOleObject("Kestrum.FuncStorage");
    }

    std::string Err() const { return err_.str(); }

    test::TempDir dir_;
    HostPaths paths_;
    std::ostringstream out_, err_;
    int exitCode_ = -1;
    std::shared_ptr<HostContext> context_;
    std::unique_ptr<AutomationServer> server_;
};

TEST_F(SettingsTest, FileAndFlagsReachCustomParamAndRightparam) {
    WriteSettings(R"(
[parameters]
AreaCode = "3101150"
Color-1 = "#102030"
Color-2 = 0x0A0B0C
Color-5 = "#FFFFFF"

[operator]
rights = [1, 5]
)");
    auto invocation = Parse({"--color-5", "#FFEEDD"});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_EQ(invocation->settingsFile, paths_.SettingsFile());
    const Variant funcs = FuncStorageOver(invocation->settings);
    EXPECT_EQ(OleGet(funcs, "CustomParam", {Variant::FromUtf8("AreaCode")}).AsUtf8(), "3101150");
    EXPECT_EQ(OleGet(funcs, "CustomParam", {Variant::FromUtf8("Color-1")}).AsInteger(), 0x302010);
    EXPECT_EQ(OleGet(funcs, "CustomParam", {Variant::FromUtf8("Color-2")}).AsInteger(), 0x0A0B0C);
    EXPECT_EQ(OleGet(funcs, "CustomParam", {Variant::FromUtf8("Color-5")}).AsInteger(), 0xDDEEFF);
    EXPECT_EQ(OleCall(funcs, "rightparam").AsUtf8(), "1&&5");

    // A flag wins over the file; the empty rights list is a valid one.
    invocation = Parse({"--rights", "", "--area-code", " 110101 "});
    ASSERT_TRUE(invocation) << Err();
    const Variant overridden = FuncStorageOver(invocation->settings);
    EXPECT_EQ(OleCall(overridden, "rightparam").AsUtf8(), "");
    EXPECT_EQ(OleGet(overridden, "CustomParam", {Variant::FromUtf8("AreaCode")}).AsUtf8(),
              " 110101 ");
    EXPECT_EQ(OleGet(overridden, "CustomParam", {Variant::FromUtf8("Color-1")}).AsInteger(),
              0x302010);
}

TEST_F(SettingsTest, WithoutAFileTheDefaultsMakeAUsableFirstRun) {
    const auto invocation = Parse({});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_TRUE(invocation->settingsFile.empty());
    const Settings& s = invocation->settings;
    EXPECT_EQ(s.database, (paths_.dataHome / "kestrum" / "kestrum.db").string());
    EXPECT_EQ(s.areaCode.size(), 6u);
    EXPECT_EQ(s.rights, "1");
    EXPECT_EQ(s.modulesFolder, dir_ / "modules");
    EXPECT_NE(s.color1, s.color2);
}

TEST_F(SettingsTest, DictionariesAreFoundInTheXdgDataFolders) {
    const std::filesystem::path wubi = "rime-data/wubi86.dict.yaml";
    const auto place = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "...\n";
    };
    paths_.dataDirs = {dir_ / "local", dir_ / "share"};
    EXPECT_EQ(DefaultSettings(paths_).wubiDictionary, "/usr/share" / wubi) << "found nowhere";
    place(dir_ / "share" / wubi);
    EXPECT_EQ(DefaultSettings(paths_).wubiDictionary, dir_ / "share" / wubi);
    place(paths_.dataHome / wubi);
    EXPECT_EQ(DefaultSettings(paths_).wubiDictionary, paths_.dataHome / wubi) << "the user's first";

    // Relative entries of the variable are ignored, and so is an empty one.
    if (!test::LinuxFolders())
        GTEST_SKIP() << "XDG_DATA_DIRS joins Linux folders with ':'; Windows has no such default";
    const char* saved = std::getenv("XDG_DATA_DIRS");
    const std::string restore = saved ? saved : "";
    test::SetVariable("XDG_DATA_DIRS", "share::/opt/share:/usr/share");
    EXPECT_EQ(HostPaths::FromEnvironment().dataDirs,
              (std::vector<std::filesystem::path>{"/opt/share", "/usr/share"}));
    test::RemoveVariable("XDG_DATA_DIRS");
    EXPECT_EQ(HostPaths::FromEnvironment().dataDirs,
              (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
    if (saved) test::SetVariable("XDG_DATA_DIRS", restore.c_str());
}

TEST_F(SettingsTest, TheRuntimeFolderIsTheSessionsOrElseTheCacheFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    // An absolute folder as the platform writes one (/run/user/1234 on Linux).
    const std::filesystem::path session = dir_ / "run" / "user" / "1234";
    test::SetVariable("XDG_RUNTIME_DIR", session.string());
    EXPECT_EQ(HostPaths::FromEnvironment().RuntimeFolder(), session / "kestrum");
    EXPECT_EQ(DefaultSettings(HostPaths::FromEnvironment()).runtimeFolder, session / "kestrum");
    for (const char* without : {"run/user/1234", ""}) {
        SCOPED_TRACE(without);
        test::SetVariable("XDG_RUNTIME_DIR", without);
        const HostPaths paths = HostPaths::FromEnvironment();
        EXPECT_EQ(paths.RuntimeFolder(), paths.cacheHome / "kestrum");
    }
    test::RemoveVariable("XDG_RUNTIME_DIR");
    EXPECT_EQ(HostPaths::FromEnvironment().RuntimeFolder(),
              HostPaths::FromEnvironment().CacheFolder());
    if (saved) test::SetVariable("XDG_RUNTIME_DIR", restore.c_str());
}

// Folders the host makes are the user's alone; a folder that is there keeps its mode.
TEST_F(SettingsTest, PrivateFoldersAreMadeForTheUserAlone) {
    if (!test::FileModesHold())
        GTEST_SKIP() << "Windows has no file modes: the user's folders are the profile's alone";
    const std::filesystem::path site = dir_ / "site";
    std::filesystem::create_directory(site);
    std::filesystem::permissions(site, std::filesystem::perms(0755));
    std::error_code error;
    CreatePrivateFolders(site / "a" / "b", error);
    ASSERT_FALSE(error) << error.message();
    const auto mode = [](const std::filesystem::path& folder) {
        return static_cast<int>(std::filesystem::status(folder).permissions());
    };
    EXPECT_EQ(mode(site), 0755);
    EXPECT_EQ(mode(site / "a"), 0700);
    EXPECT_EQ(mode(site / "a" / "b"), 0700);
    CreatePrivateFolders(site / "a" / "b", error);
    EXPECT_FALSE(error) << "a folder that is there is no error";

    std::ofstream(site / "file") << "x";
    CreatePrivateFolders(site / "file" / "c", error);
    EXPECT_TRUE(error) << "a file stands in the way";
}

TEST_F(SettingsTest, TheBrowserOpensUnlessTheFileOrTheFlagSaysNot) {
    auto invocation = Parse({});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_TRUE(invocation->settings.openBrowser);
    WriteSettings("[screen]\nopen_browser = false\n");
    invocation = Parse({});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_FALSE(invocation->settings.openBrowser);
    WriteSettings("[screen]\nopen_browser = true\n");
    invocation = Parse({"--no-browser"});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_FALSE(invocation->settings.openBrowser);
}

// As libpq warns of a password file that others can read, the host warns of a settings file
// that holds a password and that others can read, naming the file and never the password.
TEST_F(SettingsTest, ASettingsFileWithAPasswordOthersMayReadIsWarnedOf) {
    if (!test::FileModesHold())
        GTEST_SKIP() << "Windows has no file modes to warn of: a user's files are kept by the "
                        "profile's access lists";
    const struct {
        const char* connection;
        int mode;
        bool warned;
    } cases[] = {
        {"postgresql://clerk:Sekrit-77@localhost/kestrum", 0644, true},
        {"host=/run/postgresql password=Sekrit-77 dbname=kestrum", 0640, true},
        {"host=/run/postgresql password='Sekrit-77' dbname=kestrum", 0604, true},
        {"postgresql://clerk@localhost/kestrum?password=Sekrit-77", 0660, true},
        {"postgresql://clerk:Sekrit-77@localhost/kestrum", 0600, false},
        {"host=/run/postgresql password=Sekrit-77", 0400, false},
        {"postgresql://clerk@localhost/kestrum", 0644, false},
        {"host=/run/postgresql dbname=kestrum", 0666, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connection) + " mode " + std::to_string(c.mode));
        WriteSettings(std::string("[database]\nconnection = \"") + c.connection + "\"\n");
        std::filesystem::permissions(paths_.SettingsFile(), std::filesystem::perms(c.mode));
        ASSERT_TRUE(Parse({})) << Err();
        if (!c.warned) {
            EXPECT_EQ(Err(), "");
            continue;
        }
        EXPECT_EQ(Err(), "kestrum-host: WARNING: the settings file \"" +
                             paths_.SettingsFile().string() +
                             "\" holds a password and has group or world access; permissions "
                             "should be u=rw (0600) or less\n");
    }
    // A password given as a flag is no file's.
    WriteSettings("[screen]\nport = 8700\n");
    std::filesystem::permissions(paths_.SettingsFile(), std::filesystem::perms(0644));
    ASSERT_TRUE(Parse({"--database", "postgresql://clerk:Sekrit-77@localhost/kestrum"}));
    EXPECT_EQ(Err(), "");
}

TEST_F(SettingsTest, ParametersAndRightsAreAskedAnewAtEachCall) {
    const auto invocation = Parse({});
    ASSERT_TRUE(invocation);
    const Variant funcs = FuncStorageOver(invocation->settings);
    EXPECT_EQ(OleCall(funcs, "rightparam").AsUtf8(), "1");
    Settings changed = invocation->settings;
    changed.rights = "1&&2";
    changed.areaCode = "1234567";
    context_->SetSettings(changed);
    EXPECT_EQ(OleCall(funcs, "rightparam").AsUtf8(), "1&&2");
    EXPECT_EQ(OleGet(funcs, "CustomParam", {Variant::FromUtf8("AreaCode")}).AsUtf8(), "1234567");
}

TEST_F(SettingsTest, AnUnknownParameterIsAnErrorNamingIt) {
    const Variant funcs = FuncStorageOver(DefaultSettings(paths_));
    // Names that differ from a known one only at its end, or in a character that is not a
    // letter, are other names.
    for (const char* name : {"Color-9", "Color-", "Color-12", "Color_1", "AreaCodes", ""}) {
        SCOPED_TRACE(name);
        try {
            OleGet(funcs, "CustomParam", {Variant::FromUtf8(name)});
            ADD_FAILURE() << "answered";
        } catch (const plat::EOleException& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string("'") + name + "'"));
        }
    }
    // Parameter names, like member names, are matched without regard to case.
    EXPECT_EQ(OleGet(funcs, "customparam", {Variant::FromUtf8("areacode")}).AsUtf8(), "110101");
    EXPECT_EQ(OleGet(funcs, "CustomParam", {Variant::FromUtf8("cOLOR-2")}).AsInteger(),
              DefaultSettings(paths_).color2);
}

TEST_F(SettingsTest, TheExampleFileStatesTheDefaults) {
    Settings example = DefaultSettings(paths_);
    LoadSettingsFile(PELMORA_SOURCE_DIR "/kestrum/kestrum.example.toml", example);
    const Settings defaults = DefaultSettings(paths_);
    EXPECT_EQ(example.areaCode, defaults.areaCode);
    EXPECT_EQ(example.rights, defaults.rights);
    EXPECT_EQ(example.color1, defaults.color1);
    EXPECT_EQ(example.color2, defaults.color2);
    EXPECT_EQ(example.color5, defaults.color5);
    EXPECT_EQ(example.port, defaults.port);
    EXPECT_EQ(example.openBrowser, defaults.openBrowser);
    EXPECT_EQ(example.busyTimeoutMs, defaults.busyTimeoutMs);
    EXPECT_EQ(example.graceMs, defaults.graceMs);
    if (!test::LinuxFolders())
        GTEST_SKIP() << "the example file names the dictionaries where Debian puts them";
    EXPECT_EQ(example.pinyinDictionary, defaults.pinyinDictionary);
    EXPECT_EQ(example.wubiDictionary, defaults.wubiDictionary);
}

TEST_F(SettingsTest, RelativePathsInTheFileLieBesideIt) {
    WriteSettings("[database]\nconnection = \"db/host.db\"\n[paths]\nmodules = \"../mods\"\n");
    const auto invocation = Parse({});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_EQ(invocation->settings.database,
              (paths_.configHome / "kestrum" / "db" / "host.db").string());
    EXPECT_EQ(invocation->settings.modulesFolder, paths_.configHome / "mods");
}

TEST_F(SettingsTest, ABadFileNamesFileLineAndKey) {
    const struct {
        const char* toml;
        const char* where;  // after "<file>:"
        const char* why;
    } cases[] = {
        {"[parameters]\nAreaCode = \"1\"\nColour-1 = \"#000000\"\n",
         "3: parameters.Colour-1: ", "unknown key"},
        {"[parameters]\n\nColor-1 = true\n", "3: parameters.Color-1: ", "got the boolean true"},
        {"[parameters]\nColor-2 = \"#12345\"\n", "2: parameters.Color-2: ", "#RRGGBB"},
        {"[parameters]\nColor-5 = 16777216\n", "2: parameters.Color-5: ", "0 to 0xFFFFFF"},
        {"[parameters]\nAreaCode = 110101\n", "2: parameters.AreaCode: ", "expected a string"},
        {"[parameters]\nAreaCode = \"😀\"\n", "2: parameters.AreaCode: ", "GB2312"},
        {"[operator]\nrights = \"1,2\"\n", "2: operator.rights: ", "joined by \"&&\""},
        {"[operator]\nrights = [1, \"2\"]\n", "2: operator.rights: ", "right codes"},
        {"[screen]\nport = 70000\n", "2: screen.port: ", "0 to 65535"},
        {"[screen]\nopen_browser = \"no\"\n", "2: screen.open_browser: ", "expected true or false"},
        {"\n[databse]\nconnection = \"x\"\n", "2: databse: ", "unknown table"},
        {"port = 8700\n", "1: port: ", "unknown table"},
        {"[database]\nconnection = \"\"\n", "2: database.connection: ", "expected"},
        {"[screen]\nport = \n", "2: ", ""},  // TOML syntax: the parser's own message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        WriteSettings(c.toml);
        EXPECT_FALSE(Parse({}));
        EXPECT_EQ(exitCode_, 2);
        EXPECT_THAT(Err(),
                    StartsWith("kestrum-host: " + paths_.SettingsFile().string() + ":" + c.where));
        EXPECT_THAT(Err(), HasSubstr(c.why));
    }
}

TEST_F(SettingsTest, BadFlagsAreNamed) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--color-1", "blue"}, "--color-1: expected a colour \"#RRGGBB\""},
        {{"--port", "eighty"}, "--port: expected an integer, got \"eighty\""},
        {{"--busy-timeout-ms", "-1"}, "--busy-timeout-ms: expected milliseconds"},
        {{"--grace-ms", "999"}, "--grace-ms: expected milliseconds 1000 to 600000, got 999"},
        {{"--rights", "1&&"}, "--rights: expected right codes"},
        {{"--config", "/nonexistent/kestrum.toml"},
         std::filesystem::path("/nonexistent/kestrum.toml").make_preferred().string() +
             ": the settings file cannot be read"},
        {{"--no-such-flag"}, "--no-such-flag"},
        {{"codes"}, "names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_FALSE(Parse(c.args));
        EXPECT_NE(exitCode_, 0);
        EXPECT_THAT(Err(), HasSubstr(c.message));
    }
}

TEST_F(SettingsTest, CommandsAndTheirFlags) {
    auto invocation = Parse({"codes", "长女", "--rights", "2", "曾祖父"});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_EQ(invocation->command, Command::Codes);
    EXPECT_EQ(invocation->names, (std::vector<std::string>{"长女", "曾祖父"}));
    EXPECT_EQ(invocation->settings.rights, "2");

    invocation = Parse({"initdb", "--database", "postgresql://u:pw@localhost/k"});
    ASSERT_TRUE(invocation) << Err();
    EXPECT_EQ(invocation->command, Command::InitDb);
    EXPECT_EQ(invocation->settings.database, "postgresql://u:pw@localhost/k");

    EXPECT_FALSE(Parse({"--version"}));
    EXPECT_EQ(exitCode_, 0);
    EXPECT_THAT(out_.str(), StartsWith("kestrum-host "));
}

// --help says what each flag takes (the port and the timeout are numbers) and the value each
// setting has when nothing gives one.
TEST_F(SettingsTest, HelpNamesEachFlagsKindOfValueAndItsDefault) {
    EXPECT_FALSE(Parse({"--help"}));
    EXPECT_EQ(exitCode_, 0);
    const std::string help = out_.str();
    for (const char* line :
         {"--port NUMBER", "--busy-timeout-ms NUMBER", "--grace-ms NUMBER", "--config FILE",
          "--database FILE|CONNECTION", "--color-1 #RRGGBB", "--rights CODES", "--modules FOLDER",
          "--area-code TEXT", "--no-browser "}) {
        EXPECT_THAT(help, HasSubstr(line));
    }
    const Settings defaults = DefaultSettings(paths_);
    for (const std::string& shown :
         std::vector<std::string>{"(default: 5000)", "(default: 8700)", "(default: 110101)",
                                  "(default: #2F6FB5)", "(default: #EEF3FA)", "(default: #FFFFFF)",
                                  "(default: 1)", "(default: " + defaults.database + ")"}) {
        EXPECT_THAT(help, HasSubstr(shown));
    }
    // Every settings flag's line, up to the subcommands, ends with its default.
    std::istringstream lines(help.substr(0, help.find("Subcommands:")));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0 || line.rfind("  --version", 0) == 0) continue;
        EXPECT_THAT(line, HasSubstr("(default: "));
    }
}

}  // namespace
}  // namespace kestrum
