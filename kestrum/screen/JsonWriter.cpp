// Writing JSON text: strings escaped as the document's dump escapes them.
#include "kestrum/screen/JsonWriter.h"

#include <charconv>

namespace kestrum::screen {

namespace {

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF): what the dump accepts as it is.
bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Tests that the byte at this distance exists and lies in the range. The length is
        // compared first, so a sequence cut off at the end of the text is refused without reading
        // past it.
        const auto follows = [&](ptrdiff_t at, unsigned char low = 0x80,
                                 unsigned char high = 0xBF) {
            return end - p > at && p[at] >= low && p[at] <= high;
        };
        // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the last branch,
        // as does a continuation byte with no lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            if (!follows(1)) return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // After 0xE0 a second byte below 0xA0 would be overlong. After 0xED one above 0x9F
            // would be a surrogate: ED A0 80 would be U+D800.
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            if (!follows(1, low, high) || !follows(2)) return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F
            // would pass U+10FFFF.
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            if (!follows(1, low, high) || !follows(2) || !follows(3)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void JsonWriter::Key(std::string_view key) {
    String(key);
    out_ += ':';
    // String may have put a comma before the key. Clearing the flag keeps the value that follows
    // from getting one after the colon.
    separate_ = false;
}

void JsonWriter::String(std::string_view text) {
    Separate();
    bool plain = true, ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast matters where char is signed: a byte of 0x80 or more would be negative and be
        // taken for a control character.
        plain &= byte >= 0x20 && byte != '"' && byte != '\\';
        ascii &= byte < 0x80;
    }
    if (!ascii && !IsUtf8(text)) {
        // A module's broken text: the dump's own replacement characters, rare enough.
        out_ += nlohmann::json(std::string(text))
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The dump has already written its own quotes, so nothing may be added here.
        return;
    }
    out_ += '"';
    if (plain) {
        out_ += text;
        out_ += '"';
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out_ += "\\u00";
                    out_ += kHex[(c >> 4) & 0xF];
                    out_ += kHex[c & 0xF];
                } else {
                    out_ += c;
                }
        }
    }
    out_ += '"';
}

void JsonWriter::Int(int64_t value) {
    Separate();
    // The longest value, the least int64_t, takes 20 characters, so the conversion cannot run out
    // of room. to_chars writes no terminating zero, hence the append by pointer range.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void JsonWriter::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
    Separate();
    out_ += "null";
}

void JsonWriter::Value(const nlohmann::json& value) {
    Separate();
    // Invalid UTF-8 inside the value is replaced, where the default error handler would throw in
    // the middle of a picture.
    out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrum::screen
