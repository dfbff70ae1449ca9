// Loading a module library and resolving its four entry points. The entry points use the
// contract's calling convention (MODULE_CALL: __stdcall on Windows), with pointer-sized words
// where the module contract speaks of 32-bit words (on 32-bit Windows, exactly those).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PlatformApi.h"
#include "platform/library/ModuleCall.h"

namespace plat {

using GetModuleInfoFn = int32_t(MODULE_CALL*)(uintptr_t unused, char** buffer);
using RefreshModuleFn = int32_t(MODULE_CALL*)(uintptr_t unused1, uintptr_t unused2);
using FreeModuleFn = int32_t(MODULE_CALL*)(void** window);
using CreateModuleFn = int32_t(MODULE_CALL*)(void** window, uintptr_t, uintptr_t, uintptr_t,
                                             uintptr_t, uintptr_t, int32_t* kind);

class PLATFORM_API ModuleLibrary {
  public:
    // Loads the library at path and resolves the four entry points. Raises ELibraryLoadError
    // with the loader's message when the library cannot be loaded, EMissingEntryPoint
    // naming every entry point it lacks.
    static std::unique_ptr<ModuleLibrary> Load(const std::string& path);

    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    // Unloads the library. Free every window the module created before this.
    ~ModuleLibrary();

    const std::string& Path() const { return path_; }

    GetModuleInfoFn GetModuleInfo = nullptr;
    RefreshModuleFn RefreshModule = nullptr;
    FreeModuleFn FreeModule = nullptr;
    CreateModuleFn CreateModule = nullptr;

  private:
    ModuleLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}
    std::string path_;
    void* handle_;
};

}  // namespace plat
