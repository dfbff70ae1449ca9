// A complete module that needs a library of its own: without that library the loader
// refuses it, and the host must say which library is missing.
#include <cstdint>

extern "C" int32_t KestrumTestDependencyAnswer();

extern "C" __attribute__((visibility("default"))) int32_t GetModuleInfo(uintptr_t, char**) {
    return KestrumTestDependencyAnswer();
}
extern "C" __attribute__((visibility("default"))) int32_t RefreshModule(uintptr_t, uintptr_t) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t FreeModule(void**) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t CreateModule(void**, uintptr_t, uintptr_t,
                                                                       uintptr_t, uintptr_t,
                                                                       uintptr_t, int32_t*) {
    return 1;
}
