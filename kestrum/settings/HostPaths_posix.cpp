// The user's folders on Linux: the XDG defaults under the home folder.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "kestrum/settings/HostPaths.h"

namespace kestrum {

namespace {

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

PlatformFolders DefaultFolders() {
    const std::filesystem::path home = HomeFolder();
    return {home / ".config", home / ".local" / "share", home / ".cache",
            "/usr/local/share:/usr/share", ':'};
}

std::filesystem::path::string_type EnvironmentText(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

}  // namespace kestrum
