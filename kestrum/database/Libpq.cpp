// Loading libpq with dlopen and filling the backend's pointers to its functions.
#include "kestrum/database/Libpq.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "kestrum/database/Database.h"

namespace kestrum {

#define KESTRUM_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
KESTRUM_LIBPQ_FUNCTIONS(KESTRUM_LIBPQ_POINTER)
#undef KESTRUM_LIBPQ_POINTER

namespace {

// The library's run-time name: what the package libpq5 installs.
constexpr const char* kLibpq = "libpq.so.5";

[[noreturn]] void Unusable(const std::string& why) {
    throw DatabaseError(std::string("cannot use the PostgreSQL client library ") + kLibpq + ": " +
                            why + " (it comes with the Debian package libpq5)",
                        DbFault::CannotOpen);
}

void Load() {
    // Never closed: the connections' handles and callbacks live in it until the host ends.
    void* library = dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
    if (!library) Unusable(dlerror());
#define KESTRUM_LIBPQ_RESOLVE(name)                                    \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!name) Unusable("it has no function " #name);
    KESTRUM_LIBPQ_FUNCTIONS(KESTRUM_LIBPQ_RESOLVE)
#undef KESTRUM_LIBPQ_RESOLVE
}

}  // namespace

void LoadLibpq() {
    // A load that throws leaves the flag unset, so the next connection tries again.
    static std::once_flag loaded;
    std::call_once(loaded, Load);
}

}  // namespace kestrum
