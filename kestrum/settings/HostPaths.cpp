// Finding the user's XDG folders and the program's own folder.
#include "kestrum/settings/HostPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kestrum {

namespace {

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& fallback) {
    const char* value = std::getenv(variable);
    if (value && *value && std::filesystem::path(value).is_absolute()) return value;
    return fallback;
}

}  // namespace

HostPaths HostPaths::FromEnvironment() {
    HostPaths paths;
    const std::filesystem::path home = HomeFolder();
    paths.configHome = XdgFolder("XDG_CONFIG_HOME", home / ".config");
    paths.dataHome = XdgFolder("XDG_DATA_HOME", home / ".local" / "share");
    paths.cacheHome = XdgFolder("XDG_CACHE_HOME", home / ".cache");
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    paths.executableDir = error ? std::filesystem::current_path() : self.parent_path();
    return paths;
}

}  // namespace kestrum
