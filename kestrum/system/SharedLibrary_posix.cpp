// Loading a library by name with dlopen.
#include "kestrum/system/SharedLibrary.h"

#include <dlfcn.h>

namespace kestrum::system {

void* LoadSharedLibrary(const std::string& name, std::string& error) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) error = ::dlerror();
    return library;
}

void* FindFunction(void* library, const char* name) {
    return ::dlsym(library, name);
}

std::string VersionedLibraryName(const std::string& stem, int version) {
    return "lib" + stem + ".so." + std::to_string(version);
}

std::string LibraryOrigin(const std::string& stem, int version) {
    // "pq" and 5 give libpq5.
    return "it comes with the Debian package lib" + stem + std::to_string(version);
}

}  // namespace kestrum::system
