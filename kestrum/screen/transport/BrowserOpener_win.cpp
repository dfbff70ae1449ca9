// Opening the browser on Windows: every interactive session has a desktop, the private page
// lies in the user's temporary folder (which Windows keeps for the user alone), and the
// default browser is the program Windows opens the page's file:// address with
// (ShellExecuteW). The browser is started by the shell, not as the host's child: it inherits
// neither the host's handles nor its console. The environment the shell hands on is the
// host's; Windows does not show a process's environment to other users.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h's types: it comes first, in a block of its own.

#include <shellapi.h>

#include <stdexcept>

#include "kestrum/screen/transport/BrowserOpener.h"
#include "kestrum/settings/HostPaths.h"
#include "kestrum/system/Process.h"
#include "kestrum/system/WideText.h"

namespace kestrum::screen {

bool DesktopSessionPresent() {
    // A service, or a program started without a window station that a user sees, has no
    // desktop to open a browser on.
    HWINSTA station = GetProcessWindowStation();
    if (!station) return false;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::filesystem::path WritePrivatePage(const std::filesystem::path& folder, std::string_view text) {
    std::error_code error;
    CreatePrivateFolders(folder, error);
    if (error)
        throw std::runtime_error("cannot make the folder " + folder.string() + ": " +
                                 error.message());
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw std::runtime_error("the folder " + folder.string() + " is a link");
    const std::filesystem::path page =
        folder / ("screen-" + std::to_string(system::ProcessId()) + ".html");
    // A page of an earlier host of the same process number that did not stop in order.
    DeleteFileW(page.c_str());
    const HANDLE file = CreateFileW(page.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + page.string() + ": " +
                                 system::WindowsErrorMessage(GetLastError()));
    }
    DWORD written = 0;
    const bool wrote =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    const DWORD cause = GetLastError();
    CloseHandle(file);
    if (!wrote) {
        DeleteFileW(page.c_str());
        throw std::runtime_error("cannot write " + page.string() + ": " +
                                 system::WindowsErrorMessage(cause));
    }
    return page;
}

std::string StartBrowser(const std::string& url, std::string_view) {
    const std::wstring address = system::Widen(url);
    // ShellExecuteW returns a value above 32 when it started the program.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        throw std::runtime_error("no browser could be started: the shell refused to open " + url +
                                 " (error " + std::to_string(result) + ")");
    }
    return "the default browser";
}

}  // namespace kestrum::screen
