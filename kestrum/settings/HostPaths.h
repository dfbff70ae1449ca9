// The folders the host finds its settings, its data and its own files in: the XDG base
// directories of the user, and the folder of the running program with the installation (or
// build tree) around it.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace kestrum {

// On Windows the defaults are the folders Windows keeps for a user's programs (see
// DefaultFolders); an XDG variable that is set is honoured there too.
struct HostPaths {
    std::filesystem::path configHome;     // $XDG_CONFIG_HOME, by default ~/.config
    std::filesystem::path dataHome;       // $XDG_DATA_HOME, by default ~/.local/share
    std::filesystem::path executableDir;  // the folder of kestrum-host
    // $XDG_DATA_DIRS, by default /usr/local/share and /usr/share.
    std::vector<std::filesystem::path> dataDirs = {"/usr/local/share", "/usr/share"};
    std::filesystem::path cacheHome = {};    // $XDG_CACHE_HOME, by default ~/.cache
    std::filesystem::path runtimeHome = {};  // $XDG_RUNTIME_DIR; empty when not set

    // Reads the environment; a relative XDG variable (or entry of one) is ignored, as the
    // XDG rules say.
    static HostPaths FromEnvironment();

    std::filesystem::path SettingsFile() const { return configHome / "kestrum" / "kestrum.toml"; }
    std::filesystem::path DefaultDatabase() const { return dataHome / "kestrum" / "kestrum.db"; }

    // Whether the program runs from an installation: its modules or help folder lies where
    // the installation puts it relative to the program's folder. Otherwise the program runs
    // from the build tree.
    bool Installed() const;
    // The host's own folders: bin/../lib/<multiarch>/kestrum/modules and
    // bin/../share/kestrum/help when installed, bin/../modules and bin/../help in the build
    // tree.
    std::filesystem::path ModulesFolder() const;
    std::filesystem::path HelpFolder() const;
    // The first data folder that holds the file (a relative path such as
    // "rime-data/wubi86.dict.yaml"): the user's, the installation's share folder, then
    // those of $XDG_DATA_DIRS. When none holds it, the path under /usr/share, where Debian's
    // packages put their data.
    std::filesystem::path DataFile(const std::filesystem::path& relative) const;

    // Where the host keeps what it can make again (the input codes' tables); empty when the
    // cache folder is not known.
    std::filesystem::path CacheFolder() const {
        return cacheHome.empty() ? std::filesystem::path() : cacheHome / "kestrum";
    }
    // Where the host keeps what lives only while it runs (the page that opens its screen in
    // the browser): the runtime folder's kestrum folder, or the cache folder where the
    // session has no runtime folder. Empty when neither is known.
    std::filesystem::path RuntimeFolder() const {
        return runtimeHome.empty() ? CacheFolder() : runtimeHome / "kestrum";
    }
};

// ---- The platform's part (HostPaths_posix.cpp, HostPaths_win.cpp)

// Where the user's folders are when no XDG variable names them, and how the environment
// gives paths: a variable's value in the system's own path encoding, and the character that
// separates the entries of a list of folders.
struct PlatformFolders {
    std::filesystem::path config;                 // ~/.config; %APPDATA%
    std::filesystem::path data;                   // ~/.local/share; %LOCALAPPDATA%
    std::filesystem::path cache;                  // ~/.cache; the user's temporary folder
    std::filesystem::path::string_type dataDirs;  // /usr/local/share:/usr/share; none
    std::filesystem::path::value_type listSeparator;
};
PlatformFolders DefaultFolders();
// The variable's value; empty when it is not set.
std::filesystem::path::string_type EnvironmentText(const char* variable);

// Creates the folder and its missing parents with access for the user alone (0700), as the
// XDG rules ask of the folders a program makes; folders that exist keep their modes. Sets
// error when a folder cannot be made.
void CreatePrivateFolders(const std::filesystem::path& folder, std::error_code& error);

}  // namespace kestrum
