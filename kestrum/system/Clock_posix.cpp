// Calendar times with glibc's strptime, timegm, gmtime_r and localtime_r.
#include "kestrum/system/Clock.h"

namespace kestrum::system {

const char* ParseTime(const char* text, const char* form, std::tm* out) {
    return ::strptime(text, form, out);
}

std::time_t FromUtc(std::tm* time) {
    return ::timegm(time);
}

std::tm UtcTime(std::time_t when) {
    std::tm out{};
    ::gmtime_r(&when, &out);
    return out;
}

std::tm LocalTime(std::time_t when) {
    std::tm out{};
    ::localtime_r(&when, &out);
    return out;
}

}  // namespace kestrum::system
