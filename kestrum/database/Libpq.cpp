// Loading libpq through the system's loader and filling the backend's pointers to its
// functions.
#include "kestrum/database/Libpq.h"

#include <string>

#include "kestrum/database/Database.h"
#include "kestrum/system/RetriedOnce.h"
#include "kestrum/system/SharedLibrary.h"

namespace kestrum {

#define KESTRUM_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
KESTRUM_LIBPQ_FUNCTIONS(KESTRUM_LIBPQ_POINTER)
#undef KESTRUM_LIBPQ_POINTER

namespace {

// The library's run-time name: what the package libpq5 installs (libpq.dll on Windows).
const std::string& LibpqName() {
    static const std::string name = system::VersionedLibraryName("pq", 5);
    return name;
}

[[noreturn]] void Unusable(const std::string& why) {
    throw DatabaseError("cannot use the PostgreSQL client library " + LibpqName() + ": " + why +
                            " (" + system::LibraryOrigin("pq", 5) + ")",
                        DbFault::CannotOpen);
}

void Load() {
    // Never closed: the connections' handles and callbacks live in it until the host ends.
    std::string error;
    void* library = system::LoadSharedLibrary(LibpqName(), error);
    if (!library) Unusable(error);
#define KESTRUM_LIBPQ_RESOLVE(name)                                                   \
    name = reinterpret_cast<decltype(&::name)>(system::FindFunction(library, #name)); \
    if (!name) Unusable("it has no function " #name);
    KESTRUM_LIBPQ_FUNCTIONS(KESTRUM_LIBPQ_RESOLVE)
#undef KESTRUM_LIBPQ_RESOLVE
}

}  // namespace

void LoadLibpq() {
    // A load that throws leaves the flag unset, so the next connection tries again.
    static RetriedOnce loaded;
    loaded.Run(Load);
}

}  // namespace kestrum
