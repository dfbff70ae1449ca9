// The strict code-page conversions on any bytes, read as GB2312, as UTF-8 and (in pairs) as
// UTF-16. Properties: a conversion either succeeds or raises EConvertError, exactly when the
// validity test says the input is invalid; whatever converts comes back unchanged through
// every other encoding, so no byte is dropped or replaced on the way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

template <class F>
bool Converts(F&& f) {
    try {
        f();
        return true;
    } catch (const plat::EConvertError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // As GB2312.
    std::u16string wide;
    std::string utf8;
    const bool ansi = plat::IsValidAnsi(bytes);
    Require(Converts([&] { wide = plat::AnsiToWide(bytes); }) == ansi,
            "GB2312 to UTF-16 fails exactly for invalid text");
    Require(Converts([&] { utf8 = plat::AnsiToUtf8(bytes); }) == ansi,
            "GB2312 to UTF-8 fails exactly for invalid text");
    if (ansi) {
        Require(plat::WideToAnsi(wide) == bytes, "GB2312 comes back from UTF-16");
        Require(plat::Utf8ToAnsi(utf8) == bytes, "GB2312 comes back from UTF-8");
        Require(plat::WideToUtf8(wide) == utf8 && plat::Utf8ToWide(utf8) == wide, "the two agree");
    }

    // As UTF-8.
    const bool valid = plat::IsValidUtf8(bytes);
    Require(Converts([&] { wide = plat::Utf8ToWide(bytes); }) == valid,
            "UTF-8 to UTF-16 fails exactly for invalid text");
    if (valid) {
        Require(plat::WideToUtf8(wide) == bytes, "UTF-8 comes back from UTF-16");
        std::string ansiText;
        if (Converts([&] { ansiText = plat::Utf8ToAnsi(bytes); })) {
            Require(plat::IsValidAnsi(ansiText), "UTF-8 converts to valid GB2312");
            Require(plat::AnsiToUtf8(ansiText) == bytes, "and comes back");
        } else {
            Require(!Converts([&] { plat::WideToAnsi(wide); }), "both ways to GB2312 agree");
        }
    } else {
        Require(!Converts([&] { plat::Utf8ToAnsi(bytes); }), "invalid UTF-8 never converts");
    }

    // As UTF-16 code units.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string fromUnits;
    if (Converts([&] { fromUnits = plat::WideToUtf8(units); })) {
        Require(plat::IsValidUtf8(fromUnits), "UTF-16 converts to valid UTF-8");
        Require(plat::Utf8ToWide(fromUnits) == units, "and comes back");
        std::string ansiText;
        if (Converts([&] { ansiText = plat::WideToAnsi(units); })) {
            Require(plat::AnsiToWide(ansiText) == units, "UTF-16 comes back from GB2312");
        }
    } else {
        Require(!Converts([&] { plat::WideToAnsi(units); }),
                "an unpaired surrogate never converts");
    }
    return 0;
}
