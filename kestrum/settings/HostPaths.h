// The folders the host finds its settings, its data and its own files in: the XDG base
// directories of the user, and the folder of the running program.
#pragma once

#include <filesystem>

namespace kestrum {

struct HostPaths {
    std::filesystem::path configHome;     // $XDG_CONFIG_HOME, by default ~/.config
    std::filesystem::path dataHome;       // $XDG_DATA_HOME, by default ~/.local/share
    std::filesystem::path executableDir;  // the folder of kestrum-host
    std::filesystem::path cacheHome = {};  // $XDG_CACHE_HOME, by default ~/.cache

    // Reads the environment; a relative XDG variable is ignored, as the XDG rules say.
    static HostPaths FromEnvironment();

    std::filesystem::path SettingsFile() const { return configHome / "kestrum" / "kestrum.toml"; }
    std::filesystem::path DefaultDatabase() const { return dataHome / "kestrum" / "kestrum.db"; }
    // Where the host keeps what it can make again (the input codes' tables); empty when the
    // cache folder is not known.
    std::filesystem::path CacheFolder() const {
        return cacheHome.empty() ? std::filesystem::path() : cacheHome / "kestrum";
    }
};

}  // namespace kestrum
