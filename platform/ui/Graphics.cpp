// Colour resolution: the system colours of the platform's scheme, as a Windows desktop of
// the usual light theme shows them.
#include "platform/ui/Graphics.h"

#include <array>

namespace plat {

namespace {

// 0x00BBGGRR by system colour index (the low byte of a system colour).
constexpr std::array<uint32_t, 31> kSystemColors = {
    0xC8C8C8,  //  0 scroll bar
    0x000000,  //  1 desktop
    0xD1B499,  //  2 active caption
    0xDBCDBF,  //  3 inactive caption
    0xF0F0F0,  //  4 menu
    0xFFFFFF,  //  5 window
    0x646464,  //  6 window frame
    0x000000,  //  7 menu text
    0x000000,  //  8 window text
    0x000000,  //  9 caption text
    0xB4B4B4,  // 10 active border
    0xFCF7F4,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0xFF9933,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x000000,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3D dark shadow
    0xE3E3E3,  // 22 3D light
    0x000000,  // 23 tooltip text
    0xE1FFFF,  // 24 tooltip background
    0x000000,  // 25 (unused)
    0xCC6600,  // 26 hot-tracked item
    0xEAD1B9,  // 27 active caption gradient
    0xF2E4D7,  // 28 inactive caption gradient
    0xFF9933,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

bool IsSystemColor(TColor color) {
    return (static_cast<uint32_t>(color) & 0x80000000u) != 0;
}

}  // namespace

uint32_t ColorToRGB(TColor color) {
    if (!IsSystemColor(color)) return static_cast<uint32_t>(color);
    const uint32_t index = static_cast<uint32_t>(color) & 0xFFu;
    // An index that names no system colour resolves to black, as the system does.
    return index < kSystemColors.size() ? kSystemColors[index] : 0x000000u;
}

}  // namespace plat
