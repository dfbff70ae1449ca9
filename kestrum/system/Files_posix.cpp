// The file system's part of the host on Linux: fsync, rename and renameat2, mkdir and open
// with the user's modes, and device and inode numbers.
#include "kestrum/system/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrum::system {

namespace {

// Reads errno, so it must run before any other call that may change it. The generic category lets
// callers compare the result with std::errc values such as file_exists.
std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

void Sync(const std::filesystem::path& path, int flags, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    // A failed open skips fsync, and the error is taken before close, which could overwrite errno.
    if (fd < 0 || ::fsync(fd) != 0) error = LastError();
    if (fd >= 0) ::close(fd);
}

}  // namespace

void SyncFile(const std::filesystem::path& file, std::error_code& error) {
    Sync(file, O_RDONLY, error);
}

void SyncFolder(const std::filesystem::path& folder, std::error_code& error) {
    // O_DIRECTORY makes the open fail when the path names something other than a folder.
    Sync(folder, O_RDONLY | O_DIRECTORY, error);
}

void PutFileInPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& error) {
    error.clear();
    if (::rename(from.c_str(), to.c_str()) != 0) error = LastError();
}

void MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) {
    error.clear();
    // The kernel checks for `to` and moves in one step, so a file created meanwhile is not
    // overwritten. EEXIST then compares equal to std::errc::file_exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        error = LastError();
}

void MakePrivateFolder(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) error = LastError();
}

void CreatePrivateFile(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    // O_EXCL with O_CREAT refuses any existing name, even a dangling link. The mode is given at
    // creation, so the file is never open to others, not even briefly.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = LastError();
        return;
    }
    ::close(fd);
}

std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& file) {
    struct stat status {};
    // stat follows symbolic links, so a link and its target give the same identity.
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

bool OthersMayAccess(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::perms mode = std::filesystem::status(file, error).permissions();
    using std::filesystem::perms;
    // Mode 0640 leaves 040 under the mask and gives true; 0600 leaves nothing. The error is tested
    // first because a failed status carries perms::unknown, whose bits would pass the mask.
    return !error && (mode & (perms::group_all | perms::others_all)) != perms::none;
}

bool Writable(const std::filesystem::path& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

int OpenForReading(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

int StandardInputForReading() {
    return STDIN_FILENO;
}

int OpenTemporaryFile(std::string& folder, std::string& reason) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR means /tmp. The folder is set before any open, so the caller can
    // name it on failure.
    folder = tmp && *tmp ? tmp : "/tmp";
    const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string name = folder + "/kestrum-import-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, which is why unlink below can use the
    // same string.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    ::unlink(name.c_str());
    // The unlinked file keeps its data until this descriptor is closed.
    return named;
}

}  // namespace kestrum::system
