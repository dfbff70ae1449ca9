// Checking a relation's fields as the relation window checks its edits.
#include "kestrum/tools/RelationRules.h"

#include <cstdio>
#include <optional>

#include "platform/text/AnsiString.h"
#include "platform/text/CodePage.h"

namespace kestrum {

namespace {

size_t Utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

std::string CodePoint(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    char32_t c = character.size() == 1 ? lead : lead & (0x7F >> character.size());
    for (size_t k = 1; k < character.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The length of the text in GB2312 bytes, or why it cannot be stored: a control character
// (a tab or a line break inside the value) or a character GB2312 lacks.
struct Measure {
    size_t bytes = 0;
    std::optional<std::string> refusal;
};

Measure MeasureText(std::string_view utf8) {
    Measure measure;
    for (size_t i = 0; i < utf8.size();) {
        const std::string_view character =
            utf8.substr(i, Utf8Length(static_cast<unsigned char>(utf8[i])));
        i += character.size();
        if (character.size() == 1) {
            const auto byte = static_cast<unsigned char>(character[0]);
            if (byte < 0x20 || byte == 0x7F) {
                measure.refusal = "holds the control character " + CodePoint(character);
                return measure;
            }
            ++measure.bytes;
            continue;
        }
        char ansi[4];
        size_t length = 0;
        if (plat::Utf8ToAnsiInto(character, ansi, length) != plat::Utf8ToAnsiResult::Done) {
            measure.refusal = "the character " + std::string(character) + " (" +
                              CodePoint(character) + ") cannot be written in GB2312";
            return measure;
        }
        measure.bytes += length;
    }
    return measure;
}

bool IsAllDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The refusal of a text whose GB2312 length is outside least..most, naming what it is.
std::optional<std::string> CheckLength(const Measure& measure, size_t least, size_t most,
                                       const char* what) {
    if (measure.refusal) return measure.refusal;
    const std::string limits = least == 0 ? "at most " + std::to_string(most)
                                          : std::to_string(least) + " to " + std::to_string(most);
    if (measure.bytes == 0 && least > 0)
        return std::string("empty; ") + what + " has " + limits + " bytes";
    if (measure.bytes > most) {
        return std::to_string(measure.bytes) + " bytes in GB2312; " + what + " has " + limits +
               " (a Chinese character takes 2)";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> TrimAndCheckField(size_t column, std::string& value) {
    value = plat::Trim(std::move(value));
    const Measure measure = MeasureText(value);
    switch (column) {
        case 0:
            if (!measure.refusal && !IsAllDigits(value))
                return "\"" + value + "\" is not all digits; a relation code has 1 to 6 digits";
            if (!measure.refusal && value.size() > kMaxCodeBytes)
                return std::to_string(value.size()) + " digits; a relation code has 1 to 6";
            return CheckLength(measure, 1, kMaxCodeBytes, "a relation code");
        case 1:
            return CheckLength(measure, 1, kMaxNameBytes, "a relation name");
        case 2:
            return CheckLength(measure, 1, kMaxInputCodeBytes, "a pinyin code");
        default:
            return CheckLength(measure, 0, kMaxInputCodeBytes, "a wubi code");
    }
}

std::vector<FieldRefusal> TrimAndCheck(RelationFields& fields) {
    std::string* values[] = {&fields.code, &fields.name, &fields.spell, &fields.fivestrokes};
    std::vector<FieldRefusal> refusals;
    for (size_t column = 0; column < std::size(values); ++column) {
        std::optional<std::string> reason = TrimAndCheckField(column, *values[column]);
        if (reason) refusals.push_back({kRelationColumns[column], std::move(*reason)});
    }
    return refusals;
}

}  // namespace kestrum
