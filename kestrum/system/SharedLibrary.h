// Loading a library by its name and finding its functions, for the libraries the host uses
// only when a setting asks for them (libpq). SharedLibrary_posix.cpp (dlopen) and
// SharedLibrary_win.cpp (LoadLibraryExW) implement it.
#pragma once

#include <string>

namespace kestrum::system {

// Loads the library the system's loader finds under `name` and never unloads it. Returns
// nullptr and sets `error` to the loader's message when it cannot be loaded.
void* LoadSharedLibrary(const std::string& name, std::string& error);

// The address of the library's function; nullptr when it has none by that name.
void* FindFunction(void* library, const char* name);

// The run-time name of the library that its build calls `stem` (pq), in the interface
// version it was made for: libpq.so.5 on Linux, libpq.dll on Windows.
std::string VersionedLibraryName(const std::string& stem, int version);

// Where the library is expected to come from, for a message saying it is missing.
std::string LibraryOrigin(const std::string& stem, int version);

}  // namespace kestrum::system
