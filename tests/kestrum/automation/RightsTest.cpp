// The rights list the host answers: the database takes right 1 out of it, however the list
// writes it ("01" is right 1 to the module), and leaves every other code as the settings give
// it. Over an SQLite file that cannot be written the host withholds right 1 and never tries
// to create a missing table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "tests/kestrum/ProgramRun.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

TEST(RightsTest, WithoutRightOneKeepsEveryOtherCodeInOrder) {
    struct Case {
        const char* rights;
        const char* without;
        bool held;
    };
    constexpr Case kCases[] = {
        {"1", "", true},           {"1&&5", "5", true},         {"5&&1", "5", true},
        {"2&&1&&3", "2&&3", true}, {"11&&15", "11&&15", false}, {"", "", false},
        {"5", "5", false},         {"10&&01", "10", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rights);
        EXPECT_EQ(WithoutRight(c.rights, kModifyRight), c.without);
        EXPECT_EQ(HoldsRight(c.rights, kModifyRight), c.held);
    }
}

// An SQLite file this process cannot write: immutable for root (whom file modes do not stop),
// read-only for anyone else. Made writable again when it goes, so the folder can be removed.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(std::filesystem::path file) : file_(std::move(file)) {
        made_ = test::MakeFileReadOnly(file_.string());
    }
    ~ReadOnlyFile() {
        if (made_) test::MakeFileWritable(file_.string());
    }
    bool Made() const { return made_ && !SqliteFileWritable(file_.string()); }

  private:
    std::filesystem::path file_;
    bool made_ = false;
};

class SqliteRightsTest : public ::testing::Test {
  protected:
    Settings SettingsOver(const std::filesystem::path& file) {
        Settings settings;
        settings.database = file.string();
        settings.rights = "1&&5";
        return settings;
    }
    test::TempDir dir_;
};

TEST_F(SqliteRightsTest, AFileThatCannotBeWrittenWithholdsRightOneOnly) {
    const std::filesystem::path file = dir_ / "kestrum.db";
    SetUpDatabase({file.string(), 5000}, *test::Codes());
    HostContext writable(SettingsOver(file), test::Codes());
    EXPECT_EQ(writable.Rights(), "1&&5");
    EXPECT_FALSE(writable.ModifyRefusedByDatabase());

    ReadOnlyFile readOnly(file);
    if (!readOnly.Made()) GTEST_SKIP() << "cannot make a file read-only here";
    HostContext viewer(SettingsOver(file), test::Codes());
    EXPECT_EQ(viewer.Rights(), "5");
    EXPECT_TRUE(viewer.ModifyRefusedByDatabase());
    // The settings lower what the database allows; without right 1 there is nothing to say.
    Settings lowered = SettingsOver(file);
    lowered.rights = "5";
    HostContext lower(lowered, test::Codes());
    EXPECT_EQ(lower.Rights(), "5");
    EXPECT_FALSE(lower.ModifyRefusedByDatabase());
    // Setting up a database that holds the table asks nothing of a read-only file.
    EXPECT_EQ(SetUpDatabase({file.string(), 5000}, *test::Codes()).relations, 84);
}

TEST_F(SqliteRightsTest, AMissingTableInAFileThatCannotBeWrittenIsTheAdministrators) {
    const std::filesystem::path file = dir_ / "other.db";
    OpenDatabase({file.string(), 5000}, OpenMode::CreateIfMissing)
        ->Execute("CREATE TABLE other (x integer)");
    ReadOnlyFile readOnly(file);
    if (!readOnly.Made()) GTEST_SKIP() << "cannot make a file read-only here";
    try {
        SetUpDatabase({file.string(), 5000}, *test::Codes());
        ADD_FAILURE() << "set up a table in a read-only file";
    } catch (const RelationTableMissing& missing) {
        EXPECT_STREQ(missing.what(),
                     "数据表 p_qsgx 不存在，本登录也无权创建它：请管理员以该表所有者的身份运行 "
                     "kestrum-host initdb，再为各登录授权。 / The table p_qsgx is missing and "
                     "this login may not create it: the administrator runs kestrum-host initdb "
                     "as the table's owner, then grants the clerks their rights "
                     "(docs/several-clerks.md).");
    }
}

}  // namespace
}  // namespace kestrum
