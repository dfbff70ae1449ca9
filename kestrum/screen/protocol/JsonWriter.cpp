// Writing JSON text: strings escaped as the document's dump escapes them.
#include "kestrum/screen/protocol/JsonWriter.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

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
        const auto follows = [&](ptrdiff_t at, unsigned char low = 0x80,
                                 unsigned char high = 0xBF) {
            return end - p > at && p[at] >= low && p[at] <= high;
        };
        if (c >= 0xC2 && c <= 0xDF) {
            if (!follows(1)) return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            if (!follows(1, low, high) || !follows(2)) return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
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

// The bytes that go out as they are in any text: printable ASCII but the quote and the
// backslash.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

}  // namespace

void JsonWriter::Key(std::string_view key) {
    // A picture has hundreds of keys: each goes out in one piece.
    char piece[64];
    if (key.size() + 4 > sizeof piece) {
        String(key);
        out_ += ':';
    } else {
        size_t at = 0;
        if (separate_) piece[at++] = ',';
        piece[at++] = '"';
        key.copy(piece + at, key.size());
        at += key.size();
        piece[at++] = '"';
        piece[at++] = ':';
        out_.append(piece, at);
    }
    separate_ = false;
}

void JsonWriter::String(std::string_view text) {
    Separate();
    size_t at = 0;
    while (at < text.size() && kPlain[static_cast<unsigned char>(text[at])]) ++at;
    out_ += '"';
    if (at == text.size()) {
        out_ += text;
        out_ += '"';
        return;
    }
    if (!IsUtf8(text.substr(at))) {
        // A module's broken text: the dump's own replacement characters, rare enough.
        out_.pop_back();
        out_ += nlohmann::json(std::string(text))
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    // Well-formed UTF-8 has no byte below 0x80 inside a character: escaping byte by byte
    // is escaping character by character.
    static constexpr char kHex[] = "0123456789abcdef";
    size_t run = 0;  // where the bytes that go out as they are begin
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out_.append(text, run, at - run);
        run = at + 1;
        switch (byte) {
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
                out_ += "\\u00";
                out_ += kHex[byte >> 4];
                out_ += kHex[byte & 0xF];
        }
    }
    out_.append(text, run, text.size() - run);
    out_ += '"';
}

void JsonWriter::Int(int64_t value) {
    Separate();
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

}  // namespace kestrum::screen
