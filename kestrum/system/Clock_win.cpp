// Calendar times on Windows, whose C library has no strptime: the forms are read with
// std::get_time in the classic locale, and UTC and local times come from _mkgmtime,
// gmtime_s and localtime_s.
#include <iomanip>
#include <locale>
#include <sstream>

#include "kestrum/system/Clock.h"

namespace kestrum::system {

const char* ParseTime(const char* text, const char* form, std::tm* out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::tm time{};
    in >> std::get_time(&time, form);
    if (in.fail()) return nullptr;
    *out = time;
    const std::streamoff read = in.eof() ? std::streamoff(std::char_traits<char>::length(text))
                                         : std::streamoff(in.tellg());
    return text + read;
}

std::time_t FromUtc(std::tm* time) {
    return ::_mkgmtime(time);
}

std::tm UtcTime(std::time_t when) {
    std::tm out{};
    ::gmtime_s(&out, &when);
    return out;
}

std::tm LocalTime(std::time_t when) {
    std::tm out{};
    ::localtime_s(&out, &when);
    return out;
}

}  // namespace kestrum::system
