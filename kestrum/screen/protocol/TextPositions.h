// Positions in a control's text as the control counts them and as the page counts them. A
// control holds GB2312 and counts bytes; the browser counts UTF-16 code units. Every GB2312
// character lies in the Basic Multilingual Plane, so each one is a single unit for the page:
// an ASCII byte, or a double-byte pair (lead and trail byte 0xA1 to 0xFE).
#pragma once

#include <string>
#include <string_view>

namespace kestrum::screen {

// The number of characters in the first byteOffset bytes of the text; an offset inside a
// double-byte pair counts that character. Offsets outside the text are clamped.
int CharIndexOf(std::string_view gb2312, int byteOffset);
// The byte offset of the character at charIndex; indexes outside the text are clamped.
int ByteOffsetOf(std::string_view gb2312, int charIndex);

// The first character of a UTF-8 text that GB2312 cannot hold, as UTF-8; empty when GB2312
// holds all of them. The text must be well-formed UTF-8.
std::string FirstCharacterOutsideGb2312(std::string_view utf8);

// A control's text as UTF-8 for the page. Bytes that are not GB2312 (a module's fault) are
// shown as \xNN, so that the fault is visible and the rest of the text still shows.
std::string DisplayText(std::string_view gb2312);

}  // namespace kestrum::screen
