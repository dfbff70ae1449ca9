// The running process on Windows: GetModuleFileNameW, GetUserNameW, BCryptGenRandom, the
// console's modes, and the command line in UTF-16 (CommandLineToArgvW), since the arguments
// main receives are in the ANSI code page and lose every character it lacks.
#include "kestrum/system/Process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h's types: it comes first, in a block of its own.

#include <bcrypt.h>
#include <shellapi.h>

#include <stdexcept>

#include "kestrum/system/WideText.h"

namespace kestrum::system {

unsigned long ProcessId() {
    return GetCurrentProcessId();
}

std::filesystem::path ExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);  // cut off: a longer buffer
    }
}

std::string UserName() {
    wchar_t name[256 + 1] = {};
    DWORD length = 256 + 1;
    if (GetUserNameW(name, &length) && length > 1)
        return Narrow(std::wstring_view(name, length - 1));
    if (const wchar_t* user = _wgetenv(L"USERNAME"); user && *user) return Narrow(user);
    return "process " + std::to_string(GetCurrentProcessId());
}

void RandomBytes(unsigned char* bytes, size_t size) {
    if (BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error("the system's random source failed");
}

bool StandardErrorIsTerminal() {
    // _isatty is true for the NUL device as well; only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

ProgramArguments::ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i) arguments_.push_back(Narrow(wide[i]));
        LocalFree(wide);
    } else {
        arguments_.assign(argv, argv + argc);
    }
    for (std::string& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    // The host writes UTF-8; a console shows it as such only when told. Output to a file or
    // a pipe is taken as the bytes written.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

}  // namespace kestrum::system
