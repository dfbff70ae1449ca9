// The encodings of the CSV files export writes and import reads: UTF-8 with or without its
// byte-order mark, UTF-16 with its mark, and GB18030 (which holds GBK and GB2312), the code
// page a spreadsheet on Chinese Windows reads and writes CSV in. Inside the tools the text
// is UTF-8.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kestrum/settings/CommandLine.h"
#include "kestrum/tools/InputFile.h"
#include "kestrum/tools/TextConverter.h"

namespace kestrum {

inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The name of an encoding in messages: UTF-8, UTF-16, GB18030.
std::string_view EncodingName(CsvEncoding encoding);

// The UTF-8 text in the encoding export writes: UTF-8 (Detect too), after its byte-order
// mark unless noMark; or GB18030. Raises std::runtime_error for text GB18030 cannot hold.
std::string EncodeCsvText(std::string utf8, CsvEncoding encoding, bool noMark);

// Bytes that are not text of the encoding being read, on the given line (from 1).
class DecodeError : public std::runtime_error {
  public:
    DecodeError(const std::string& message, size_t line);
    ~DecodeError() override;
    size_t Line() const { return line_; }

  private:
    size_t line_;
};

// Reads an input file from its first byte as text of an encoding, in pieces of UTF-8.
class CsvDecoder {
  public:
    // Detect: by the byte-order mark, UTF-8 or UTF-16; UTF-8 without one (the caller tries
    // GB18030 when that fails). Utf16 without a mark reads little-endian, as Windows writes
    // it. A mark other than the encoding's raises DecodeError.
    CsvDecoder(InputFile& input, CsvEncoding encoding);
    ~CsvDecoder();
    CsvDecoder(const CsvDecoder&) = delete;
    CsvDecoder& operator=(const CsvDecoder&) = delete;

    // The encoding being read (never Detect).
    CsvEncoding Encoding() const { return encoding_; }
    // Whether the file starts with a byte-order mark.
    bool HasMark() const { return marked_; }

    // The next piece of the text as UTF-8, valid until the next call; empty at the end.
    // Raises DecodeError at bytes that are not text of the encoding.
    std::string_view Next();

  private:
    bool Fill();
    std::string_view FromUtf8();
    std::string_view Converted();
    [[noreturn]] void NotText(size_t offsetInOutput) const;

    InputFile& input_;
    CsvEncoding encoding_;
    bool marked_ = false;
    std::unique_ptr<TextConverter> converter_;
    std::string raw_;     // bytes read and not yet decoded
    std::string out_;     // the piece handed out
    bool atEnd_ = false;  // the input has no more bytes
    size_t lines_ = 0;    // line ends handed out so far
};

}  // namespace kestrum
