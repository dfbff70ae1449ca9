// The running process on Linux: /proc/self/exe, the password database, getentropy, and the
// command line as the system hands it over (UTF-8 in the locales the host supports).
#include "kestrum/system/Process.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace kestrum::system {

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::string UserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "uid " + std::to_string(::geteuid());
}

void RandomBytes(unsigned char* bytes, size_t size) {
    // getentropy gives at most 256 bytes a call.
    for (size_t done = 0; done < size;) {
        const size_t part = std::min<size_t>(size - done, 256);
        if (::getentropy(bytes + done, part) != 0)
            throw std::runtime_error("the system's random source failed");
        done += part;
    }
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

ProgramArguments::ProgramArguments(int argc, char** argv) {
    arguments_.assign(argv, argv + argc);
    for (std::string& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
}

}  // namespace kestrum::system
