// Loading a module library: what cannot be loaded, or lacks an entry point, raises
// ELibraryError naming the library and what is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
