// The toolkit's text helpers on any bytes: the delimited-list routines, the character-class
// filter and the digit test. Input: a class letter, an item index, then the delimiter and
// the text separated by a 0x01 byte (no 0x01: the text alone, delimiter "&&").
// Properties: nothing but the documented EListError is ever raised; counts are at least 1;
// a split or an item is trimmed; the filter keeps only its class, and the digit filter and
// the digit test agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Exceptions.h"
#include "platform/text/AnsiString.h"
#include "toolkit/TextHelpers.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool IsTrimmed(const std::string& text) {
    return text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const char charClass = static_cast<char>(data[0]);
    const int index = static_cast<int8_t>(data[1]);
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t split = rest.find('\x01');
    const std::string delimiter = split == std::string::npos ? "&&" : rest.substr(0, split);
    const std::string text = split == std::string::npos ? rest : rest.substr(split + 1);

    const std::string trimmed = plat::Trim(text);
    Require(IsTrimmed(trimmed) && text.find(trimmed) != std::string::npos, "Trim");

    const int count = pelmora::CountDelimitedItems(text, delimiter);
    Require(count >= 1, "CountDelimitedItems is at least 1");
    Require(count <= static_cast<int>(text.size()) + 1, "CountDelimitedItems is bounded");

    for (bool before : {true, false}) {
        const std::string part = pelmora::SplitAtDelimiter(text, delimiter, before);
        Require(part == text || IsTrimmed(part), "SplitAtDelimiter trims what it splits");
    }

    try {
        const std::string item = pelmora::GetDelimitedItem(text, delimiter, index);
        Require(item == text || IsTrimmed(item), "GetDelimitedItem trims its item");
    } catch (const plat::EListError&) {
        // An index outside the built list.
    }

    const std::string kept = pelmora::FilterChars(text, charClass);
    Require(kept.size() <= trimmed.size(), "FilterChars keeps a part of the trimmed text");
    for (char c : kept) {
        Require(pelmora::FilterChars(std::string(1, c), charClass).size() == 1 ||
                    static_cast<unsigned char>(c) <= 0x20,
                "FilterChars keeps bytes of its class only");
    }
    const std::string digits = pelmora::FilterChars(text, 'I');
    Require(pelmora::IsAllDigits(digits), "the digit filter gives digits only");
    Require(pelmora::IsAllDigits(text) == (digits == trimmed),
            "the digit test agrees with the filter");
    return 0;
}
