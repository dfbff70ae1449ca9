// Checking a relation's fields as the relation window checks its edits.
#include "kestrum/tools/RelationRules.h"

#include <cstdio>
#include <optional>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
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
                measure.refusal =
                    FormatMessage(_("holds the control character {1}"), {CodePoint(character)});
                return measure;
            }
            ++measure.bytes;
            continue;
        }
        char ansi[4];
        size_t length = 0;
        if (plat::Utf8ToAnsiInto(character, ansi, length) != plat::Utf8ToAnsiResult::Done) {
            measure.refusal =
                FormatMessage(_("the character {1} ({2}) cannot be written in GB2312"),
                              {character, CodePoint(character)});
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

// What a field's length may be, and the refusals of a length outside it: an empty value
// (none for a field that may be empty) and one longer than `most` bytes ({1} the length).
struct Limits {
    size_t most;
    const char* empty;
    const char* tooLong;
};

static_assert(kMaxCodeBytes == 6 && kMaxNameBytes == 40 && kMaxInputCodeBytes == 5,
              "the messages of kLimits name these limits");
constexpr Limits kLimits[] = {
    {kMaxCodeBytes, N_("empty; a relation code has 1 to 6 bytes"),
     N_("{1} bytes in GB2312; a relation code has 1 to 6 (a Chinese character takes 2)")},
    {kMaxNameBytes, N_("empty; a relation name has 1 to 40 bytes"),
     N_("{1} bytes in GB2312; a relation name has 1 to 40 (a Chinese character takes 2)")},
    {kMaxInputCodeBytes, N_("empty; a pinyin code has 1 to 5 bytes"),
     N_("{1} bytes in GB2312; a pinyin code has 1 to 5 (a Chinese character takes 2)")},
    {kMaxInputCodeBytes, nullptr,
     N_("{1} bytes in GB2312; a wubi code has at most 5 (a Chinese character takes 2)")},
};

// The refusal of a measured text whose length is outside the column's limits.
std::optional<std::string> CheckLength(const Measure& measure, const Limits& limits) {
    if (measure.refusal) return measure.refusal;
    if (measure.bytes == 0 && limits.empty) return std::string(Translate(limits.empty));
    if (measure.bytes > limits.most)
        return FormatMessage(Translate(limits.tooLong), {std::to_string(measure.bytes)});
    return std::nullopt;
}

}  // namespace

std::optional<std::string> TrimAndCheckField(size_t column, std::string& value) {
    value = plat::Trim(std::move(value));
    const Measure measure = MeasureText(value);
    if (column == 0 && !measure.refusal && !IsAllDigits(value)) {
        return FormatMessage(_("\"{1}\" is not all digits; a relation code has 1 to 6 digits"),
                             {value});
    }
    if (column == 0 && !measure.refusal && value.size() > kMaxCodeBytes)
        return FormatMessage(_("{1} digits; a relation code has 1 to 6"),
                             {std::to_string(value.size())});
    return CheckLength(measure, kLimits[column]);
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
