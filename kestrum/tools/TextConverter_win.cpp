// Converting on Windows: UTF-16 is decoded here, GB18030 goes through code page 54936
// (MultiByteToWideChar and WideCharToMultiByte, which refuse invalid sequences when asked
// to). The code page is Windows' own since Windows XP; Wine 8 has no converter for it, and
// there opening one raises the error that names it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdexcept>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/system/WideText.h"
#include "kestrum/tools/TextConverter.h"

namespace kestrum {

namespace {

constexpr UINT kGb18030 = 54936;

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 of either byte order to UTF-8; a lone surrogate is not text.
class Utf16Decoder final : public TextConverter {
  public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    ConvertStop Convert(std::string_view in, size_t& consumed, std::string& out) override {
        const auto unit = [&](size_t at) -> char16_t {
            const auto a = static_cast<unsigned char>(in[at]);
            const auto b = static_cast<unsigned char>(in[at + 1]);
            return static_cast<char16_t>(bigEndian_ ? a << 8 | b : b << 8 | a);
        };
        size_t at = 0;
        for (;;) {
            consumed = at;
            if (at == in.size()) return ConvertStop::Complete;
            if (in.size() - at < 2) return ConvertStop::Incomplete;
            const char16_t first = unit(at);
            if (first < 0xD800 || first > 0xDFFF) {
                AppendUtf8(first, out);
                at += 2;
                continue;
            }
            if (first > 0xDBFF) return ConvertStop::Invalid;  // a low surrogate first
            if (in.size() - at < 4) return ConvertStop::Incomplete;
            const char16_t second = unit(at + 2);
            if (second < 0xDC00 || second > 0xDFFF) return ConvertStop::Invalid;
            AppendUtf8(0x10000 + ((char32_t(first) - 0xD800) << 10) + (char32_t(second) - 0xDC00),
                       out);
            at += 4;
        }
    }

  private:
    bool bigEndian_;
};

// The length of the GB18030 sequence at the start of the text: 1, 2 or 4; 0 when the bytes
// are no sequence; more than the text holds when it is cut off.
size_t Gb18030Length(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead == 0x80 || lead == 0xFF) return 0;
    if (text.size() < 2) return 2;
    const unsigned char second = byte(1);
    if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) return 2;
    if (second < 0x30 || second > 0x39) return 0;
    if (text.size() < 3) return 4;
    if (byte(2) < 0x81 || byte(2) > 0xFE) return 0;
    if (text.size() < 4) return 4;
    if (byte(3) < 0x30 || byte(3) > 0x39) return 0;
    return 4;
}

// GB18030 to UTF-8: the sequences are told apart here, so that the code page sees only
// whole ones; one it refuses is converted alone to find it.
class Gb18030Decoder final : public TextConverter {
  public:
    ConvertStop Convert(std::string_view in, size_t& consumed, std::string& out) override {
        size_t whole = 0;
        ConvertStop stop = ConvertStop::Complete;
        while (whole < in.size()) {
            const size_t length = Gb18030Length(in.substr(whole));
            if (length == 0) {
                stop = ConvertStop::Invalid;
                break;
            }
            if (length > in.size() - whole) {
                stop = ConvertStop::Incomplete;
                break;
            }
            whole += length;
        }
        if (Decode(in.substr(0, whole), out)) {
            consumed = whole;
            return stop;
        }
        // A sequence of the right shape that stands for no character: find it.
        size_t at = 0;
        while (at < whole) {
            const size_t length = Gb18030Length(in.substr(at));
            if (!Decode(in.substr(at, length), out)) break;
            at += length;
        }
        consumed = at;
        return ConvertStop::Invalid;
    }

  private:
    static bool Decode(std::string_view bytes, std::string& out) {
        if (bytes.empty()) return true;
        const int size = static_cast<int>(bytes.size());
        const int length =
            MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
        if (length <= 0) return false;
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                            length);
        out += system::Narrow(wide);
        return true;
    }
};

// UTF-8 to GB18030, which holds every character: only text that is not UTF-8 stops it.
class Gb18030Encoder final : public TextConverter {
  public:
    ConvertStop Convert(std::string_view in, size_t& consumed, std::string& out) override {
        std::wstring wide;
        try {
            wide = system::Widen(in);
        } catch (const std::runtime_error&) {
            consumed = 0;
            return ConvertStop::Invalid;
        }
        consumed = in.size();
        if (wide.empty()) return ConvertStop::Complete;
        const int size = static_cast<int>(wide.size());
        const int length =
            WideCharToMultiByte(kGb18030, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
        if (length <= 0) {
            consumed = 0;
            return ConvertStop::Invalid;
        }
        const size_t had = out.size();
        out.resize(had + static_cast<size_t>(length));
        WideCharToMultiByte(kGb18030, 0, wide.data(), size, out.data() + had, length, nullptr,
                            nullptr);
        return ConvertStop::Complete;
    }
};

bool HasCodePage(UINT codePage) {
    CPINFO information{};
    return GetCPInfo(codePage, &information) != 0;
}

}  // namespace

TextConverter::~TextConverter() = default;

std::unique_ptr<TextConverter> TextConverter::Open(TextEncoding to, TextEncoding from) {
    if (to == TextEncoding::Utf8 && from == TextEncoding::Utf16Le)
        return std::make_unique<Utf16Decoder>(false);
    if (to == TextEncoding::Utf8 && from == TextEncoding::Utf16Be)
        return std::make_unique<Utf16Decoder>(true);
    const bool gb18030 = (to == TextEncoding::Utf8 && from == TextEncoding::Gb18030) ||
                         (to == TextEncoding::Gb18030 && from == TextEncoding::Utf8);
    if (gb18030 && HasCodePage(kGb18030)) {
        if (to == TextEncoding::Utf8) return std::make_unique<Gb18030Decoder>();
        return std::make_unique<Gb18030Encoder>();
    }
    throw std::runtime_error(FormatMessage(
        _("this system has no converter from {1} to {2} (code page 54936 is missing)"),
        {EncodingName(from), EncodingName(to)}));
}

}  // namespace kestrum
