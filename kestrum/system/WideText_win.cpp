// Converting between UTF-8 and UTF-16 with MultiByteToWideChar and WideCharToMultiByte.
#include "kestrum/system/WideText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdexcept>

namespace kestrum::system {

std::wstring Widen(std::string_view utf8) {
    // The conversion call treats a size of zero as an error, so empty text would otherwise raise
    // the exception below.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // Without a buffer the call only counts: the two bytes of "é" give 1. The explicit size keeps
    // a terminating null out of the count.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) throw std::runtime_error("the text is not UTF-8");
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), length);
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    // An unpaired surrogate makes this call return 0 and so raises. The last two pointers must be
    // null for CP_UTF8.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) throw std::runtime_error("the text is not UTF-16");
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, out.data(), length,
                        nullptr, nullptr);
    return out;
}

std::string WindowsErrorMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below. Inserts such as %1 stay as they are, since no arguments are passed for
    // them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied", ready for the code to follow.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    std::string out;
    // A message that cannot be converted leaves out empty, so the caller still gets the code and
    // not an exception.
    try {
        out = Narrow(message);
    } catch (const std::runtime_error&) {
    }
    if (out.empty()) out = "Windows error";
    // Code 5 with the text above gives "Access is denied (error 5)".
    return out + " (error " + std::to_string(code) + ")";
}

}  // namespace kestrum::system
