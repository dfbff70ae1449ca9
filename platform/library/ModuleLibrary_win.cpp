// The Windows implementation of the module library seam, beside the dlopen one. The path is
// UTF-8, as every path in the system, and reaches LoadLibraryExW as UTF-16, so that a folder
// with Chinese characters loads whatever the ANSI code page. The library's own dependencies
// (the platform library among them) are looked for in its folder first.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/library/ModuleLibrary.h"
#include "platform/text/CodePage.h"

namespace plat {

namespace {

constexpr std::array<const char*, 4> kEntryPoints = {"GetModuleInfo", "RefreshModule", "FreeModule",
                                                     "CreateModule"};

// The loader's message for an error code, as UTF-8 without the trailing line break.
std::string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (length != 0 && buffer) text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
        text.pop_back();
    }
    const std::string number = "error " + std::to_string(code);
    if (text.empty()) return number;
    try {
        return WideToUtf8(text) + " (" + number + ")";
    } catch (const EConvertError&) {
        return number;
    }
}

// The UTF-16 form of a UTF-8 path, with the backslashes the altered search path needs.
std::wstring NativePath(const std::string& path) {
    std::u16string wide = Utf8ToWide(path);
    for (char16_t& unit : wide) {
        if (unit == u'/') unit = u'\\';
    }
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path) {
    std::wstring native;
    try {
        native = NativePath(path);
    } catch (const EConvertError& e) {
        throw ELibraryLoadError("cannot load module " + path + ": " + e.what(), e.what());
    }
    HMODULE handle = LoadLibraryExW(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        const std::string reason = SystemMessage(GetLastError());
        throw ELibraryLoadError("cannot load module " + path + ": " + reason, reason);
    }
    std::array<FARPROC, kEntryPoints.size()> symbols{};
    std::vector<std::string> missing;
    for (size_t i = 0; i < kEntryPoints.size(); ++i) {
        symbols[i] = GetProcAddress(handle, kEntryPoints[i]);
        if (!symbols[i]) missing.emplace_back(kEntryPoints[i]);
    }
    if (!missing.empty()) {
        FreeLibrary(handle);
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        throw EMissingEntryPoint("module " + path + " has no entry point " + names,
                                 std::move(missing));
    }
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary(path, handle));
    // FARPROC is a function pointer of its own type: a cast through void* converts it.
    library->GetModuleInfo = reinterpret_cast<GetModuleInfoFn>(reinterpret_cast<void*>(symbols[0]));
    library->RefreshModule = reinterpret_cast<RefreshModuleFn>(reinterpret_cast<void*>(symbols[1]));
    library->FreeModule = reinterpret_cast<FreeModuleFn>(reinterpret_cast<void*>(symbols[2]));
    library->CreateModule = reinterpret_cast<CreateModuleFn>(reinterpret_cast<void*>(symbols[3]));
    return library;
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace plat
