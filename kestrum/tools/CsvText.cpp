// Encoding export's text and decoding import's file piece by piece. UTF-8 is checked in
// place; UTF-16 and GB18030 go through the system's converter (TextConverter), which stops at
// an invalid sequence having consumed none of it and reports a sequence cut off at the end of
// a piece, which waits for the next piece.
#include "kestrum/tools/CsvText.h"

#include <algorithm>
#include <optional>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "platform/text/CodePage.h"

namespace kestrum {

namespace {

constexpr size_t kPiece = size_t{1} << 16;
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The length of the complete UTF-8 characters at the start of the text: a character cut
// off at its end is left for the next piece.
size_t CompleteUtf8(std::string_view text, bool atEnd) {
    if (atEnd) return text.size();
    size_t back = 0;
    while (back < text.size() && back < 4) {
        const auto byte = static_cast<unsigned char>(text[text.size() - 1 - back]);
        ++back;
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? text.size() - back : text.size();
    }
    return text.size();
}

}  // namespace

std::string_view EncodingName(CsvEncoding encoding) {
    switch (encoding) {
        case CsvEncoding::Utf16:
            return "UTF-16";
        case CsvEncoding::Gb18030:
            return "GB18030";
        case CsvEncoding::Detect:
        case CsvEncoding::Utf8:
            break;
    }
    return "UTF-8";
}

std::string EncodeCsvText(std::string utf8, CsvEncoding encoding, bool noMark) {
    if (encoding != CsvEncoding::Gb18030) {
        if (noMark) return utf8;
        return std::string(kUtf8Mark) + utf8;
    }
    const std::unique_ptr<TextConverter> converter =
        TextConverter::Open(TextEncoding::Gb18030, TextEncoding::Utf8);
    std::string out;
    out.reserve(utf8.size() * 2 + 16);
    size_t consumed = 0;
    if (converter->Convert(utf8, consumed, out) != ConvertStop::Complete) {
        const size_t line =
            1 + static_cast<size_t>(std::count(utf8.data(), utf8.data() + consumed, '\n'));
        throw std::runtime_error(FormatMessage(
            _("line {1} of the export holds a character that GB18030 cannot hold; --encoding "
              "utf-8 writes every character"),
            {std::to_string(line)}));
    }
    return out;
}

DecodeError::DecodeError(const std::string& message, size_t line)
    : std::runtime_error(message), line_(line) {}
DecodeError::~DecodeError() = default;

CsvDecoder::CsvDecoder(InputFile& input, CsvEncoding encoding)
    : input_(input), encoding_(encoding == CsvEncoding::Detect ? CsvEncoding::Utf8 : encoding) {
    // Enough bytes for any mark.
    while (raw_.size() < 3 && Fill()) {
    }
    const std::string_view start = raw_;
    std::optional<TextEncoding> utf16;
    if (start.starts_with(kUtf8Mark)) {
        if (encoding_ != CsvEncoding::Utf8) {
            throw DecodeError(FormatMessage(_("the file starts with the byte-order mark of UTF-8, "
                                              "but --encoding names {1}"),
                                            {EncodingName(encoding_)}),
                              1);
        }
        raw_.erase(0, kUtf8Mark.size());
        marked_ = true;
    } else if (start.starts_with(kUtf16LeMark) || start.starts_with(kUtf16BeMark)) {
        if (encoding != CsvEncoding::Detect && encoding != CsvEncoding::Utf16) {
            throw DecodeError(FormatMessage(_("the file starts with the byte-order mark of UTF-16, "
                                              "but --encoding names {1}"),
                                            {EncodingName(encoding_)}),
                              1);
        }
        utf16 = start.starts_with(kUtf16LeMark) ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
        raw_.erase(0, 2);
        marked_ = true;
        encoding_ = CsvEncoding::Utf16;
    } else if (encoding_ == CsvEncoding::Utf16) {
        utf16 = TextEncoding::Utf16Le;
    }
    if (utf16) converter_ = TextConverter::Open(TextEncoding::Utf8, *utf16);
    if (encoding_ == CsvEncoding::Gb18030)
        converter_ = TextConverter::Open(TextEncoding::Utf8, TextEncoding::Gb18030);
}

CsvDecoder::~CsvDecoder() = default;

bool CsvDecoder::Fill() {
    if (atEnd_) return false;
    const size_t had = raw_.size();
    raw_.resize(had + kPiece);
    const size_t n = input_.Read(raw_.data() + had, kPiece);
    raw_.resize(had + n);
    atEnd_ = n == 0;
    return n > 0;
}

std::string_view CsvDecoder::Next() {
    for (;;) {
        if (raw_.empty() && !Fill()) return {};
        const std::string_view piece = encoding_ == CsvEncoding::Utf8 ? FromUtf8() : Converted();
        if (!piece.empty()) {
            lines_ += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
            return piece;
        }
        // Only part of a character so far: more bytes, or the file ends inside it.
        if (!Fill()) {
            if (raw_.empty()) return {};
            throw DecodeError(FormatMessage(_("line {1} is not {2} text: the file ends inside a "
                                              "character"),
                                            {std::to_string(lines_ + 1), EncodingName(encoding_)}),
                              lines_ + 1);
        }
    }
}

std::string_view CsvDecoder::FromUtf8() {
    const size_t complete = CompleteUtf8(raw_, atEnd_);
    out_.assign(raw_, 0, complete);
    raw_.erase(0, complete);
    if (plat::IsValidUtf8(out_)) return out_;
    // The first line of the piece that is not UTF-8.
    size_t start = 0;
    for (;;) {
        const size_t end = out_.find('\n', start);
        if (end == std::string::npos ||
            !plat::IsValidUtf8(std::string_view(out_).substr(start, end - start)))
            NotText(start);
        start = end + 1;
    }
}

std::string_view CsvDecoder::Converted() {
    out_.clear();
    size_t consumed = 0;
    const ConvertStop stop = converter_->Convert(raw_, consumed, out_);
    raw_.erase(0, consumed);
    if (stop == ConvertStop::Invalid) NotText(out_.size());
    // Incomplete: a character cut off at the end waits for more bytes (or the end of the
    // file, which Next reports).
    return out_;
}

void CsvDecoder::NotText(size_t offsetInOutput) const {
    const size_t line =
        lines_ + 1 +
        static_cast<size_t>(std::count(out_.begin(), out_.begin() + offsetInOutput, '\n'));
    throw DecodeError(FormatMessage(_("line {1} is not {2} text"),
                                    {std::to_string(line), EncodingName(encoding_)}),
                      line);
}

}  // namespace kestrum
