// The dlopen implementation of the module library seam (LoadLibrary would sit beside it).
#include <dlfcn.h>

#include "platform/Exceptions.h"
#include "platform/library/ModuleLibrary.h"

namespace plat {

namespace {
template <class Fn>
Fn Resolve(void* handle, const std::string& path, const char* name) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        // Copy the loader's message first: dlclose frees it.
        const char* error = dlerror();
        const std::string reason = error ? std::string(": ") + error : std::string();
        dlclose(handle);
        throw ELibraryError("module " + path + " has no entry point " + name + reason);
    }
    return reinterpret_cast<Fn>(symbol);
}
}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        throw ELibraryError("cannot load module " + path + ": " + (error ? error : "unknown error"));
    }
    auto getInfo = Resolve<GetModuleInfoFn>(handle, path, "GetModuleInfo");
    auto refresh = Resolve<RefreshModuleFn>(handle, path, "RefreshModule");
    auto free = Resolve<FreeModuleFn>(handle, path, "FreeModule");
    auto create = Resolve<CreateModuleFn>(handle, path, "CreateModule");
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary(path, handle));
    library->GetModuleInfo = getInfo;
    library->RefreshModule = refresh;
    library->FreeModule = free;
    library->CreateModule = create;
    return library;
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_) dlclose(handle_);
}

}  // namespace plat
