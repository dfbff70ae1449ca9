// Walking GB2312 text character by character, and finding what GB2312 cannot hold.
#include "kestrum/screen/protocol/TextPositions.h"

#include <algorithm>
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace kestrum::screen {

namespace {

// Both directions of position counting step through the text from its start with one rule for
// character length, so byte offsets and character indexes agree. A byte's role depends on what
// precedes it, so no walk can begin in the middle. The two text functions also go character by
// character, letting the platform's conversion decide what is representable by whether it throws.
bool IsDoubleByteHalf(unsigned char byte) {
    return byte >= 0xA1 && byte <= 0xFE;
}

// The length in bytes of the character that starts at offset.
size_t CharLengthAt(std::string_view text, size_t offset) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    // A high byte at the end of the text, or before a byte outside the range, counts as one
    // character, so each walk still advances.
    if (IsDoubleByteHalf(lead) && offset + 1 < text.size() &&
        IsDoubleByteHalf(static_cast<unsigned char>(text[offset + 1]))) {
        return 2;
    }
    return 1;
}

// The length of the UTF-8 sequence that starts with the byte.
size_t Utf8LengthOf(unsigned char lead) {
    // Expects a lead byte: a continuation byte such as 0x80 would fall through to 4.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

}  // namespace

int CharIndexOf(std::string_view gb2312, int byteOffset) {
    const size_t end =
        static_cast<size_t>(std::clamp(byteOffset, 0, static_cast<int>(gb2312.size())));
    int chars = 0;
    // The length is taken from the whole text, not cut at end: with "A" and a pair, offset 2 steps
    // 0, 1, 3 and gives 2.
    for (size_t at = 0; at < end; at += CharLengthAt(gb2312, at)) ++chars;
    return chars;
}

int ByteOffsetOf(std::string_view gb2312, int charIndex) {
    size_t at = 0;
    for (int i = 0; i < charIndex && at < gb2312.size(); ++i) at += CharLengthAt(gb2312, at);
    return static_cast<int>(at);
}

std::string FirstCharacterOutsideGb2312(std::string_view utf8) {
    for (size_t at = 0; at < utf8.size();) {
        const size_t length =
            std::min(Utf8LengthOf(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        const std::string_view character = utf8.substr(at, length);
        try {
            plat::Utf8ToAnsi(character);
        } catch (const plat::EConvertError&) {
            return std::string(character);
        }
        at += length;
    }
    return {};
}

std::string DisplayText(std::string_view gb2312) {
    try {
        return plat::AnsiToUtf8(gb2312);
    } catch (const plat::EConvertError&) {
    }
    std::string shown;
    for (size_t at = 0; at < gb2312.size();) {
        const size_t length = CharLengthAt(gb2312, at);
        const std::string_view character = gb2312.substr(at, length);
        try {
            shown += plat::AnsiToUtf8(character);
        } catch (const plat::EConvertError&) {
            // Unsigned, so that 0xFF prints as \xFF without sign extension; four characters and
            // the terminator fill the buffer.
            for (unsigned char byte : character) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                shown += escaped;
            }
        }
        at += length;
    }
    return shown;
}

}  // namespace kestrum::screen
