// Writes the GB2312 table of the platform's code-page conversions as a C++ source file, from
// glibc's converters on the machine that builds: every pair of bytes 0xA1 to 0xFE that the
// GB2312 (EUC-CN) converter accepts is decoded through the GBK converter, which maps A1A4 and
// A1AA as Windows does (U+00B7 and U+2014, where glibc's GB2312 gives U+30FB and U+2015). The
// pairs that GBK adds in this range and the pairs nobody assigns stay unmapped (0). The table
// then serves every platform the build targets, Windows among them, which has no GB2312
// converter of its own.
//   MakeGb2312Table OUTPUT.cpp
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kFirst = 0xA1;
constexpr unsigned kLast = 0xFE;

iconv_t OpenConverter(const char* from) {
    iconv_t cd = iconv_open("UTF-16LE", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "MakeGb2312Table: the iconv converter from %s is missing\n", from);
        std::exit(1);
    }
    return cd;
}

// Decodes one pair into one UTF-16 unit; false when the converter refuses it.
bool DecodePair(iconv_t cd, unsigned lead, unsigned trail, char16_t& wide) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[4];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outLeft != 2) {
        return false;
    }
    wide = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                 (static_cast<unsigned char>(out[1]) << 8));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeGb2312Table OUTPUT.cpp\n");
        return 2;
    }
    iconv_t gbk = OpenConverter("GBK");
    iconv_t gb2312 = OpenConverter("GB2312");
    std::vector<unsigned> table;
    unsigned mapped = 0;
    for (unsigned lead = kFirst; lead <= kLast; ++lead) {
        for (unsigned trail = kFirst; trail <= kLast; ++trail) {
            char16_t wide = 0;
            // Membership from GB2312, the character from GBK.
            const bool assigned = DecodePair(gb2312, lead, trail, wide) &&
                                  DecodePair(gbk, lead, trail, wide) && wide >= 0x80 &&
                                  !(wide >= 0xD800 && wide <= 0xDFFF);
            table.push_back(assigned ? wide : 0);
            mapped += assigned;
        }
    }
    iconv_close(gb2312);
    iconv_close(gbk);
    // GB2312 assigns 7445 pairs; a converter that knows fewer is not the one this table needs.
    if (mapped != 7445) {
        std::fprintf(stderr, "MakeGb2312Table: %u pairs mapped where GB2312 has 7445\n", mapped);
        return 1;
    }

    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) {
        std::perror(temporary.c_str());
        return 1;
    }
    std::fprintf(out,
                 "// The GB2312 table, written by cmake/MakeGb2312Table.cpp from glibc's iconv.\n"
                 "#include \"platform/text/Gb2312Table.h\"\n\n"
                 "namespace plat::gb2312 {\n\n"
                 "const char16_t kToWide[kSpan * kSpan] = {\n");
    for (size_t i = 0; i < table.size(); ++i) {
        std::fprintf(out, "%s0x%04X,%s", i % 12 == 0 ? "    " : "", table[i],
                     i % 12 == 11 || i + 1 == table.size() ? "\n" : " ");
    }
    std::fprintf(out, "};\n\n}  // namespace plat::gb2312\n");
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
