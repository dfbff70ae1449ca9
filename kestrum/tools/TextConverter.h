// Converting text between the encodings of CSV files piece by piece, strictly: a sequence
// that is not text of the source encoding, or a character the target cannot hold, stops the
// conversion there (never a silent '?', never a dropped byte), and a sequence cut off at the
// end of a piece waits for the next one. TextConverter_iconv.cpp (glibc's iconv) and
// TextConverter_win.cpp (the Windows code pages) implement it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrum {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Gb18030 };

// The encoding's name as iconv knows it, and as messages name it.
inline const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf16Le:
            return "UTF-16LE";
        case TextEncoding::Utf16Be:
            return "UTF-16BE";
        case TextEncoding::Gb18030:
            return "GB18030";
        case TextEncoding::Utf8:
            break;
    }
    return "UTF-8";
}

enum class ConvertStop {
    Complete,    // every byte converted
    Invalid,     // stopped before a sequence that is not text, or that the target cannot hold
    Incomplete,  // stopped before a sequence cut off at the end of the piece
};

class TextConverter {
  public:
    // Raises std::runtime_error naming both encodings when the system has no converter
    // between them.
    static std::unique_ptr<TextConverter> Open(TextEncoding to, TextEncoding from);
    virtual ~TextConverter();

    // Converts from the start of `in`, appending to `out`; `consumed` is set to the bytes
    // of `in` converted.
    virtual ConvertStop Convert(std::string_view in, size_t& consumed, std::string& out) = 0;
};

}  // namespace kestrum
