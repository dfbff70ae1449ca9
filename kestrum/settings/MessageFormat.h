// The host's messages are whole sentences with numbered places for their values, so that
// each sentence is written once, in one piece, and a translation may put the values in
// another order.
#pragma once

#include <cassert>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrum {

// The pattern with each {1} ... {9} replaced by the value of that number (values[0] for
// {1}); any other brace is kept as it is. A place without a value is a programming error.
// Inline, so that what uses it needs no other object file (the fuzz targets).
inline std::string FormatMessage(std::string_view pattern,
                                 std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 16 * values.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool place = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' &&
                           pattern[i + 1] <= '9' && pattern[i + 2] == '}';
        if (!place) {
            out += pattern[i];
            continue;
        }
        const size_t index = static_cast<size_t>(pattern[i + 1] - '1');
        assert(index < values.size() && "FormatMessage: a place has no value");
        if (index < values.size()) out += values.begin()[index];
        i += 2;
    }
    return out;
}

}  // namespace kestrum
