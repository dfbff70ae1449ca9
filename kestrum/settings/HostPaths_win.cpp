// The user's folders on Windows: the settings in the roaming application data
// (%APPDATA%\kestrum), the database in the local one (%LOCALAPPDATA%\kestrum), what can be
// made again in the user's temporary folder. Windows keeps all three for the user alone.
// The environment is read in UTF-16, so that a user name outside the ANSI code page keeps
// its characters.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

#include "kestrum/settings/HostPaths.h"

namespace kestrum {

namespace {

std::filesystem::path Variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path HomeFolder() {
    if (std::filesystem::path home = Variable(L"USERPROFILE"); home.is_absolute()) return home;
    return std::filesystem::path(L"C:\\");
}

std::filesystem::path TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return HomeFolder() / "AppData" / "Local" / "Temp";
    return std::filesystem::path(std::wstring(folder, length)).lexically_normal();
}

}  // namespace

PlatformFolders DefaultFolders() {
    const std::filesystem::path home = HomeFolder();
    std::filesystem::path roaming = Variable(L"APPDATA");
    if (!roaming.is_absolute()) roaming = home / "AppData" / "Roaming";
    std::filesystem::path local = Variable(L"LOCALAPPDATA");
    if (!local.is_absolute()) local = home / "AppData" / "Local";
    std::filesystem::path cache = TemporaryFolder();
    // GetTempPathW ends in a separator, which a path keeps as an empty last part.
    if (!cache.has_filename()) cache = cache.parent_path();
    return {roaming, local, cache, L"", L';'};
}

std::filesystem::path::string_type EnvironmentText(const char* variable) {
    const std::wstring name(variable, variable + std::char_traits<char>::length(variable));
    const wchar_t* value = _wgetenv(name.c_str());
    return value ? value : L"";
}

}  // namespace kestrum
