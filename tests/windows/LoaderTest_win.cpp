// The module as a Windows host sees it: a plain Win32 program that loads Pelmora.dll with
// LoadLibraryW and finds its entry points with GetProcAddress alone, knowing nothing of the
// platform library. It checks the four exports by name and by ordinal, that no decorated
// name is exported, the module information string, FreeModule before any window, and the
// creation and freeing of a window. It ends with the line "loader test: N checks passed",
// which its runner requires: a program that never ran (a 32-bit one under a Wine without
// wine32) prints nothing.
//   module_loader_test PATH-TO-Pelmora.dll
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The contract's entry points as a host declares them: __stdcall, 32-bit words on i686.
using GetModuleInfoFn = int32_t(__stdcall*)(uintptr_t unused, char** buffer);
using RefreshModuleFn = int32_t(__stdcall*)(uintptr_t unused1, uintptr_t unused2);
using FreeModuleFn = int32_t(__stdcall*)(void** window);
using CreateModuleFn = int32_t(__stdcall*)(void** window, uintptr_t, uintptr_t, uintptr_t,
                                           uintptr_t, uintptr_t, int32_t* kind);

struct Export {
    const char* name;
    WORD ordinal;
    const char* decorated;  // the name a build without the .def file would export
};
constexpr Export kExports[] = {
    {"GetModuleInfo", 1, "GetModuleInfo@8"},
    {"RefreshModule", 2, "RefreshModule@8"},
    {"FreeModule", 3, "FreeModule@4"},
    {"CreateModule", 4, "CreateModule@28"},
};

// The module information string as GB2312 bytes: 52 and the NUL.
constexpr char kModuleInfo[] =
    "Pelmora,Basic(\xBB\xF9\xB4\xA1\xC9\xE8\xD6\xC3),RelSet(\xC7\xD7\xCA\xF4\xB9\xD8\xCF\xB5"
    "\xC9\xE8\xD6\xC3),2(8),P1";
static_assert(sizeof kModuleInfo == 53);

int checks = 0;
int failures = 0;

void Check(bool ok, const std::string& what) {
    ++checks;
    if (ok) return;
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
}

std::wstring Widen(const char* utf8) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    std::wstring wide(units > 0 ? units : 0, L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), units);
    if (!wide.empty()) wide.pop_back();
    for (wchar_t& unit : wide) {
        if (unit == L'/') unit = L'\\';
    }
    return wide;
}

FARPROC ByOrdinal(HMODULE module, WORD ordinal) {
    return GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)));
}

template <class Fn>
Fn As(FARPROC address) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: module_loader_test PATH-TO-Pelmora.dll\n");
        return 2;
    }
    HMODULE module = LoadLibraryExW(Widen(argv[1]).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        std::printf("FAILED: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }

    // The four exports: by name and by ordinal the same address; no decorated names.
    for (const Export& e : kExports) {
        const FARPROC byName = GetProcAddress(module, e.name);
        const FARPROC byOrdinal = ByOrdinal(module, e.ordinal);
        Check(byName != nullptr, std::string(e.name) + " is exported by name");
        Check(byName == byOrdinal,
              std::string(e.name) + " is ordinal " + std::to_string(e.ordinal));
        Check(GetProcAddress(module, e.decorated) == nullptr,
              std::string(e.decorated) + " is not exported");
        Check(GetProcAddress(module, (std::string("_") + e.decorated).c_str()) == nullptr,
              std::string("_") + e.decorated + " is not exported");
    }
    Check(ByOrdinal(module, 5) == nullptr, "there is no fifth ordinal");
    // Calling an entry point through a wrong ordinal would pass it another's arguments.
    if (failures != 0) {
        std::printf("loader test: %d of %d checks FAILED in the export table\n", failures, checks);
        return 1;
    }
    const auto getModuleInfo = As<GetModuleInfoFn>(ByOrdinal(module, 1));
    const auto refreshModule = As<RefreshModuleFn>(ByOrdinal(module, 2));
    const auto freeModule = As<FreeModuleFn>(ByOrdinal(module, 3));
    const auto createModule = As<CreateModuleFn>(ByOrdinal(module, 4));

    // The module information: exactly 53 bytes written, the rest of the buffer untouched.
    char buffer[80];
    std::memset(buffer, 0xCC, sizeof buffer);
    char* address = buffer;
    Check(getModuleInfo(0xDEADBEEF, &address) == 0, "GetModuleInfo succeeds");
    Check(address == buffer, "GetModuleInfo leaves the buffer's address as it was");
    Check(std::memcmp(buffer, kModuleInfo, sizeof kModuleInfo) == 0,
          "GetModuleInfo writes the 53 bytes of the module information");
    bool untouched = true;
    for (size_t i = sizeof kModuleInfo; i < sizeof buffer; ++i) untouched &= buffer[i] == '\xCC';
    Check(untouched, "GetModuleInfo writes nothing past the 53 bytes");
    Check(getModuleInfo(0, nullptr) != 0, "GetModuleInfo without a buffer fails");

    Check(refreshModule(0, 0) == 0, "RefreshModule succeeds");

    // FreeModule before any window: nothing to free, and the host's location is kept.
    void* none = reinterpret_cast<void*>(0x1);
    Check(freeModule(&none) == 0, "FreeModule before any window succeeds");
    Check(none == reinterpret_cast<void*>(0x1), "FreeModule before any window touches nothing");

    // A window, created and freed. Without a host's automation objects the module reports the
    // start-up failure through the application's error report and builds the window anyway.
    void* window = nullptr;
    int32_t kind = 0;
    Check(createModule(&window, 11, 12, 13, 14, 15, &kind) == 0, "CreateModule succeeds");
    Check(window != nullptr, "CreateModule gives a window");
    Check(kind == 2, "CreateModule gives the window kind 2");
    int32_t untouchedKind = 7;
    Check(createModule(nullptr, 0, 0, 0, 0, 0, &untouchedKind) != 0 && untouchedKind == 7,
          "CreateModule without a window location fails and writes nothing");
    if (window) {
        void* freed = window;
        Check(freeModule(&freed) == 0, "FreeModule of the window succeeds");
        Check(freed == window, "FreeModule leaves the host's location as it was");
    }

    Check(FreeLibrary(module) != 0, "the module unloads");
    if (failures != 0) {
        std::printf("loader test: %d of %d checks FAILED\n", failures, checks);
        return 1;
    }
    std::printf("loader test: %d checks passed\n", checks);
    return 0;
}
