// Loading modules, reading their information, and the order in which windows are created,
// freed and libraries unloaded. The test module records its calls in a log file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>

#include "kestrum/modules/ModuleHost.h"
#include "kestrum/modules/ModuleListing.h"
#include "platform/Exceptions.h"
#include "tests/common/TestText.h"
#include "tests/kestrum/ProgramRun.h"
#include "tests/kestrum/TestSupport.h"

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
        test::SetVariable("KESTRUM_TEST_MODULE_LOG", log_.c_str());
        test::RemoveVariable("KESTRUM_TEST_MODULE_FAIL");
    }
    void TearDown() override { test::RemoveVariable("KESTRUM_TEST_MODULE_LOG"); }

    // A file the host could not load, why, and a part of what it says.
    struct ExpectedFailure {
        const char* file;
        LoadProblem problem;
        const char* detail;
    };
    // The host's failures are exactly these, in this order.
    void ExpectFailures(const ModuleHost& host, std::span<const ExpectedFailure> expected) const {
        ASSERT_EQ(host.Failures().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].file);
            const ModuleHost::LoadFailure& failure = host.Failures()[i];
            EXPECT_EQ(failure.path, dir_ / expected[i].file);
            EXPECT_EQ(ProblemName(failure.problem), ProblemName(expected[i].problem));
            EXPECT_THAT(failure.message, HasSubstr(expected[i].detail));
        }
    }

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

    ASSERT_EQ(host.Failures().size(), 2u);
    EXPECT_EQ(host.Failures()[0].path, dir_ / "README.txt");
    EXPECT_EQ(host.Failures()[1].path, dir_ / "libIncomplete.so");
    EXPECT_THAT(host.Failures()[1].message, HasSubstr("CreateModule"));

    ModuleHost none;
    none.LoadFolder(dir_ / "missing");
    EXPECT_TRUE(none.Modules().empty());
}

// Copies a library with bytes of its ELF header replaced: a library for another machine.
void CopyWithHeaderBytes(const std::filesystem::path& from, const std::filesystem::path& to,
                         size_t offset, std::string_view bytes) {
    std::filesystem::copy_file(from, to);
    std::fstream file(to, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ModuleHostTest, EveryFileThatIsNoModuleIsListedWithItsReason) {
    if (std::string_view(test::LibraryFormat()) != "ELF")
        GTEST_SKIP() << "the cases are ELF files and the dynamic loader's messages; Windows' "
                        "are PeFilesAreListedWithTheReasonTheirHeaderGives";
    std::filesystem::copy_file(KESTRUM_TEST_DEPENDENCY, dir_ / "libplain.so");
    std::filesystem::copy_file(KESTRUM_TEST_MODULE_NEEDING, dir_ / "libNeedy.so");
    // e_machine (offset 18) of S/390 (22), which no little-endian host is, and a 32-bit ELF
    // class (offset 4).
    CopyWithHeaderBytes(KESTRUM_TEST_MODULE, dir_ / "libS390.so", 18,
                        std::string_view("\x16\0", 2));
    CopyWithHeaderBytes(KESTRUM_TEST_MODULE, dir_ / "libNarrow.so", 4, "\x01");
    std::ofstream(dir_ / "libEmpty.so");
    std::ofstream(dir_ / ".hidden") << "a file the host does not look at";

    ModuleHost host;
    host.LoadFolder(dir_.Path());
    ASSERT_EQ(host.Modules().size(), 1u) << "the good module still loads";
    const ExpectedFailure expected[] = {
        {"README.txt", LoadProblem::NotALibrary, "not in the ELF format"},
        {"libEmpty.so", LoadProblem::NotALibrary, "not in the ELF format"},
        {"libIncomplete.so", LoadProblem::MissingExport, "does not export CreateModule"},
        {"libNarrow.so", LoadProblem::WrongArchitecture, "32-bit little-endian, this host is "},
        {"libNeedy.so", LoadProblem::MissingDependency,
         "libkestrum_test_dependency.so: cannot open shared object file"},
        {"libS390.so", LoadProblem::WrongArchitecture,
         "built for S/390 64-bit little-endian, this host is "},
        {"libplain.so", LoadProblem::NotAModule,
         "exports none of GetModuleInfo, RefreshModule, FreeModule, CreateModule"},
    };
    ExpectFailures(host, expected);
}

// Windows' libraries: the PE header's machine (at the offset the DOS header gives, plus 4)
// and its characteristics (plus 22) are read before the loader sees the file.
TEST_F(ModuleHostTest, PeFilesAreListedWithTheReasonTheirHeaderGives) {
    if (std::string_view(test::LibraryFormat()) != "PE")
        GTEST_SKIP() << "PE files are Windows' libraries; Linux's are ELF files";
    std::ifstream module(KESTRUM_TEST_MODULE, std::ios::binary);
    char dos[64];
    ASSERT_TRUE(module.read(dos, sizeof dos));
    const size_t pe = static_cast<unsigned char>(dos[0x3C]) |
                      static_cast<size_t>(static_cast<unsigned char>(dos[0x3D])) << 8;
    std::filesystem::copy_file(KESTRUM_TEST_DEPENDENCY, dir_ / "libplain.so");
    // ARM64 (0xAA64) for machine, and the characteristics of a program (no IMAGE_FILE_DLL).
    CopyWithHeaderBytes(KESTRUM_TEST_MODULE, dir_ / "libArm.so", pe + 4, "\x64\xAA");
    CopyWithHeaderBytes(KESTRUM_TEST_MODULE, dir_ / "libProgram.so", pe + 22,
                        std::string_view("\x22\0", 2));
    CopyWithHeaderBytes(KESTRUM_TEST_MODULE, dir_ / "libNoPe.so", pe, "NE");
    std::ofstream(dir_ / "libEmpty.so");

    ModuleHost host;
    host.LoadFolder(dir_.Path());
    ASSERT_EQ(host.Modules().size(), 1u) << "the good module still loads";
    const ExpectedFailure expected[] = {
        {"README.txt", LoadProblem::NotALibrary, "not in the PE format"},
        {"libArm.so", LoadProblem::WrongArchitecture, "built for ARM64, this host is "},
        {"libEmpty.so", LoadProblem::NotALibrary, "not in the PE format"},
        {"libIncomplete.so", LoadProblem::MissingExport, "does not export CreateModule"},
        {"libNoPe.so", LoadProblem::NotALibrary, "not in the PE format"},
        {"libProgram.so", LoadProblem::NotALibrary, "a Windows program, not a library"},
        {"libplain.so", LoadProblem::NotAModule,
         "exports none of GetModuleInfo, RefreshModule, FreeModule, CreateModule"},
    };
    ExpectFailures(host, expected);
}

TEST_F(ModuleHostTest, TheModulesCommandListsModulesAndFailuresAndSaysWhetherAnyLoaded) {
    std::ostringstream out;
    EXPECT_EQ(ListModules(dir_.Path(), out), 0);
    EXPECT_EQ(out.str(), "Modules in " + dir_.Path().string() +
                             ":\n"
                             "  libTestmod.so: Testmod,Basic(基础设置),Sample(示例窗口),1(2),T9\n"
                             "  not loaded: README.txt: not a library (the file is not in the " +
                             test::LibraryFormat() +
                             " format)\n"
                             "  not loaded: libIncomplete.so: missing export (does not export "
                             "CreateModule)\n");
    EXPECT_THAT(Log(), ElementsAre("unload")) << "no window is created";

    std::filesystem::remove(dir_ / "libTestmod.so");
    out.str("");
    EXPECT_EQ(ListModules(dir_.Path(), out), 1) << "no module loaded";
    out.str("");
    EXPECT_EQ(ListModules(dir_ / "missing", out), 1);
    EXPECT_EQ(out.str(), "Modules in " + (dir_ / "missing").string() + ":\n  (no such folder)\n");
}

TEST_F(ModuleHostTest, EveryWindowIsFreedBeforeItsLibraryIsUnloaded) {
    {
        ModuleHost host;
        const ModuleHost::Module& module = host.Load(dir_ / "libTestmod.so");
        plat::TForm* first = host.CreateModuleWindow(module);
        plat::TForm* second = host.CreateModuleWindow(module);
        host.CreateModuleWindow(module);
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
    host.CreateModuleWindow(module);
    host.Unload(module);
    EXPECT_TRUE(host.Modules().empty());
    EXPECT_THAT(Log(), ElementsAre("create 1", "free 1", "unload"));
}

TEST_F(ModuleHostTest, AFailingCreateModuleIsAnError) {
    ModuleHost host;
    const ModuleHost::Module& module = host.Load(dir_ / "libTestmod.so");
    test::SetVariable("KESTRUM_TEST_MODULE_FAIL", "1");
    try {
        host.CreateModuleWindow(module);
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
