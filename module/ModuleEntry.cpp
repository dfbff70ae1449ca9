// The module's four entry points. Each runs under an error guard: a step that raises makes
// the function return a non-zero status, and the locations it had not yet written keep their
// contents. They use the contract's calling convention (MODULE_CALL, __stdcall on Windows).
#include <cstdint>
#include <cstring>

#include "forms/Frm_RelationSet/TForm1.h"
#include "module/ModuleState.h"
#include "platform/Exceptions.h"
#include "platform/library/ModuleCall.h"
#include "platform/ui/TApplication.h"

// On Linux the entry points are the only symbols of default visibility (module/exports.map);
// on Windows the .def file of the architecture names them and their ordinals, and marking
// them for export would add their decorated names to the table.
#if defined(_WIN32)
#define PELMORA_EXPORT extern "C"
#else
#define PELMORA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr char kModuleInfo[] = "Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1";
// The literal must be the GB2312 bytes the host reads: 52 bytes and the NUL.
static_assert(sizeof(kModuleInfo) == 53, "the module information must be compiled as GB2312");

constexpr int32_t kFailure = 1;

template <class F>
int32_t Guarded(F&& step) noexcept {
    try {
        return step();
    } catch (...) {
        return kFailure;
    }
}

void Require(const void* location, const char* what) {
    if (!location) throw plat::EInvalidOperation(std::string("no location given for ") + what);
}

}  // namespace

PELMORA_EXPORT int32_t MODULE_CALL GetModuleInfo(uintptr_t /*unused*/, char** buffer) {
    return Guarded([&] {
        Require(buffer, "the buffer address");
        Require(*buffer, "the buffer");
        std::memcpy(*buffer, kModuleInfo, sizeof kModuleInfo);
        return 0;
    });
}

PELMORA_EXPORT int32_t MODULE_CALL RefreshModule(uintptr_t /*unused1*/, uintptr_t /*unused2*/) {
    return 0;
}

PELMORA_EXPORT int32_t MODULE_CALL FreeModule(void** window) {
    return Guarded([&] {
        if (!pelmora::ModuleForm) return 0;
        Require(window, "the window");
        // The host holds the window as the platform form it was handed.
        delete static_cast<plat::TForm*>(*window);
        return 0;
    });
}

PELMORA_EXPORT int32_t MODULE_CALL CreateModule(void** window, uintptr_t, uintptr_t, uintptr_t,
                                                uintptr_t, uintptr_t, int32_t* kind) {
    return Guarded([&] {
        Require(window, "the window");
        Require(kind, "the window kind");
        auto* form = new pelmora::TForm1(plat::Application);
        pelmora::ModuleForm = form;
        *window = static_cast<plat::TForm*>(pelmora::ModuleForm);
        *kind = 2;
        return 0;
    });
}
