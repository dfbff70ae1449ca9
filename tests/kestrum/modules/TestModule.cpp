// A module library for the module host's tests. It exports the four entry points, hands out
// a small object of its own as each window, and appends every call to the file named by
// KESTRUM_TEST_MODULE_LOG, so that a test can see the order of calls, unloading included.
// Compiled with GB2312 as the execution character set, like a real module.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Window {
    int number;
};
int created = 0;

void Log(const std::string& line) {
    if (const char* file = std::getenv("KESTRUM_TEST_MODULE_LOG"))
        std::ofstream(file, std::ios::app) << line << '\n';
}

__attribute__((destructor)) void Unloaded() {
    Log("unload");
}

}  // namespace

TEST_MODULE_EXPORT int32_t GetModuleInfo(uintptr_t, char** buffer) {
    static const char info[] = "Testmod,Basic(基础设置),Sample(示例窗口),1(2),T9";
    std::memcpy(*buffer, info, sizeof info);
    return 0;
}

TEST_MODULE_EXPORT int32_t RefreshModule(uintptr_t, uintptr_t) {
    return 0;
}

TEST_MODULE_EXPORT int32_t CreateModule(void** window, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                        uintptr_t, int32_t* kind) {
    if (std::getenv("KESTRUM_TEST_MODULE_FAIL")) return 7;
    auto* made = new Window{++created};
    Log("create " + std::to_string(made->number));
    *window = made;
    *kind = 2;
    return 0;
}

TEST_MODULE_EXPORT int32_t FreeModule(void** window) {
    auto* freed = static_cast<Window*>(*window);
    Log("free " + std::to_string(freed->number));
    delete freed;
    return 0;
}
