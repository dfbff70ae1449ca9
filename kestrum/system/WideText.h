// UTF-8 and the UTF-16 of the Windows API, for the Windows files of the host. Strict: text
// that is not well-formed UTF-8 (or UTF-16) raises std::runtime_error, never a silent '?'.
#pragma once

#include <string>
#include <string_view>

namespace kestrum::system {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's message for a Windows error code, in UTF-8 and without its line end.
std::string WindowsErrorMessage(unsigned long code);

}  // namespace kestrum::system
