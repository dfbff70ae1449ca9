// A temporary file, _commit, and MoveFileExW written through onto the file. Windows keeps a
// rename on the disk once MOVEFILE_WRITE_THROUGH returns, so the folder needs no sync.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kestrum/system/Files.h"
#include "kestrum/system/Process.h"
#include "kestrum/tools/OutputFile.h"

namespace kestrum {

namespace {

// Replaces a file in one step on Windows. WriteFileWhole fills a partial file next to the target,
// commits and closes it, and only then has it moved onto the target's name. A failure after the
// open removes the partial file and ends in Fail, which throws, so the steps after it do not run.
[[noreturn]] void Fail(const std::filesystem::path& file, const char* what,
                       const std::string& reason) {
    throw std::runtime_error(std::string("cannot ") + what + " " + file.string() + ": " + reason);
}

}  // namespace

void WriteFileWhole(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::filesystem::path partial = folder / ("." + file.filename().string() + ".partial-" +
                                                    std::to_string(system::ProcessId()));
    // Binary mode keeps the bytes as given; text mode would write each LF as CR LF.
    const int fd =
        ::_wopen(partial.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    if (fd < 0) Fail(file, "write", std::strerror(errno));
    size_t written = 0;
    while (written < bytes.size()) {
        // _write takes an unsigned int count and returns an int, so a call is held to 1 GiB: 2.5
        // GiB goes out as 1, 1 and 0.5 GiB if each call writes all it is given.
        const unsigned part =
            static_cast<unsigned>(std::min<size_t>(bytes.size() - written, 1u << 30));
        const int n = ::_write(fd, bytes.data() + written, part);
        if (n < 0) {
            const int error = errno;
            ::_close(fd);
            ::_wunlink(partial.c_str());
            Fail(file, "write", std::strerror(error));
        }
        written += static_cast<size_t>(n);
    }
    const int synced = ::_commit(fd) == 0 ? 0 : errno;
    const int closed = ::_close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::_wunlink(partial.c_str());
        Fail(file, "write", std::strerror(synced != 0 ? synced : closed));
    }
    std::error_code error;
    system::PutFileInPlace(partial, file, error);
    if (error) {
        ::_wunlink(partial.c_str());
        Fail(file, "replace", error.message());
    }
}

}  // namespace kestrum
