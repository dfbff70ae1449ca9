// The language of kestrum-host's messages: the real program run with the environment a user
// has, Chinese where it names a Chinese locale, English otherwise, for the tools, the
// command line's errors and the catalogue they come from. The Chinese locale need not be
// generated on the machine (a fresh Debian 12 has C.UTF-8 only): the program speaks Chinese
// for LANG=zh_CN.UTF-8 either way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file of four data lines, three of them refused, each for another reason: a formula, a
// code that is not digits, a missing field.
constexpr std::string_view kBadCsv =
    "relationcode,relationname,spell,fivestrokes\r\n"
    "01,=SUM(1),BR,X\r\n"
    "abc,父亲,FQ,WQ\r\n"
    "02,母亲\r\n"
    "990,测试,CS,IMY\r\n";

constexpr std::string_view kEnglishReport =
    "line 2, relationname: \"=SUM(1)\" starts with \"=\", which a spreadsheet reads as a "
    "formula; no value of a relation may start with =, +, -, @, a tab or a carriage return\n"
    "line 3, relationcode: \"abc\" is not all digits; a relation code has 1 to 6 digits\n"
    "line 4, spell: missing: 2 fields where the header names 4\n"
    "{FILE}: 3 of 4 lines refused; nothing was written.\n";

// The columns are named by the window's captions, and the numbers of the last sentence
// stand in the other order.
constexpr std::string_view kChineseReport =
    "第 2 行，亲属名称：“=SUM(1)”以“=”开头，电子表格会把它当作公式；亲属关系的任何值都不能以 "
    "=、+、-、@、制表符或回车符开头\n"
    "第 3 行，亲属编码：“abc”不全是数字；亲属编码为 1 到 6 位数字\n"
    "第 4 行，拼音码：缺少字段：只有 2 个字段，而标题行有 4 列\n"
    "{FILE}：4 行中有 3 行被拒绝；未写入任何内容。\n";

std::string WithFile(std::string_view report, const std::string& file) {
    std::string text(report);
    text.replace(text.find("{FILE}"), 6, file);
    return text;
}

// A seeded SQLite database in a folder of its own, and the host run there with a user's
// environment of that folder.
class Language : public ::testing::Test {
  protected:
    Language() { SetUpDatabase({db_, 5000}, *test::Codes()); }

    test::Outcome Host(const std::vector<std::string>& args,
                       const std::vector<std::string>& language) {
        std::vector<std::string> environment = {"HOME=" + dir_.Path().string(),
                                                "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                                "XDG_CACHE_HOME=" + (dir_ / "cache").string()};
        environment.insert(environment.end(), language.begin(), language.end());
        return test::HostProcess(dir_.Path(), args, {}, environment).Wait();
    }

    std::string File(const std::string& name, std::string_view bytes) const {
        test::WriteFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    test::TempDir dir_;
    std::string db_ = (dir_ / "k.db").string();
};

const std::vector<std::string> kChinese = {"LANG=zh_CN.UTF-8"};
const std::vector<std::string> kEnglish = {"LANG=C"};

// Which variables choose the language, as gettext reads them.
struct EnvironmentCase {
    const char* name;
    std::vector<std::string> environment;
    bool chinese;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) {
    for (const std::string& variable : c.environment) *out << variable << ' ';
}

class LanguageOfTheEnvironment : public Language,
                                 public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(LanguageOfTheEnvironment, ImportReportsARefusedFileInIt) {
    const std::string file = File("bad.csv", kBadCsv);
    const test::Outcome run = Host({"import", file, "--database", db_}, GetParam().environment);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, WithFile(GetParam().chinese ? kChineseReport : kEnglishReport, file));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadRelations(*OpenDatabase({db_, 5000})).size(), 84u) << "nothing was written";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LanguageOfTheEnvironment,
    ::testing::Values(
        EnvironmentCase{"Lang", {"LANG=zh_CN.UTF-8"}, true},
        EnvironmentCase{"LcAll", {"LC_ALL=zh_CN.UTF-8"}, true},
        EnvironmentCase{"LcMessages", {"LC_MESSAGES=zh_CN.UTF-8"}, true},
        EnvironmentCase{"LanguageOverCUtf8", {"LANGUAGE=zh_CN", "LANG=C.UTF-8"}, true},
        EnvironmentCase{"LanguageOverAnotherLocale", {"LANGUAGE=zh_CN", "LANG=en_US.UTF-8"}, true},
        EnvironmentCase{"C", {"LANG=C"}, false},
        EnvironmentCase{"EnglishLocale", {"LANG=en_US.UTF-8"}, false},
        EnvironmentCase{"Nothing", {"LANG"}, false},
        // gettext ignores LANGUAGE in the "C" locale, and LC_ALL overrides LANG.
        EnvironmentCase{"LanguageInTheCLocale", {"LANGUAGE=zh_CN", "LANG=C"}, false},
        EnvironmentCase{"LcAllOverLang", {"LC_ALL=C", "LANG=zh_CN.UTF-8"}, false},
        EnvironmentCase{
            "EnglishLanguageOverChineseLang", {"LANGUAGE=en_US", "LANG=zh_CN.UTF-8"}, false}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

// A command line the host refuses: the sentence of each kind of mistake, in each language.
TEST_F(Language, CommandLineErrorsAreInTheUsersLanguage) {
    struct Case {
        std::vector<std::string> args;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {{"import"}, "kestrum-host: 必须给出 file\n", "kestrum-host: file is required\n"},
        {{"--port", "abc", "modules"},
         "kestrum-host: --port: 应为整数，实为“abc”\n",
         "kestrum-host: --port: expected an integer, got \"abc\"\n"},
        {{"check", "--format", "xml"},
         "kestrum-host: --format：“xml”不是 table,json 之一\n",
         "kestrum-host: --format: \"xml\" is none of table,json\n"},
        {{"export", "--frobnicate"},
         "kestrum-host: 多余的参数 --frobnicate\n",
         "kestrum-host: the argument --frobnicate was not expected\n"},
        {{"history", "--enable", "--disable"},
         "kestrum-host: --enable 和 --disable 不能同时使用\n",
         "kestrum-host: --enable and --disable exclude each other\n"},
        {{"undo-import", "zero"},
         "kestrum-host: id：“zero”不是允许范围内的数\n",
         "kestrum-host: id: \"zero\" is not a number in its range\n"},
        {{"import", "a.csv", "b.csv"},
         "kestrum-host: 多余的参数 b.csv\n",
         "kestrum-host: the argument b.csv was not expected\n"},
        {{"--port"}, "kestrum-host: --port 需要一个值\n", "kestrum-host: --port needs a value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const test::Outcome chinese = Host(c.args, kChinese);
        const test::Outcome english = Host(c.args, kEnglish);
        EXPECT_EQ(chinese.status, 2);
        EXPECT_EQ(english.status, 2);
        EXPECT_THAT(chinese.err, HasSubstr(c.chinese));
        EXPECT_THAT(english.err, HasSubstr(c.english));
        EXPECT_THAT(chinese.err, Not(HasSubstr(c.english)));
    }
    // The hint after a mistake of CLI11's.
    EXPECT_THAT(Host({"--frobnicate"}, kChinese).err,
                HasSubstr("命令及其选项的说明见 kestrum-host --help（或 命令 --help）。"));
}

// A message of each tool in each language. The Chinese run holds none of the English
// sentence, so a message that is not looked up in the catalogue shows.
TEST_F(Language, EachToolSpeaksTheUsersLanguage) {
    const std::string copy = (dir_ / "copy.db").string();
    const std::string emptyFolder = (dir_ / "no-modules").string();
    std::filesystem::create_directory(emptyFolder);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string chinese;
        std::string english;
    };
    const std::string database = "SQLite database " + db_;
    const Case cases[] = {
        {{"initdb"},
         0,
         "SQLite 数据库 " + db_ + " 已就绪：表 p_qsgx 中有 84 条亲属关系",
         "The " + database + " is ready: table p_qsgx holds 84 relations"},
        {{"check"},
         0,
         "全部 84 条亲属关系的编码都与按名称生成的编码一致。",
         "All 84 relations have the codes proposed for their names."},
        {{"export", (dir_ / "out.csv").string()},
         0,
         "已从 SQLite 数据库 " + db_ + " 导出 84 条亲属关系到 ",
         "Exported 84 relations from the " + database + " to "},
        {{"backup", copy},
         0,
         "已将 SQLite 数据库 " + db_ + " 备份到 " + copy,
         "Backed up the " + database + " to " + copy},
        {{"backup", (dir_ / "none" / "copy.db").string()},
         2,
         "备份所在的文件夹 ",
         "of the backup does not exist"},
        {{"history", "0101"}, 0, "的历史记录中没有符合条件的记录。", "holds no such records."},
        {{"undo-import"}, 2, "的历史记录中没有任何导入。", "holds no import."},
        {{"modules", "--modules", emptyFolder},
         1,
         emptyFolder + " 中的模块：\n  （没有模块）",
         "Modules in " + emptyFolder + ":\n  (none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--database", db_});
        std::filesystem::remove(copy);
        const test::Outcome chinese = Host(args, kChinese);
        std::filesystem::remove(copy);
        const test::Outcome english = Host(args, kEnglish);
        EXPECT_EQ(chinese.status, c.status) << chinese.err;
        EXPECT_EQ(english.status, c.status) << english.err;
        EXPECT_THAT(chinese.out + chinese.err, HasSubstr(c.chinese));
        EXPECT_THAT(english.out + english.err, HasSubstr(c.english));
        EXPECT_THAT(chinese.out + chinese.err, Not(HasSubstr(c.english)));
    }
}

// A message of the C library's own (strerror) inside a Chinese sentence: Chinese where the
// machine has the C library's catalogue (libc-l10n), English otherwise, and UTF-8 either way,
// never the question marks of a conversion into ASCII.
TEST_F(Language, TheSystemsOwnMessagesAreUtf8) {
    const std::string missing = (dir_ / "missing.csv").string();
    const test::Outcome run = Host({"import", missing, "--database", db_}, kChinese);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("kestrum-host: import: 无法读取 " + missing + "："));
    EXPECT_THAT(run.err, Not(HasSubstr("?")));
}

// An import that writes, its dry run and its undo, in Chinese: the sentences with several
// places, and the history's list of what the import did.
TEST_F(Language, AnImportAndItsUndoAreToldInChinese) {
    const std::string file =
        File("new.csv", "亲属编码,亲属名称,拼音码,五笔码\r\n990,测试,CS,IMY\r\n");
    test::Outcome run = Host({"import", "--dry-run", file, "--database", db_}, kChinese);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "  新增  990  测试  CS  IMY\n试运行：将 " + file + " 导入 SQLite 数据库 " +
                           db_ +
                           "，将新增 1 条、修改 0 条，0 条不变，0 条被拒绝；未写入任何内容。\n");
    run = Host({"import", file, "--database", db_}, kChinese);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "已将 " + file + " 导入 SQLite 数据库 " + db_ +
                  "：新增 1 条，修改 0 条，0 条不变，0 条被拒绝。\n"
                  "历史记录中本次导入的编号为 1；kestrum-host undo-import 1 可撤销本次导入。\n");
    run = Host({"history", "990", "--database", db_}, kChinese);
    EXPECT_THAT(run.out, HasSubstr("  新增 990  操作者 "));
    EXPECT_THAT(run.out,
                HasSubstr("\n    亲属名称 \"测试\"\n    拼音码 \"CS\"\n    五笔码 \"IMY\"\n"));
    run = Host({"undo-import", "--database", db_}, kChinese);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("中撤销导入 1：删除其新增的 1 行，恢复其修改的 0 行"));
}

// The catalogue: a translation keeps every place of its message, so that no value is lost
// or made up when a pattern is formatted.
TEST(Catalogue, EachTranslationHasThePlacesOfItsMessage) {
    std::ifstream in(PELMORA_SOURCE_DIR "/po/zh_CN.po");
    ASSERT_TRUE(in) << "po/zh_CN.po";
    // The entries' msgid and msgstr, their continuation lines joined.
    std::map<std::string, std::string> entries;
    std::string line, msgid, msgstr, *current = nullptr;
    const auto flush = [&] {
        if (!msgid.empty()) entries[msgid] = msgstr;
        msgid.clear();
        msgstr.clear();
        current = nullptr;
    };
    const auto quoted = [](const std::string& text) {
        const size_t open = text.find('"');
        return text.substr(open + 1, text.rfind('"') - open - 1);
    };
    while (std::getline(in, line)) {
        if (line.starts_with("msgid ")) {
            flush();
            current = &msgid;
            msgid = quoted(line);
        } else if (line.starts_with("msgstr ")) {
            current = &msgstr;
            msgstr = quoted(line);
        } else if (line.starts_with("\"") && current) {
            *current += quoted(line);
        }
    }
    flush();
    ASSERT_GT(entries.size(), 100u);
    // The places {1} ... {9} of a text, as FormatMessage reads them.
    const auto places = [](const std::string& text) {
        std::multiset<std::string> found;
        for (size_t i = 0; i + 2 < text.size(); ++i) {
            if (text[i] == '{' && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}')
                found.insert(text.substr(i, 3));
        }
        return std::set<std::string>(found.begin(), found.end());
    };
    for (const auto& [id, translation] : entries) {
        SCOPED_TRACE(id);
        if (translation.empty()) continue;  // catalogue_complete tells the missing ones
        EXPECT_EQ(places(translation), places(id));
    }
}

}  // namespace
}  // namespace kestrum
