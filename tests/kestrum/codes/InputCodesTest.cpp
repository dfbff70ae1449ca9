// Pinyin and wubi codes through FuncStorage's getpym and getwbm, computed from the Debian
// dictionaries: every standard relation against codes written down by hand, polyphones
// included, and the characters that are kept or skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <span>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/database/RelationTable.h"
#include "platform/automation/Variant.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using plat::OleCall;
using plat::Variant;
using ::testing::HasSubstr;

struct Expected {
    const char* name;
    const char* pinyin;
    const char* wubi;
};

// Every name of the standard relations. The pinyin reads each word as it is spoken in
// kinship terms (长女 zhang nv, 曾孙 zeng sun); the wubi keys are the first keys of the
// characters' full codes. 、 has no code.
constexpr Expected kStandard[] = {
    {"本人", "BR", "SW"},
    {"户主", "HZ", "YY"},
    {"配偶", "PO", "SW"},
    {"夫", "F", "F"},
    {"妻", "Q", "G"},
    {"子", "Z", "B"},
    {"独生子", "DSZ", "QTB"},
    {"长子", "ZZ", "TB"},
    {"次子", "CZ", "UB"},
    {"三子", "SZ", "DB"},
    {"四子", "SZ", "LB"},
    {"五子", "WZ", "GB"},
    {"养子或继子", "YZHJZ", "UBAXB"},
    {"女婿", "NX", "VV"},
    {"其他儿子", "QTEZ", "AWQB"},
    {"女", "N", "V"},
    {"独生女", "DSN", "QTV"},
    {"长女", "ZN", "TV"},
    {"次女", "CN", "UV"},
    {"三女", "SN", "DV"},
    {"四女", "SN", "LV"},
    {"五女", "WN", "GV"},
    {"养女或继女", "YNHJN", "UVAXV"},
    {"儿媳", "EX", "QV"},
    {"其他女儿", "QTNE", "AWVQ"},
    {"孙子、孙女或外孙子、外孙女", "SZSNHWSZWSN", "BBBVAQBBQBV"},
    {"孙子", "SZ", "BB"},
    {"孙女", "SN", "BV"},
    {"外孙子", "WSZ", "QBB"},
    {"外孙女", "WSN", "QBV"},
    {"孙媳妇或外孙媳妇", "SXFHWSXF", "BVVAQBVV"},
    {"孙女婿或外孙女婿", "SNXHWSNX", "BVVAQBVV"},
    {"曾孙子或外曾孙子", "ZSZHWZSZ", "UBBAQUBB"},
    {"曾孙女或外曾孙女", "ZSNHWZSN", "UBVAQUBV"},
    {"其他孙子、孙女或外孙子、外孙女", "QTSZSNHWSZWSN", "AWBBBVAQBBQBV"},
    {"父母", "FM", "WX"},
    {"父亲", "FQ", "WU"},
    {"母亲", "MQ", "XU"},
    {"公公", "GG", "WW"},
    {"婆婆", "PP", "II"},
    {"岳父", "YF", "RW"},
    {"岳母", "YM", "RX"},
    {"继父或养父", "JFHYF", "XWAUW"},
    {"继母或养母", "JMHYM", "XXAUX"},
    {"其他父母关系", "QTFMGX", "AWWXUT"},
    {"祖父母或外祖父母", "ZFMHWZFM", "PWXAQPWX"},
    {"祖父", "ZF", "PW"},
    {"祖母", "ZM", "PX"},
    {"外祖父", "WZF", "QPW"},
    {"外祖母", "WZM", "QPX"},
    {"配偶的祖父母或外祖父母", "PODZFMHWZFM", "SWRPWXAQPWX"},
    {"曾祖父", "ZZF", "UPW"},
    {"曾祖母", "ZZM", "UPX"},
    {"配偶的曾祖父母或外曾祖父母", "PODZZFMHWZZFM", "SWRUPWXAQUPWX"},
    {"其他祖父母或外祖父母", "QTZFMHWZFM", "AWPWXAQPWX"},
    {"兄弟姐妹", "XDJM", "KUVV"},
    {"兄", "X", "K"},
    {"嫂", "S", "V"},
    {"弟", "D", "U"},
    {"弟媳", "DX", "UV"},
    {"姐姐", "JJ", "VV"},
    {"姐夫", "JF", "VF"},
    {"妹妹", "MM", "VV"},
    {"妹夫", "MF", "VF"},
    {"其他兄弟姐妹", "QTXDJM", "AWKUVV"},
    {"其他", "QT", "AW"},
    {"伯父", "BF", "WW"},
    {"伯母", "BM", "WX"},
    {"叔父", "SF", "HW"},
    {"婶母", "SM", "VX"},
    {"舅父", "JF", "VW"},
    {"舅母", "JM", "VX"},
    {"姨夫", "YF", "VF"},
    {"姨母", "YM", "VX"},
    {"姑父", "GF", "VW"},
    {"姑母", "GM", "VX"},
    {"堂兄弟、堂姐妹", "TXDTJM", "IKUIVV"},
    {"表兄弟、表姐妹", "BXDBJM", "GKUGVV"},
    {"侄子", "ZZ", "WB"},
    {"侄女", "ZN", "WV"},
    {"外甥", "WS", "QT"},
    {"外甥女", "WSN", "QTV"},
    {"其他亲属", "QTQS", "AWUN"},
    {"非亲属", "FQS", "DUN"},
};

class InputCodesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = std::make_shared<HostContext>(DefaultSettings(HostPaths::FromEnvironment()),
                                                 test::Codes());
        server_ = std::make_unique<AutomationServer>(context_);
        funcs_ = plat::CreateOleObject("Kestrum.FuncStorage");
    }
    std::string Pym(const std::string& name) const {
        return OleCall(funcs_, "getpym", {Variant::FromUtf8(name)}).AsUtf8();
    }
    std::string Wbm(const std::string& name) const {
        return OleCall(funcs_, "getwbm", {Variant::FromUtf8(name)}).AsUtf8();
    }

    std::shared_ptr<HostContext> context_;
    std::unique_ptr<AutomationServer> server_;
    Variant funcs_;
};

TEST_F(InputCodesTest, EveryStandardRelation) {
    // The table covers exactly the seeded names, so a seed added later needs its codes here.
    std::vector<std::string> names, seeded;
    for (const Expected& e : kStandard) names.emplace_back(e.name);
    for (const StandardRelation& r : StandardRelations()) seeded.emplace_back(r.name);
    ASSERT_EQ(names, seeded);
    for (const Expected& e : kStandard) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Pym(e.name), e.pinyin);
        EXPECT_EQ(Wbm(e.name), e.wubi);
    }
}

TEST_F(InputCodesTest, PolyphonesTakeTheReadingOfTheWord) {
    const Expected cases[] = {
        // Words of the dictionary, longest match first: 长子 zhang zi, 行长 hang zhang.
        {"长子", "ZZ", "TB"},
        {"长城", "CC", "TF"},
        {"行长", "HZ", "TT"},
        {"银行", "YH", "QT"},
        // The kinship rule, where the dictionary has no such word.
        {"长女", "ZN", "TV"},
        {"曾祖父", "ZZF", "UPW"},

        {"曾孙女", "ZSN", "UBV"},
        // Alone, a character takes its most frequent reading: 长 chang, 曾 ceng, 重 zhong.
        {"长", "C", "T"},
        {"曾", "C", "U"},
        {"重", "Z", "T"},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Pym(e.name), e.pinyin);
        EXPECT_EQ(Wbm(e.name), e.wubi);
    }
}

TEST_F(InputCodesTest, KinshipCompoundsReadByTheRuleOverTheirParts) {
    // Compounds that no word list holds: the kinship part after 长, 重 or 曾 decides, through
    // any run of 外, 表, 曾 and the like between them. 曾 makes "great-" of the collateral terms
    // too (伯, 叔, 婶, 姑, 舅, 姨, 侄, 甥) and of the everyday grandparents (爷, 奶, 外公, 外婆).
    const Expected kinship[] = {
        {"长外孙女", "ZWSN", "TQBV"}, {"长孙媳", "ZSX", "TBV"},
        {"长外甥", "ZWS", "TQT"},     {"长侄女", "ZZN", "TWV"},
        {"长表兄", "ZBX", "TGK"},     {"长曾孙", "ZZS", "TUB"},
        {"长婿", "ZX", "TV"},         {"长辈", "ZB", "TD"},
        {"重外孙媳", "CWSX", "TQBV"}, {"重孙女婿", "CSNX", "TBVV"},
        {"重外孙", "CWS", "TQB"},     {"重重孙", "CCS", "TTB"},
        {"曾外祖母", "ZWZM", "UQPX"}, {"外曾孙女", "WZSN", "QUBV"},
        {"曾孙媳妇", "ZSXF", "UBVV"}, {"曾曾祖父", "ZZZF", "UUPW"},
        {"曾外孙子", "ZWSZ", "UQBB"}, {"曾伯祖父", "ZBZF", "UWPW"},
        {"曾叔祖母", "ZSZM", "UHPX"}, {"曾婶祖母", "ZSZM", "UVPX"},
        {"曾姑祖母", "ZGZM", "UVPX"}, {"曾舅祖父", "ZJZF", "UVPW"},
        {"曾姨祖母", "ZYZM", "UVPX"}, {"曾伯父", "ZBF", "UWW"},
        {"曾叔母", "ZSM", "UHX"},     {"曾侄孙", "ZZS", "UWB"},
        {"曾外甥孙", "ZWSS", "UQTB"}, {"外曾伯祖父", "WZBZF", "QUWPW"},
        {"曾爷爷", "ZYY", "UWW"},     {"曾奶奶", "ZNN", "UVV"},
        {"曾外公", "ZWG", "UQW"},     {"曾曾外婆", "ZZWP", "UUQI"},
    };
    // The same characters outside kinship compounds keep the dictionary's readings, also
    // where a kinship-looking character follows only later or after a break. 曾 is "once"
    // before the parts that "great-" does not extend (公 is a grandparent only after 外).
    const Expected ordinary[] = {
        {"长城", "CC", "TF"},      {"长度", "CD", "TY"},         {"长外套", "CWT", "TQD"},
        {"长 女", "CN", "TV"},     {"重要", "ZY", "TS"},         {"重外交", "ZWJ", "TQU"},
        {"曾经", "CJ", "UX"},      {"曾外", "CW", "UQ"},         {"曾外出", "CWC", "UQB"},
        {"曾公开", "CGK", "UWG"},  {"曾亲自", "CQZ", "UUT"},     {"曾女扮男装", "CNBNZ", "UVRLU"},
        {"曾 孙女", "CSN", "UBV"}, {"曾经伯父", "CJBF", "UXWW"},
    };
    for (const auto& table :
         {std::span<const Expected>(kinship), std::span<const Expected>(ordinary)}) {
        for (const Expected& e : table) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(Pym(e.name), e.pinyin);
            EXPECT_EQ(Wbm(e.name), e.wubi);
        }
    }
}

TEST_F(InputCodesTest, WubiTakesTheFullCodeNotTheOneKeyShortCode) {
    // 我 q (short), trnt (full); 不 i, gii; 为 o, ylyi; 这 p, ypi; 发 v, ntcy; 以 c, nywy.
    EXPECT_EQ(Wbm("我不为这发以"), "TGYYNN");
    // Characters whose short code starts like the full code keep that key: 的 r, rqyy.
    EXPECT_EQ(Wbm("的了在"), "RBD");
    // Radicals are listed under z too, as a lookup, with codes longer than their own
    // (亻 wth, zzpp); their own codes count.
    EXPECT_EQ(Wbm("亻刂讠"), "WJY");
}

TEST_F(InputCodesTest, LettersAndDigitsAreKeptOtherCharactersSkipped) {
    const Expected cases[] = {
        {"", "", ""},
        {"a1 Z9", "A1Z9", "A1Z9"},
        {" 长 女 ", "CN", "TV"},           // a blank breaks the word
        {"子、女，（夫）", "ZNF", "BVF"},  // Chinese punctuation has no code
        {"第2子b", "D2ZB", "T2BB"},
        {"é½", "", ""},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Pym(e.name), e.pinyin);
        EXPECT_EQ(Wbm(e.name), e.wubi);
    }
}

TEST(InputCodesLoad, AMissingOrBrokenDictionaryNamesItsFileAndPackage) {
    const Settings defaults = DefaultSettings(HostPaths::FromEnvironment());
    test::TempDir dir;
    const auto expectFailure = [](const std::filesystem::path& pinyin,
                                  const std::filesystem::path& wubi, const std::string& file,
                                  const std::string& package, const std::string& why) {
        try {
            InputCodes::Load(pinyin, wubi);
            ADD_FAILURE() << "loaded";
        } catch (const InputCodesError& error) {
            EXPECT_THAT(error.what(), HasSubstr(file));
            EXPECT_THAT(error.what(), HasSubstr(package));
            EXPECT_THAT(error.what(), HasSubstr(why));
        }
    };
    expectFailure(dir / "none.yaml", defaults.wubiDictionary, (dir / "none.yaml").string(),
                  "rime-data-pinyin-simp", "cannot be opened");
    expectFailure(defaults.pinyinDictionary, dir / "none.yaml", (dir / "none.yaml").string(),
                  "rime-data-wubi", "cannot be opened");

    std::ofstream(dir / "header-only.yaml") << "---\nname: wubi86\n";
    expectFailure(defaults.pinyinDictionary, dir / "header-only.yaml", "header-only.yaml",
                  "rime-data-wubi", "no line \"...\"");
    std::ofstream(dir / "empty.yaml") << "---\nname: x\n...\n\n# nothing\n";
    expectFailure(dir / "empty.yaml", defaults.wubiDictionary, "empty.yaml",
                  "rime-data-pinyin-simp", "no entries");
}

}  // namespace
}  // namespace kestrum
