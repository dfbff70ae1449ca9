// A temporary file, fsync, rename, and fsync of the folder.
#include "kestrum/tools/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"

namespace kestrum {

namespace {

// `what` is a message with the file as {1} and the system's reason as {2}.
[[noreturn]] void Fail(const std::filesystem::path& file, const char* what, int error) {
    throw std::runtime_error(FormatMessage(what, {file.string(), std::strerror(error)}));
}

}  // namespace

void WriteFileWhole(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The partial file lies in the target's own folder because rename cannot cross file systems.
    // Process 42 writing out.csv uses .out.csv.partial-42, so two processes running at once do not
    // share a partial file.
    const std::filesystem::path partial =
        folder / ("." + file.filename().string() + ".partial-" + std::to_string(::getpid()));
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(file, _("cannot write {1}: {2}"), errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close and unlink, either of which may change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(partial.c_str());
            Fail(file, _("cannot write {1}: {2}"), error);
        }
        written += static_cast<size_t>(n);
    }
    // Synced before the rename, so that the new name does not reach the disk ahead of its
    // contents. The descriptor is closed even when fsync fails, and the earlier error is the one
    // reported.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(partial.c_str());
        Fail(file, _("cannot write {1}: {2}"), synced != 0 ? synced : closed);
    }
    if (::rename(partial.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial.c_str());
        Fail(file, _("cannot replace {1}: {2}"), error);
    }
    // The rename changes an entry in the folder, so the folder is synced as well. A failure here
    // is not reported, since the file is already in place.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace kestrum
