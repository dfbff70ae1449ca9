// Small text routines of the form toolkit: taking a delimited list (a user's rights list,
// joined by "&&") apart, and cleaning up a typed value. They work byte by byte on GB2312
// text, so a Chinese character is two bytes and each of them is tested by itself.
#pragma once

#include "platform/text/AnsiString.h"

namespace pelmora {

using plat::AnsiString;

// ---- Delimited lists

// The part of text before (before = true) or after the first occurrence of delimiter,
// trimmed. The search ignores the case of ASCII letters. When the delimiter does not occur
// (or either text is empty) the result is text itself, unchanged and untrimmed.
AnsiString SplitAtDelimiter(const AnsiString& text, const AnsiString& delimiter, bool before);

// The number of items of a delimited list, at least 1. The search is exact (case counts)
// and each search resumes one byte after the start of the previous match, so overlapping
// occurrences count: "&&&" holds two places of "&&" and "1&&&2" counts 3.
int CountDelimitedItems(const AnsiString& text, const AnsiString& delimiter);

// Item number index (from 0) of a delimited list, trimmed. An empty list gives the empty
// text for any index; a list that starts with the delimiter gives the whole text unchanged
// for any index. The list of items is built as the rights lists have always been read: for
// one item, or for three and more, the last item appears once more at the end. Raises
// plat::EListError for an index outside that built list.
AnsiString GetDelimitedItem(const AnsiString& text, const AnsiString& delimiter, int index);

// ---- Typed values

// The trimmed text with only the bytes of one class kept, chosen by a letter in either case:
// 'A' bytes below 0x80, 'B' every byte but the ASCII digits, 'C' bytes 0x80 and above,
// 'E' ASCII letters, 'I' ASCII digits, 'N' ASCII digits, '.' and '-'. Any other letter keeps
// nothing.
AnsiString FilterChars(const AnsiString& text, char charClass);

// True when the trimmed text is empty or holds only the ASCII digits 0 to 9.
bool IsAllDigits(const AnsiString& text);

}  // namespace pelmora
