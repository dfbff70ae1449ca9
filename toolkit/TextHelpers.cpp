// Delimited lists and character classes. Positions are byte offsets; the routines mirror the
// way the system has always read its rights lists, quirks included (see GetDelimitedItem).
#include "toolkit/TextHelpers.h"

#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace pelmora {

using plat::Trim;
using plat::UpperCase;

namespace {

constexpr size_t kNotFound = std::string::npos;

// Offset of the first occurrence of needle in haystack; an empty needle or an empty
// haystack is never found.
size_t Find(const AnsiString& haystack, const AnsiString& needle) {
    if (needle.empty() || haystack.empty()) return kNotFound;
    return haystack.find(needle);
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool BelongsToClass(unsigned char c, char charClass) {
    switch (plat::UpperCase(std::string(1, charClass))[0]) {
        case 'A':
            return c < 0x80;
        case 'B':
            return !IsDigit(c);
        case 'C':
            return c >= 0x80;
        case 'E':
            return IsAsciiLetter(c);
        case 'I':
            return IsDigit(c);
        case 'N':
            return IsDigit(c) || c == '.' || c == '-';
        default:
            return false;
    }
}

}  // namespace

AnsiString SplitAtDelimiter(const AnsiString& text, const AnsiString& delimiter, bool before) {
    // Upper-casing touches ASCII letters only and keeps the length, so the offset found in
    // the copies holds for the text itself.
    const size_t at = Find(UpperCase(text), UpperCase(delimiter));
    if (at == kNotFound) return text;
    if (before) return Trim(std::string_view(text).substr(0, at));
    return Trim(std::string_view(text).substr(at + delimiter.size()));
}

int CountDelimitedItems(const AnsiString& text, const AnsiString& delimiter) {
    const AnsiString trimmed = Trim(text);
    size_t at = Find(trimmed, delimiter);
    if (at == kNotFound) return 1;
    // The rest starts one byte after the start of the match, not after its end.
    AnsiString rest = Trim(std::string_view(trimmed).substr(at + 1));
    if (rest.empty()) return 1;
    int count = 2;
    while ((at = Find(rest, delimiter)) != kNotFound) {
        rest = Trim(std::string_view(rest).substr(at + 1));
        ++count;
    }
    return count;
}

AnsiString GetDelimitedItem(const AnsiString& text, const AnsiString& delimiter, int index) {
    if (Trim(text).empty()) return {};
    const AnsiString first = Trim(SplitAtDelimiter(text, delimiter, true));
    if (first.empty()) return text;

    std::vector<AnsiString> items{first};
    AnsiString rest = SplitAtDelimiter(text, delimiter, false);
    const int passes = CountDelimitedItems(rest, delimiter);
    for (int pass = 0; pass < passes; ++pass) {
        items.push_back(SplitAtDelimiter(rest, delimiter, true));
        // With exactly two items left, the second one is taken at once; otherwise it comes
        // with the next pass. This is what repeats the last item at the end of the list.
        const bool lastPair = CountDelimitedItems(rest, delimiter) == 2;
        rest = Trim(SplitAtDelimiter(rest, delimiter, false));
        if (lastPair) items.push_back(rest);
    }

    if (index < 0 || static_cast<size_t>(index) >= items.size()) {
        throw plat::EListError("list index out of bounds (" + std::to_string(index) + ")");
    }
    return Trim(items[static_cast<size_t>(index)]);
}

AnsiString FilterChars(const AnsiString& text, char charClass) {
    AnsiString kept;
    for (char c : Trim(text)) {
        if (BelongsToClass(static_cast<unsigned char>(c), charClass)) kept += c;
    }
    return kept;
}

bool IsAllDigits(const AnsiString& text) {
    for (char c : Trim(text)) {
        if (!IsDigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace pelmora
