// The file system's part of the host on Windows: FlushFileBuffers and _commit, MoveFileExW
// written through, CreateFileW with CREATE_NEW, and the volume and file index of a file.
#include "kestrum/system/Files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h's types: it comes first, in a block of its own.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "kestrum/system/WideText.h"

namespace kestrum::system {

namespace {

std::error_code LastError() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace

void SyncFile(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    // Flushing needs a handle that may write, though nothing is written through it.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastError();
        return;
    }
    if (!FlushFileBuffers(handle)) error = LastError();
    CloseHandle(handle);
}

void SyncFolder(const std::filesystem::path&, std::error_code& error) {
    // MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
    error.clear();
}

void PutFileInPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& error) {
    error.clear();
    // ReplaceFile is windows.h's macro; hence the name. A file another program holds open
    // without FILE_SHARE_DELETE cannot be replaced
    // on Windows: that is an error here, where Linux would replace it.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastError();
}

void MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) {
    error.clear();
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return;
    const DWORD code = GetLastError();
    error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                ? std::make_error_code(std::errc::file_exists)
                : std::error_code(static_cast<int>(code), std::system_category());
}

void MakePrivateFolder(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (CreateDirectoryW(folder.c_str(), nullptr)) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) error = LastError();
}

void CreatePrivateFile(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                    ? std::make_error_code(std::errc::file_exists)
                    : std::error_code(static_cast<int>(code), std::system_category());
        return;
    }
    CloseHandle(handle);
}

std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& file) {
    const HANDLE handle =
        CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

bool OthersMayAccess(const std::filesystem::path&) {
    return false;
}

bool Writable(const std::filesystem::path& path) {
    return ::_waccess(path.c_str(), 2) == 0;
}

int OpenForReading(const std::filesystem::path& file) {
    return ::_wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int StandardInputForReading() {
    ::_setmode(0, _O_BINARY);
    return 0;
}

int OpenTemporaryFile(std::string& folderName, std::string& reason) {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    const bool named =
        GetTempPathW(MAX_PATH + 1, folder) != 0 && GetTempFileNameW(folder, L"kst", 0, name) != 0;
    folderName = Narrow(folder);
    if (!named) {
        reason = WindowsErrorMessage(GetLastError());
        return -1;
    }
    // Removed by the system when its last descriptor is closed.
    const int fd = ::_wopen(name, _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        DeleteFileW(name);
    }
    return fd;
}

}  // namespace kestrum::system
