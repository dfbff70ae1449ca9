// The temporary folder, named and made as mkdtemp makes one, on every platform the host runs on.
#include "tests/support/TempDir.h"

#include <stdexcept>
#include <system_error>

#include "kestrum/system/Files.h"
#include "kestrum/system/Process.h"

namespace pelmora::test {

// Draws random names until one is free, at most 100 times, and stores the path only once the
// folder has been made, so the destructor removes nothing but that folder.
TempDir::TempDir(const std::string& prefix) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        kestrum::system::RandomBytes(random, sizeof random);
        std::string name = prefix + ".";
        // The remainder stays within 0 to 35, the index range of the 36 characters: byte 255 gives
        // 3, the character '3'.
        for (const unsigned char byte : random) name += kDigits[byte % 36];
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        std::error_code error;
        if (std::filesystem::exists(folder, error)) continue;
        kestrum::system::MakePrivateFolder(folder, error);
        // Only a name already taken is tried again; a failure to make the folder ends the loop at
        // once.
        if (error) break;
        path_ = folder;
        return;
    }
    throw std::runtime_error("cannot make a temporary folder for " + prefix);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace pelmora::test
