// The dlopen implementation of the module library seam, beside the LoadLibrary one
// (ModuleLibrary_win.cpp).
#include <dlfcn.h>

#include <array>

#include "platform/Exceptions.h"
#include "platform/library/ModuleLibrary.h"

namespace plat {

namespace {

// Load casts the symbols by their position here, so a change of order must be made there too.
constexpr std::array<const char*, 4> kEntryPoints = {"GetModuleInfo", "RefreshModule", "FreeModule",
                                                     "CreateModule"};

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the module's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        const std::string reason = error ? error : "unknown error";
        throw ELibraryLoadError("cannot load module " + path + ": " + reason, reason);
    }
    std::array<void*, kEntryPoints.size()> symbols{};
    std::vector<std::string> missing;
    for (size_t i = 0; i < kEntryPoints.size(); ++i) {
        dlerror();
        symbols[i] = dlsym(handle, kEntryPoints[i]);
        if (!symbols[i]) missing.emplace_back(kEntryPoints[i]);
    }
    // All four names are tried first, so one error lists every gap, such as "FreeModule,
    // CreateModule". No object owns the handle yet, hence the explicit dlclose.
    if (!missing.empty()) {
        dlclose(handle);
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        throw EMissingEntryPoint("module " + path + " has no entry point " + names,
                                 std::move(missing));
    }
    // The constructor is private, out of reach of std::make_unique. From here the library object
    // owns the handle.
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary(path, handle));
    library->GetModuleInfo = reinterpret_cast<GetModuleInfoFn>(symbols[0]);
    library->RefreshModule = reinterpret_cast<RefreshModuleFn>(symbols[1]);
    library->FreeModule = reinterpret_cast<FreeModuleFn>(symbols[2]);
    library->CreateModule = reinterpret_cast<CreateModuleFn>(symbols[3]);
    return library;
}

// Entry points copied out of the object must not be called after this.
ModuleLibrary::~ModuleLibrary() {
    if (handle_) dlclose(handle_);
}

}  // namespace plat
