// The keeper's round trip through a real spreadsheet program: Debian's LibreOffice Calc, run
// headless, opens the export as its text-import dialog proposes (UTF-8, which the file's
// byte-order mark says), once as a keeper pressing OK gets it and once with the code column
// set to Text, saves the sheets as Excel workbooks and those again as CSV in UTF-8 and in
// GB18030, as "Save as CSV" does. Calc is found on PATH, or as KESTRUM_SOFFICE names it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/tools/RelationCsv.h"
#include "platform/text/CodePage.h"
#include "tests/kestrum/TestSupport.h"

extern char** environ;

namespace kestrum {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Soffice() {
    if (const char* named = std::getenv("KESTRUM_SOFFICE"); named && *named) return named;
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(rest.substr(0, colon)) / "soffice";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return {};
}

// Runs soffice headless on its own profile, within a time limit; its output goes to `log`.
// Returns its exit status.
int RunSoffice(const std::string& soffice, const std::filesystem::path& profile,
               std::vector<std::string> args, const std::filesystem::path& log) {
    std::vector<std::string> words = {"timeout",
                                      "--kill-after=10",
                                      "180",
                                      soffice,
                                      "-env:UserInstallation=file://" + profile.string(),
                                      "--headless",
                                      "--norestore"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One file of a zip archive (an xlsx workbook), inflated.
std::string ZipEntry(const std::string& zip, std::string_view name) {
    const auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(zip.at(at)) |
                                     static_cast<unsigned char>(zip.at(at + 1)) << 8);
    };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos) throw std::runtime_error("no zip archive");
    size_t at = u32(end + 16);
    for (uint32_t entries = u16(end + 10); entries-- > 0;) {
        if (u32(at) != 0x02014b50) throw std::runtime_error("a broken zip directory");
        const uint32_t method = u16(at + 10);
        const uint32_t packed = u32(at + 20);
        const uint32_t size = u32(at + 24);
        const uint32_t nameLength = u16(at + 28);
        const uint32_t skip = nameLength + u16(at + 30) + u16(at + 32);
        const uint32_t local = u32(at + 42);
        if (zip.compare(at + 46, nameLength, name) != 0) {
            at += 46 + skip;
            continue;
        }
        const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
        if (method == 0) return zip.substr(data, size);
        std::string out(size, '\0');
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
        stream.avail_in = packed;
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = size;
        const int result = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        if (result != Z_STREAM_END) throw std::runtime_error("a zip entry does not inflate");
        return out;
    }
    throw std::runtime_error("the archive lacks " + std::string(name));
}

// The strings of a shared-strings part, XML entities read. A string may be rich text: runs
// of text in several fonts (Calc gives Chinese and Latin text a font each), joined here.
std::vector<std::string> SharedStrings(const std::string& xml) {
    std::vector<std::string> strings;
    for (size_t at = 0; (at = xml.find("<si>", at)) != std::string::npos;) {
        const size_t end = xml.find("</si>", at);
        std::string text;
        for (size_t t = at; (t = xml.find("<t", t)) < end;) {
            const size_t open = xml.find('>', t);
            if (xml[t + 2] != '>' && xml[t + 2] != ' ') {
                t = open;
                continue;
            }
            const size_t close = xml.find("</t>", open);
            text += xml.substr(open + 1, close - open - 1);
            t = close;
        }
        for (const auto& [entity, c] : {std::pair<std::string_view, char>{"&lt;", '<'},
                                        {"&gt;", '>'},
                                        {"&quot;", '"'},
                                        {"&apos;", '\''},
                                        {"&amp;", '&'}}) {
            for (size_t e; (e = text.find(entity)) != std::string::npos;)
                text.replace(e, entity.size(), 1, c);
        }
        strings.push_back(text);
        at = end;
    }
    return strings;
}

// The formula elements of a sheet's XML, one after another.
std::string Formulas(const std::string& sheet) {
    std::string found;
    for (size_t at = 0; (at = sheet.find("<f", at)) != std::string::npos; ++at) {
        if (sheet[at + 2] != '>' && sheet[at + 2] != ' ') continue;
        const size_t end = sheet.find("</f>", at);
        found += sheet.substr(at, end == std::string::npos ? 40 : end + 4 - at);
    }
    return found;
}

TEST(SpreadsheetRoundTrip, ThroughLibreOfficeCalcNothingChangesAndNoFormulaRuns) {
    const std::string soffice = Soffice();
    ASSERT_FALSE(soffice.empty()) << "LibreOffice's soffice is not installed (scripts/install-deps "
                                     "installs libreoffice-calc-nogui), or KESTRUM_SOFFICE does "
                                     "not name it";
    test::TempDir dir;
    const HostPaths paths{dir / "config", dir / "data", PELMORA_BINARY_DIR "/bin"};
    const std::string db = (dir / "kestrum.db").string();
    SetUpDatabase({db, 5000}, *test::Codes());
    // Beside the 84 standard relations: a name another program stored that a spreadsheet
    // would run as a formula, a name that needs quoting, and a NULL wubi code.
    OpenDatabase({db, 5000})
        ->Execute(
            "INSERT INTO p_qsgx VALUES ('500', '=1+1', 'DY', NULL), "
            "('501', '甲,\"乙\"', 'JY', 'LN')");
    const auto tool = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--database", db});
        return test::RunTool(paths, args);
    };
    const std::vector<StoredRelation> stored = ReadRelations(*OpenDatabase({db, 5000}));
    const std::vector<std::string> before = test::RowTexts(stored);

    // The export twice under the names of the two ways it is opened, and the file an export
    // that did not guard formulas would have written.
    const std::filesystem::path work = dir / "calc";
    std::filesystem::create_directories(work);
    ASSERT_EQ(tool({"export", (work / "standard.csv").string()}).status, 0);
    std::filesystem::copy_file(work / "standard.csv", work / "text.csv");
    test::WriteFile(work / "unguarded.csv",
                    "\xEF\xBB\xBF" + RelationsCsv(stored, CellText::AsStored));

    const std::filesystem::path profile = dir / "profile";
    const std::filesystem::path log = dir / "soffice.log";
    const std::string csv = "Text - txt - csv (StarCalc):";
    // Comma, double quote, UTF-8 (76), from line 1; column 1 as Text (2) in the second way;
    // the language US English.
    ASSERT_EQ(RunSoffice(soffice, profile,
                         {"--infilter=" + csv + "44,34,76,1,,1033", "--convert-to", "xlsx",
                          "--outdir", (work / "xlsx").string(), (work / "standard.csv").string(),
                          (work / "unguarded.csv").string()},
                         log),
              0)
        << test::ReadFile(log);
    ASSERT_EQ(RunSoffice(soffice, profile,
                         {"--infilter=" + csv + "44,34,76,1,1/2,1033", "--convert-to", "xlsx",
                          "--outdir", (work / "xlsx").string(), (work / "text.csv").string()},
                         log),
              0)
        << test::ReadFile(log);
    // Saved as CSV: UTF-8 (76) and GB18030 (85); text cells unquoted, contents as shown.
    ASSERT_EQ(
        RunSoffice(soffice, profile,
                   {"--convert-to", "csv:" + csv + "44,34,76,1,,1033,false,true,true", "--outdir",
                    (work / "utf8").string(), (work / "xlsx" / "standard.xlsx").string(),
                    (work / "xlsx" / "text.xlsx").string()},
                   log),
        0)
        << test::ReadFile(log);
    ASSERT_EQ(
        RunSoffice(soffice, profile,
                   {"--convert-to", "csv:" + csv + "44,34,85,1,,1033,false,true,true", "--outdir",
                    (work / "gb18030").string(), (work / "xlsx" / "text.xlsx").string()},
                   log),
        0)
        << test::ReadFile(log);

    {
        SCOPED_TRACE("the workbook as the export opened");
        const std::string workbook = test::ReadFile(work / "xlsx" / "standard.xlsx");
        const std::vector<std::string> strings =
            SharedStrings(ZipEntry(workbook, "xl/sharedStrings.xml"));
        for (const StoredRelation& relation : stored) {
            EXPECT_THAT(strings, ::testing::Contains(GuardedCell(relation.name)));
        }
        EXPECT_THAT(strings, ::testing::Contains("'=1+1"));
        EXPECT_EQ(Formulas(ZipEntry(workbook, "xl/worksheets/sheet1.xml")), "");
        // The check sees a formula where there is one.
        EXPECT_EQ(Formulas(ZipEntry(test::ReadFile(work / "xlsx" / "unguarded.xlsx"),
                                    "xl/worksheets/sheet1.xml")),
                  "<f aca=\"false\">1+1</f>");
    }
    {
        SCOPED_TRACE("saved as UTF-8 CSV, the code column as text");
        const test::Outcome run = tool({"import", (work / "utf8" / "text.csv").string()});
        EXPECT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_THAT(run.out, HasSubstr(": 0 added, 0 changed, 86 unchanged, 0 refused.\n"));
    }
    {
        SCOPED_TRACE("saved as GB18030 CSV, then with CR LF line ends as on Windows");
        const std::string saved = test::ReadFile(work / "gb18030" / "text.csv");
        ASSERT_FALSE(plat::IsValidUtf8(saved));
        ASSERT_THAT(saved, Not(HasSubstr("\r\n")));
        std::string crlf;
        for (char c : saved) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        test::WriteFile(work / "crlf.csv", crlf);
        for (const std::filesystem::path& file :
             {work / "gb18030" / "text.csv", work / "crlf.csv"}) {
            const test::Outcome run = tool({"import", file.string()});
            EXPECT_EQ(run.status, 0) << run.err << run.out;
            EXPECT_THAT(run.out, HasSubstr(" is not UTF-8 text; it was read as GB18030 (GBK).\n"));
            EXPECT_THAT(run.out, HasSubstr(": 0 added, 0 changed, 86 unchanged, 0 refused.\n"));
        }
    }
    {
        SCOPED_TRACE("saved as UTF-8 CSV after the codes were read as numbers");
        const std::string file = (work / "utf8" / "standard.csv").string();
        ASSERT_THAT(test::ReadFile(file), HasSubstr("\n1,本人,BR,SW\n"));
        const test::Outcome run = tool({"import", file});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.out, HasSubstr("line 2, relationcode: 1 is the stored code 01 without its "
                                       "leading zeros\n"));
        EXPECT_THAT(run.out, HasSubstr("a spreadsheet dropped the leading zeros of these codes"));
        EXPECT_THAT(run.out, HasSubstr("nothing was written.\n"));
    }
    EXPECT_EQ(test::RowTexts(ReadRelations(*OpenDatabase({db, 5000}))), before);
}

}  // namespace
}  // namespace kestrum
