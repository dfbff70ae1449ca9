// Calendar times the C library converts differently on each platform: reading a time by a
// strptime form, and a broken-down time in UTC or the local zone. Clock_posix.cpp and
// Clock_win.cpp implement it.
#pragma once

#include <ctime>

namespace kestrum::system {

// Reads a time by a strptime form (%Y %m %d %H %M %S and literal characters). Returns where
// reading stopped, or nullptr when the text does not fit the form.
const char* ParseTime(const char* text, const char* form, std::tm* out);

// The seconds since the epoch of a broken-down time in UTC; -1 when it cannot be given.
std::time_t FromUtc(std::tm* time);

std::tm UtcTime(std::time_t when);
std::tm LocalTime(std::time_t when);

}  // namespace kestrum::system
