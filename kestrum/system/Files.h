// What the host asks of the file system beyond std::filesystem: data made durable, a file
// put in the place of another in one step, folders and files for the user alone, and which
// file a path names. Files_posix.cpp and Files_win.cpp implement it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrum::system {

// The path a UTF-8 text names. A path made from a std::string takes it in the ANSI code page
// on Windows, which loses every character that code page lacks; the host's texts are UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Writes the file's data through to the disk. Sets error when it cannot be opened or synced.
void SyncFile(const std::filesystem::path& file, std::error_code& error);

// Makes a rename in the folder durable. Nothing to do where the rename itself is written
// through (Windows); sets error when the folder cannot be synced.
void SyncFolder(const std::filesystem::path& folder, std::error_code& error);

// Puts `from` in the place of `to` in one step, replacing a file there. Sets error (and
// leaves both as they were) when it cannot.
void PutFileInPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& error);

// Moves `from` to `to` only when nothing is there: error is std::errc::file_exists when a
// file came meanwhile.
void MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error);

// Makes one folder that the user alone may enter (0700 on Linux; on Windows the folders of
// the user's profile that the host's lie in are the user's already). A folder that is there
// already is no error and keeps its mode.
void MakePrivateFolder(const std::filesystem::path& folder, std::error_code& error);

// Creates an empty file that the user alone may read and write (0600), never following a
// symbolic link; error is std::errc::file_exists when a file is there.
void CreatePrivateFile(const std::filesystem::path& file, std::error_code& error);

// Which file a path names, as the system tells files apart (device and inode, volume and
// file index). Nothing when the path names no file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& file);

// Whether the file's mode lets its group or other users at it (any of 077). Windows keeps a
// user's files by their profile's access lists, which have no such mode: false there.
bool OthersMayAccess(const std::filesystem::path& file);

// Whether this process may write the file or folder (access(W_OK); on Windows, whether it
// is not read-only).
bool Writable(const std::filesystem::path& path);

// ---- Descriptors for reading whole files as bytes

// Opens the file for reading its bytes as they are (no text mode, not inherited by
// programs the host starts): a descriptor, or -1 with errno set.
int OpenForReading(const std::filesystem::path& file);

// The standard input's descriptor, switched to reading bytes as they are.
int StandardInputForReading();

// A new file for reading and writing in the temporary folder, removed when it is closed.
// Returns -1 when none can be made, with the folder and the system's reason set.
int OpenTemporaryFile(std::string& folder, std::string& reason);

}  // namespace kestrum::system
