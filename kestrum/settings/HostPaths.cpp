// Finding the user's XDG folders, the program's own folder and what lies around it. Where an
// installation puts the host's folders relative to its bin folder is fixed when the host is
// configured (KESTRUM_*_FROM_BIN, from CMake's GNUInstallDirs), so an installation works
// under whatever prefix or DESTDIR it was copied to.
#include "kestrum/settings/HostPaths.h"

#include <string_view>
#include <system_error>

#include "kestrum/system/Files.h"
#include "kestrum/system/Process.h"

namespace kestrum {

namespace {

using PathText = std::filesystem::path::string_type;
using PathTextView = std::basic_string_view<std::filesystem::path::value_type>;

// An empty or relative value counts as not set, as the XDG base directory rules ask. The fallback
// is returned unchecked and may be empty.
std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& fallback) {
    const std::filesystem::path value = EnvironmentText(variable);
    if (!value.empty() && value.is_absolute()) return value;
    return fallback;
}

// The fallback stands in for an empty variable, not for one whose folders are all relative: that
// gives an empty list. With ":" as separator, "/a:rel::/b" gives /a and /b.
std::vector<std::filesystem::path> XdgFolders(const char* variable, const PathText& fallback,
                                              std::filesystem::path::value_type separator) {
    const PathText value = EnvironmentText(variable);
    // A view into value or fallback, both of which outlive the loop.
    PathTextView list = !value.empty() ? PathTextView(value) : PathTextView(fallback);
    std::vector<std::filesystem::path> folders;
    while (!list.empty()) {
        const size_t colon = list.find(separator);
        const std::filesystem::path folder(list.substr(0, colon));
        if (folder.is_absolute()) folders.push_back(folder);
        // The last entry has no separator after it. Without this test npos + 1 would wrap to 0 and
        // the loop would read the same entry forever.
        list = colon == PathTextView::npos ? PathTextView() : list.substr(colon + 1);
    }
    return folders;
}

// An error, such as a folder that may not be searched, counts as "not there" instead of throwing.
bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

HostPaths HostPaths::FromEnvironment() {
    HostPaths paths;
    const PlatformFolders defaults = DefaultFolders();
    paths.configHome = XdgFolder("XDG_CONFIG_HOME", defaults.config);
    paths.dataHome = XdgFolder("XDG_DATA_HOME", defaults.data);
    paths.dataDirs = XdgFolders("XDG_DATA_DIRS", defaults.dataDirs, defaults.listSeparator);
    paths.cacheHome = XdgFolder("XDG_CACHE_HOME", defaults.cache);
    // Has no fallback: the path stays empty when the variable gives no absolute folder.
    paths.runtimeHome = XdgFolder("XDG_RUNTIME_DIR", {});
    const std::filesystem::path self = system::ExecutablePath();
    paths.executableDir = self.empty() ? std::filesystem::current_path() : self.parent_path();
    return paths;
}

// One of the two folders is enough. The answer also steers ModulesFolder, HelpFolder and DataFile,
// and is looked up anew at each call.
bool HostPaths::Installed() const {
    return Exists(executableDir / KESTRUM_MODULES_FROM_BIN) ||
           Exists(executableDir / KESTRUM_HELP_FROM_BIN);
}

std::filesystem::path HostPaths::ModulesFolder() const {
    return (executableDir / (Installed() ? KESTRUM_MODULES_FROM_BIN : "../modules"))
        .lexically_normal();
}

std::filesystem::path HostPaths::HelpFolder() const {
    return (executableDir / (Installed() ? KESTRUM_HELP_FROM_BIN : "../help")).lexically_normal();
}

// The first folder that holds the file wins, so a copy in the user's data folder hides the
// installed one. When none has it, the path under /usr/share is returned unchecked; callers must
// expect a file that is not there.
std::filesystem::path HostPaths::DataFile(const std::filesystem::path& relative) const {
    std::vector<std::filesystem::path> folders{dataHome};
    if (Installed()) folders.push_back((executableDir / KESTRUM_DATA_FROM_BIN).lexically_normal());
    folders.insert(folders.end(), dataDirs.begin(), dataDirs.end());
    for (const std::filesystem::path& folder : folders) {
        // An empty folder would make the path relative and find a file in the current folder.
        if (!folder.empty() && Exists(folder / relative)) return folder / relative;
    }
    return std::filesystem::path("/usr/share") / relative;
}

void CreatePrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    std::vector<std::filesystem::path> missing;
    // Climbs until a folder exists and collects those that do not, innermost first.
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        if (std::filesystem::exists(p, error) || error) break;
        missing.push_back(p);
        // The root is its own parent; without this stop the climb would not end.
        if (p == p.parent_path()) break;
    }
    if (error) return;
    // Backwards, so that each parent exists before its child: with /h there, /h/a/b is made as
    // /h/a and then /h/a/b. Folders that existed before keep their mode.
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        // Another program may make the same folder meanwhile: it is then its mode that holds.
        system::MakePrivateFolder(*p, error);
        if (error) return;
    }
}

}  // namespace kestrum
