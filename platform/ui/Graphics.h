// Colours, fonts, alignment and the canvas handed to custom drawing.
#pragma once

#include <cstdint>

#include "platform/PlatformApi.h"
#include "platform/text/AnsiString.h"

namespace plat {

// A colour: 0x00BBGGRR, or a system colour (high bit set, low byte the system index).
using TColor = int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;

// The 0x00BBGGRR value of a colour, system colours resolved to the platform's scheme.
PLATFORM_API uint32_t ColorToRGB(TColor color);

constexpr uint8_t GB2312_CHARSET = 134;
constexpr uint8_t DEFAULT_CHARSET = 1;

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
    AnsiString Name = "MS Sans Serif";  // GB2312
    int Height = -11;                   // negative: character height in pixels
    uint8_t Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    unsigned Style = 0;  // TFontStyle flags

    bool operator==(const TFont&) const = default;
};

enum class TAlignment { LeftJustify, RightJustify, Center };

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

// The drawing surface of a custom-draw event. The platform is headless: a handler may read
// and change the brush and font, and the painter reports what they end as.
struct TCanvas {
    TColor BrushColor = clWindow;
    TFont Font;
};

}  // namespace plat
