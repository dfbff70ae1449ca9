// kestrum-host backup and the file it writes: an existing file is kept unless --force says
// to replace it, and a folder that is not there is named as such.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;

class Backup : public ::testing::Test {
  protected:
    Backup() { SetUpDatabase({db_, 5000}, *test::Codes()); }
    test::Outcome Tool(std::vector<std::string> args) {
        args.insert(args.end(), {"--database", db_});
        return test::RunTool(paths_, args);
    }

    test::TempDir dir_;
    HostPaths paths_{dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
    std::string db_ = (dir_ / "kestrum.db").string();
};

TEST_F(Backup, AnExistingFileIsKeptWithoutForceAndReplacedWithIt) {
    const auto copy = dir_ / "copy.db";
    test::WriteFile(copy, "the keeper's own file");
    test::Outcome run = Tool({"backup", copy.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("the file " + copy.string() +
                                   " exists already; give --force to replace it"));
    EXPECT_EQ(test::ReadFile(copy), "the keeper's own file");
    // Nor is a partial copy left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                            std::filesystem::directory_iterator()),
              2);

    run = Tool({"backup", copy.string(), "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadRelations(*OpenDatabase({copy.string(), 5000})).size(), 84u);

    // A new file needs no --force.
    run = Tool({"backup", (dir_ / "new.db").string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Backup, AFolderThatIsNotThereIsNamed) {
    const auto folder = dir_ / "no such folder";
    const test::Outcome run = Tool({"backup", (folder / "copy.db").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err,
                HasSubstr("the folder " + folder.string() + " of the backup does not exist"));
    EXPECT_FALSE(std::filesystem::exists(folder));

    test::WriteFile(dir_ / "plain", "x");
    const test::Outcome file = Tool({"backup", (dir_ / "plain" / "copy.db").string()});
    EXPECT_EQ(file.status, 2);
    EXPECT_THAT(file.err, HasSubstr("which is not a folder"));
}

}  // namespace
}  // namespace kestrum
