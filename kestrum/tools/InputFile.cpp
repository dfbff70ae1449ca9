// Opening the import's file with its size checked first, and copying a stream that cannot be
// read twice.
#include "kestrum/tools/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/system/Files.h"

namespace kestrum {

namespace {

// Gives an import one descriptor that it can read from start to end more than once. A regular file
// is kept open directly, while standard input, pipes and devices are first drained into a
// temporary file by Spool, so Read and Rewind work alike on both. Read folds the bytes into a
// running fingerprint and counts them against the limit. Rewind resets both along with the
// position, so two full passes over unchanged bytes end with equal fingerprints.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

[[noreturn]] void CannotRead(const std::string& label, int error) {
    throw std::runtime_error(
        FormatMessage(_("cannot read {1}: {2}"), {label, std::strerror(error)}));
}

[[noreturn]] void TooLarge(const std::string& label, uint64_t size, uint64_t maxSize) {
    throw std::runtime_error(FormatMessage(
        _("{1} is {2} bytes, more than the {3} bytes an import reads; --max-size allows a "
          "larger file"),
        {label, std::to_string(size), std::to_string(maxSize)}));
}

[[noreturn]] void TooLargeStream(const std::string& label, uint64_t maxSize) {
    throw std::runtime_error(FormatMessage(
        _("{1} holds more than the {2} bytes an import reads; --max-size allows a larger file"),
        {label, std::to_string(maxSize)}));
}

}  // namespace

InputFile::InputFile(const std::string& file, uint64_t maxSize)
    : label_(file == "-" ? _("standard input") : file), maxSize_(maxSize) {
    if (file == "-") {
        Spool(system::StandardInputForReading(), maxSize);
        return;
    }
    std::error_code ignored;
    // The overload with an error code returns false when the path cannot be examined, so a missing
    // file passes here and gets its reason from the open below.
    if (std::filesystem::is_directory(file, ignored)) {
        throw std::runtime_error(FormatMessage(_("cannot read {1}: it is a folder"), {file}));
    }
    const int fd = system::OpenForReading(system::PathFromUtf8(file));
    if (fd < 0) CannotRead(label_, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // close may overwrite errno, so the reason is saved first.
        const int error = errno;
        ::close(fd);
        CannotRead(label_, error);
    }
    if (!S_ISREG(status.st_mode)) {
        // A pipe or a device: read once, as standard input is.
        try {
            Spool(fd, maxSize);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return;
    }
    if (static_cast<uint64_t>(status.st_size) > maxSize) {
        ::close(fd);
        TooLarge(label_, static_cast<uint64_t>(status.st_size), maxSize);
    }
    fd_ = fd;
    fingerprint_ = kFnvOffset;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::Spool(int from, uint64_t maxSize) {
    std::string folder, reason;
    fd_ = system::OpenTemporaryFile(folder, reason);
    if (fd_ < 0) {
        throw std::runtime_error(
            FormatMessage(_("cannot create a temporary file in {1}: {2}"), {folder, reason}));
    }
    char buffer[1 << 16];
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CannotRead(label_, errno);
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        // Checked before the write, so the copy never holds more than maxSize bytes; exactly
        // maxSize is still accepted.
        if (total > maxSize) TooLargeStream(label_, maxSize);
        // write may take fewer bytes than offered, so the rest is offered again until the whole
        // piece is stored.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(fd_, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                throw std::runtime_error(
                    FormatMessage(_("cannot keep a copy of {1} in a temporary file: {2}"),
                                  {label_, std::strerror(errno)}));
            }
            written += w;
        }
    }
    // The descriptor stands at the end of the copy after writing, and the first Read must start at
    // byte 0.
    Rewind();
}

size_t InputFile::Read(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CannotRead(label_, errno);
        for (ssize_t i = 0; i < n; ++i) {
            // Without the cast, a byte above 127 would be sign-extended where char is signed and
            // disturb the upper bits. The state carries over between calls, so the result does not
            // depend on how the bytes are split into reads.
            fingerprint_ = (fingerprint_ ^ static_cast<unsigned char>(buffer[i])) * kFnvPrime;
        }
        read_ += static_cast<uint64_t>(n);
        if (read_ > maxSize_) TooLargeStream(label_, maxSize_);
        return static_cast<size_t>(n);
    }
}

void InputFile::Rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) CannotRead(label_, errno);
    fingerprint_ = kFnvOffset;
    read_ = 0;
}

}  // namespace kestrum
