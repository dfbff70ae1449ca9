// Loading modules, reading their information, and the order in which windows are created,
// freed and libraries unloaded. The test module records its calls in a log file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/kestrum/TestSupport.h"
#include "kestrum/modules/ModuleHost.h"
#include "platform/Exceptions.h"
#include "tests/common/TestText.h"

namespace kestrum {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ModuleHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(KESTRUM_TEST_MODULE, dir_ / "libTestmod.so");
        std::filesystem::copy_file(KESTRUM_TEST_MODULE_INCOMPLETE, dir_ / "libIncomplete.so");
        std::ofstream(dir_ / "README.txt") << "not a module";
        setenv("KESTRUM_TEST_MODULE_LOG", log_.c_str(), 1);
        unsetenv("KESTRUM_TEST_MODULE_FAIL");
    }
    void TearDown() override { unsetenv("KESTRUM_TEST_MODULE_LOG"); }

    std::vector<std::string> Log() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    test::TempDir dir_;
    std::string log_ = (dir_ / "calls.log").string();
};

TEST_F(ModuleHostTest, LoadsTheModulesOfAFolderAndSkipsTheRest) {
    ModuleHost host;
    host.LoadFolder(dir_.Path());
    ASSERT_EQ(host.Modules().size(), 1u);
    const ModuleInfo& info = host.Modules()[0]->info;
    EXPECT_EQ(info.text, "Testmod,Basic(基础设置),Sample(示例窗口),1(2),T9");
    EXPECT_EQ(info.name, "Testmod");
    EXPECT_EQ(info.groupId, "Basic");
    EXPECT_EQ(info.groupTitle, "基础设置");
    EXPECT_EQ(info.entryId, "Sample");
    EXPECT_EQ(info.entryTitle, "示例窗口");
    EXPECT_THAT(info.rest, ElementsAre("1(2)", "T9"));

    ASSERT_EQ(host.Failures().size(), 1u);
    EXPECT_EQ(host.Failures()[0].path, dir_ / "libIncomplete.so");
    EXPECT_THAT(host.Failures()[0].message, HasSubstr("CreateModule"));

    ModuleHost none;
    none.LoadFolder(dir_ / "missing");
    EXPECT_TRUE(none.Modules().empty());
}

TEST_F(ModuleHostTest, EveryWindowIsFreedBeforeItsLibraryIsUnloaded) {
    {
        ModuleHost host;
        const ModuleHost::Module& module = host.Load(dir_ / "libTestmod.so");
        plat::TForm* first = host.CreateWindow(module);
        plat::TForm* second = host.CreateWindow(module);
        host.CreateWindow(module);
        EXPECT_NE(first, second);
        host.FreeWindow(first);
        EXPECT_EQ(host.WindowCount(), 2u);
        EXPECT_THROW(host.FreeWindow(first), ModuleError) << "a window is freed once";
    }
    EXPECT_THAT(Log(), ElementsAre("create 1", "create 2", "create 3", "free 1", "free 3", "free 2",
                                   "unload"));
}

TEST_F(ModuleHostTest, UnloadingOneModuleFreesItsWindowsFirst) {
    ModuleHost host;
    const ModuleHost::Module& module = host.Load(dir_ / "libTestmod.so");
    host.CreateWindow(module);
    host.Unload(module);
    EXPECT_TRUE(host.Modules().empty());
    EXPECT_THAT(Log(), ElementsAre("create 1", "free 1", "unload"));
}

TEST_F(ModuleHostTest, AFailingCreateModuleIsAnError) {
    ModuleHost host;
    const ModuleHost::Module& module = host.Load(dir_ / "libTestmod.so");
    setenv("KESTRUM_TEST_MODULE_FAIL", "1", 1);
    try {
        host.CreateWindow(module);
        ADD_FAILURE() << "created";
    } catch (const ModuleError& error) {
        EXPECT_THAT(error.what(), HasSubstr("status 7"));
    }
    EXPECT_EQ(host.WindowCount(), 0u);
}

TEST(ModuleInfo, Parse) {
    const ModuleInfo plain = ModuleInfo::Parse("Name,Group,Entry");
    EXPECT_EQ(plain.groupId, "Group");
    EXPECT_EQ(plain.groupTitle, "Group");
    EXPECT_TRUE(plain.rest.empty());
    EXPECT_EQ(
        ModuleInfo::Parse(GB("Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1")).entryTitle,
        "亲属关系设置");
    EXPECT_THROW(ModuleInfo::Parse("Name,Group"), ModuleError);
    EXPECT_THROW(ModuleInfo::Parse(",Group,Entry"), ModuleError);
    EXPECT_THROW(ModuleInfo::Parse("Name,\xA1,Entry"), ModuleError);  // a cut GB2312 pair
}

}  // namespace
}  // namespace kestrum
