// kestrum-host run as a user runs it: its commands, its first run in fresh XDG folders, and
// its start-up errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "tests/kestrum/ProgramRun.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using Outcome = test::ProgramOutcome;

// Starts the host as a separate process and checks its exit status, its printed text and the files
// it leaves behind. Host builds the environment and hands over to RunProgram, which keeps standard
// output and standard error apart, so results are checked in one and errors in the other. Runs
// within one test share dir_, and several steps rely on what an earlier run or the test itself put
// there.
class HostProgramTest : public ::testing::Test {
  protected:
    // Runs kestrum-host with the arguments, in XDG folders of the test's own, with the
    // environment's further settings ("NAME=value").
    Outcome Host(const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {}) const {
        std::vector<std::string> settings{"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                          "XDG_DATA_HOME=" + (dir_ / "data").string()};
        // These come last: where entries are applied in order, as in the POSIX RunProgram, a
        // test's value for the same name replaces the folder set above.
        settings.insert(settings.end(), environment.begin(), environment.end());
        return test::RunProgram(KESTRUM_HOST_PATH, args, settings);
    }

    test::TempDir dir_;
};

TEST_F(HostProgramTest, CodesPrintsNameAndCodes) {
    const Outcome run = Host({"codes", "长女", "曾祖父", "重孙"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "长女\tZN\tTV\n曾祖父\tZZF\tUPW\n重孙\tCS\tTB\n");
}

TEST_F(HostProgramTest, InitdbCreatesTheDatabaseOnceInTheDataFolder) {
    const std::string db = (dir_ / "data" / "kestrum" / "kestrum.db").string();
    Outcome run = Host({"initdb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Created the SQLite database " + db + ": table p_qsgx with 84 standard relations.\n");
    EXPECT_TRUE(std::filesystem::exists(db));
    // The same folders again: the second run must find the first one's database, report it and
    // still succeed.
    run = Host({"initdb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "The SQLite database " + db +
                           " is ready: table p_qsgx holds 84 relations; nothing was changed.\n");
}

// The folders and the database the host makes are the user's alone; the folders and files a
// site made keep their modes.
TEST_F(HostProgramTest, WhatTheHostMakesIsTheUsersAlone) {
    if (!test::FileModesHold())
        GTEST_SKIP() << "Windows has no file modes: the user's folders are the profile's alone";
    const auto mode = [](const std::filesystem::path& path) {
        return static_cast<int>(std::filesystem::status(path).permissions());
    };
    // Host sets only the configuration and data folders, so the cache folder is named here to keep
    // it inside dir_ where its mode can be checked.
    Outcome run = Host({"initdb"}, {"XDG_CACHE_HOME=" + (dir_ / "cache").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The test created none of these, so the parent folders must come out as private as the ones
    // inside them.
    for (const char* folder : {"data", "data/kestrum", "cache", "cache/kestrum"}) {
        EXPECT_EQ(mode(dir_ / folder), 0700) << folder;
    }
    EXPECT_EQ(mode(dir_ / "data" / "kestrum" / "kestrum.db"), 0600);

    const std::filesystem::path site = dir_ / "site";
    std::filesystem::create_directory(site);
    // The mode create_directory gives depends on the umask. Setting 0750 outright makes the later
    // comparison exact, and a host that tightened it to 0700 would show.
    std::filesystem::permissions(site, std::filesystem::perms(0750));
    run = Host({"initdb", "--database", (site / "new" / "shared.db").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mode(site), 0750);
    EXPECT_EQ(mode(site / "new"), 0700);
    EXPECT_EQ(mode(site / "new" / "shared.db"), 0600);
    // This differs from the 0600 the host gave the file, so a second run that set the mode again
    // would be noticed.
    std::filesystem::permissions(site / "new" / "shared.db", std::filesystem::perms(0660));
    run = Host({"initdb", "--database", (site / "new" / "shared.db").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mode(site / "new" / "shared.db"), 0660) << "a file that was there keeps its mode";
}

TEST_F(HostProgramTest, StartUpErrorsSayWhatIsWrong) {
    std::filesystem::create_directories(dir_ / "config" / "kestrum");
    std::ofstream(dir_ / "config" / "kestrum" / "kestrum.toml")
        << "[parameters]\nColor-1 = \"red\"\n";
    Outcome run = Host({"initdb"});
    // A faulty configuration file ends the program with 2, the two failures further down with 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, StartsWith("kestrum-host: " +
                                    (dir_ / "config" / "kestrum" / "kestrum.toml").string() +
                                    ":2: parameters.Color-1: expected a colour"));

    // Left in place, the faulty file would stop the next runs before they reach the errors they
    // are meant to show.
    std::filesystem::remove(dir_ / "config" / "kestrum" / "kestrum.toml");
    // No file was made at this path, so loading the dictionary must fail.
    run = Host({"--wubi-dictionary", (dir_ / "wubi86.dict.yaml").string(), "codes", "子"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("rime-data-wubi"));

    // In a PostgreSQL connection string a host that starts with a slash is a socket folder. This
    // one does not exist, so the connection fails without any network.
    run = Host({"--database", "host=" + (dir_ / "none").string() + " password=Sekrit-77 dbname=k",
                "initdb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("password=***"));
    // The masked form alone would not prove enough, as the message could still hold the password
    // in another place.
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Sekrit-77")));
}

}  // namespace
}  // namespace kestrum
