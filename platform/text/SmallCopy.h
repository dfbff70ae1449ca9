// Copying the few bytes of a table's value without a call: two overlapping moves where the
// length allows, which neither read nor write outside the n bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

inline void CopySmall(void* to, const void* from, size_t n) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n > 16) {
        std::memcpy(out, in, n);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = in[i];
    }
}

// The same copy, telling whether every byte copied is ASCII: the words moved are looked at on
// their way.
inline bool CopySmallAscii(void* to, const void* from, size_t n) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
        return ((head | tail) & 0x8080808080808080ULL) == 0;
    }
    if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
        return ((head | tail) & 0x80808080U) == 0;
    }
    if (n > 16) {
        std::memcpy(out, in, n);
        uint64_t seen = 0, word;
        size_t i = 0;
        for (; i + 8 < n; i += 8) {
            std::memcpy(&word, in + i, 8);
            seen |= word;
        }
        std::memcpy(&word, in + n - 8, 8);
        return ((seen | word) & 0x8080808080808080ULL) == 0;
    }
    unsigned seen = 0;
    for (size_t i = 0; i < n; ++i) {
        out[i] = in[i];
        seen |= in[i];
    }
    return (seen & 0x80) == 0;
}

}  // namespace plat
