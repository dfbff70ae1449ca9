// The GB2312 table of the code-page conversions: the UTF-16 unit of every pair of bytes
// 0xA1 to 0xFE, 0 for a pair GB2312 does not assign. The build writes it from glibc's iconv
// (cmake/MakeGb2312Table.cpp), so that every platform converts alike. Private to the platform.
#pragma once

namespace plat::gb2312 {

constexpr unsigned kFirst = 0xA1;
constexpr unsigned kLast = 0xFE;
constexpr unsigned kSpan = kLast - kFirst + 1;

// Indexed (lead - kFirst) * kSpan + (trail - kFirst).
extern const char16_t kToWide[kSpan * kSpan];

}  // namespace plat::gb2312
