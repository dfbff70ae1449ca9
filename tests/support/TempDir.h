// A temporary folder for a test: made for the user alone under the system's temporary
// folder, and removed with its contents when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::test {

class TempDir {
  public:
    // The folder's name is the prefix, a dot and eight random letters and digits. Raises
    // std::runtime_error when no folder can be made.
    explicit TempDir(const std::string& prefix = "kestrum-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace pelmora::test
