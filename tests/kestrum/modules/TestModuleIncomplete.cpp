// A library that looks like a module but lacks CreateModule: the host must skip it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t GetModuleInfo(uintptr_t, char**) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t RefreshModule(uintptr_t, uintptr_t) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t FreeModule(void**) {
    return 0;
}
