// Converting with glibc's iconv, which stops at an invalid sequence having consumed none of
// it (no //IGNORE, which would drop bytes) and reports a sequence cut off at the end of a
// piece (EINVAL).
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/TextConverter.h"

namespace kestrum {

namespace {

class IconvConverter final : public TextConverter {
  public:
    explicit IconvConverter(iconv_t cd) : cd_(cd) {}
    ~IconvConverter() override { iconv_close(cd_); }

    ConvertStop Convert(std::string_view in, size_t& consumed, std::string& out) override {
        char* from = const_cast<char*>(in.data());
        size_t fromLeft = in.size();
        for (;;) {
            const size_t had = out.size();
            out.resize(had + fromLeft * 2 + 16);
            char* to = out.data() + had;
            size_t toLeft = out.size() - had;
            const size_t result = iconv(cd_, &from, &fromLeft, &to, &toLeft);
            const int error = errno;
            out.resize(out.size() - toLeft);
            consumed = in.size() - fromLeft;
            if (result != static_cast<size_t>(-1)) return ConvertStop::Complete;
            if (error == E2BIG) continue;
            return error == EINVAL ? ConvertStop::Incomplete : ConvertStop::Invalid;
        }
    }

  private:
    iconv_t cd_;
};

}  // namespace

TextConverter::~TextConverter() = default;

std::unique_ptr<TextConverter> TextConverter::Open(TextEncoding to, TextEncoding from) {
    const iconv_t cd = iconv_open(EncodingName(to), EncodingName(from));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(FormatMessage(_("the iconv converter from {1} to {2} is missing"),
                                               {EncodingName(from), EncodingName(to)}));
    }
    return std::make_unique<IconvConverter>(cd);
}

}  // namespace kestrum
