// Loading a module library: what cannot be loaded, or lacks an entry point, raises
// ELibraryError naming the library and what is wrong; a path is UTF-8 whatever the system's
// code page, so a module in a folder with Chinese characters loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/library/ModuleLibrary.h"

using namespace plat;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

// The file name ending of a library on this platform, from the platform library's own name.
std::string LibrarySuffix() {
    const std::string platform = PELMORA_PLATFORM_PATH;
    return platform.substr(platform.rfind('.'));
}

std::string LoadError(const std::string& path) {
    try {
        ModuleLibrary::Load(path);
    } catch (const ELibraryError& e) {
        return e.what();
    }
    ADD_FAILURE() << path << " was loaded";
    return {};
}

TEST(ModuleLibrary, MissingLibraryOrEntryPointRaisesNamingIt) {
    const std::string missing = PELMORA_BINARY_DIR "/modules/libNothing" + LibrarySuffix();
    EXPECT_THAT(LoadError(missing), AllOf(HasSubstr("cannot load"), HasSubstr(missing)));
    // The platform library is a library, but no module.
    const std::string platform = PELMORA_PLATFORM_PATH;
    EXPECT_THAT(LoadError(platform),
                AllOf(HasSubstr(platform), HasSubstr("no entry point GetModuleInfo")));
}

// A folder with Chinese characters and a blank in its name, removed with what it holds.
class ChineseFolder {
  public:
    ChineseFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
    }
    ~ChineseFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    static std::string Utf8(const std::filesystem::path& path) {
        const std::u8string text = path.generic_u8string();
        return std::string(text.begin(), text.end());
    }

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / std::filesystem::path(u8"模块 加载测试");
};

TEST(ModuleLibrary, APathWithChineseCharactersLoadsAndIsNamedInUtf8) {
    ChineseFolder folder;
    const std::filesystem::path built = PELMORA_MODULE_PATH;
    const std::filesystem::path module = folder.path / built.filename();
    std::filesystem::copy_file(built, module);
    const std::string path = ChineseFolder::Utf8(module);

    std::unique_ptr<ModuleLibrary> library = ModuleLibrary::Load(path);
    EXPECT_EQ(path, library->Path());
    char buffer[64] = {};
    char* address = buffer;
    ASSERT_EQ(0, library->GetModuleInfo(0, &address));
    EXPECT_EQ(std::string("Pelmora,"), std::string(buffer, 8));

    // The loader's failure names the path as it was given.
    const std::string missing = ChineseFolder::Utf8(folder.path / u8"没有" / module.filename());
    EXPECT_THAT(LoadError(missing), AllOf(HasSubstr("cannot load"), HasSubstr(missing)));
}

}  // namespace
