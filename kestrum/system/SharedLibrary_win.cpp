// Loading a library by name with LoadLibraryExW: from the program's own folder first (where
// the installation puts libpq.dll and what it needs), then the system's folders; never the
// current folder, which a user may not control.
#include "kestrum/system/SharedLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "kestrum/system/WideText.h"

namespace kestrum::system {

void* LoadSharedLibrary(const std::string& name, std::string& error) {
    const std::wstring wide = Widen(name);
    HMODULE library = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Older loaders (and Wine's for a name that is not a full path) may refuse the flags.
    if (!library && GetLastError() == ERROR_INVALID_PARAMETER) library = LoadLibraryW(wide.c_str());
    if (!library) error = WindowsErrorMessage(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* FindFunction(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string VersionedLibraryName(const std::string& stem, int) {
    return "lib" + stem + ".dll";
}

std::string LibraryOrigin(const std::string& stem, int) {
    return "the installation puts lib" + stem + ".dll beside kestrum-host.exe";
}

}  // namespace kestrum::system
