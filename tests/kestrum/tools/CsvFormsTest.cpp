// The forms of CSV that export writes and import reads, as a spreadsheet leaves them: the
// encodings, columns named in any order or by the window's captions, codes whose leading
// zeros were dropped, values a spreadsheet would run as formulas, the size limit, and the
// reader taking its text in pieces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/tools/RelationCsv.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Checks the host's export and import of CSV by running the tool on files made for the purpose and
// comparing its exit status, its exact words and the rows left in the database. A test writes its
// bytes with File, runs the command through Tool, and reads the table back with Rows over a
// connection of its own, so it sees what was really stored. The cases expect status 0 for a
// finished run, 1 when lines are refused (reported on standard output) and 2 when the arguments or
// the file itself cannot be used (reported on standard error). Two tests without the fixture call
// the cell guarding and the CsvReader directly.
constexpr std::string_view kMark = "\xEF\xBB\xBF";
constexpr const char* kHeader = "relationcode,relationname,spell,fivestrokes\r\n";

// The text in another encoding, through the system's converter.
std::string Convert(std::string_view text, const char* to) {
    return test::EncodeText(text, to);
}

// Must be a macro, used in the test body itself: GTEST_SKIP returns from the function it stands
// in, so from a helper it would leave the helper and let the test go on.
#define KESTRUM_SKIP_WITHOUT_GB18030()                                                       \
    if (!test::Gb18030Available())                                                           \
    GTEST_SKIP() << "this system has no GB18030 converter (Wine 8 lacks Windows' code page " \
                    "54936), which these cases read and write"

// The text with the first `from` in it replaced.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    // A test whose edit found nothing would go on with unedited text and judge the wrong thing, so
    // this throws and GoogleTest fails the test. Only the first match is replaced, so `from` has
    // to be long enough to hit the right row.
    if (at == std::string::npos) throw std::logic_error("the test's text lacks what it replaces");
    return text.replace(at, from.size(), to);
}

// GoogleTest builds a new fixture for each test, so every test gets a directory and a seeded
// database of its own; the seed is the 84 rows the counts below rest on. Cases in a loop within
// one test do share the database, so those that write must restore it themselves or use another.
class CsvForms : public ::testing::Test {
  protected:
    CsvForms() {
        paths_ = {dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
        SetUpDatabase({db_, 5000}, *test::Codes());
    }
    // Runs one command and gives its status and both outputs. The database option is added at the
    // end of the arguments, so callers leave it out; an empty `database` means the fixture's own,
    // and a path that does not exist yet lets a test import into a new database.
    test::Outcome Tool(std::vector<std::string> args, const std::string& database = {}) {
        args.insert(args.end(), {"--database", database.empty() ? db_ : database});
        return test::RunTool(paths_, args);
    }
    std::vector<std::string> Rows(const std::string& database = {}) const {
        return test::RowTexts(
            ReadRelations(*OpenDatabase({database.empty() ? db_ : database, 5000})));
    }
    std::string File(const std::string& name, std::string_view bytes) const {
        test::WriteFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }
    // Adds a row as another program would, past the window's rules.
    void Insert(const std::vector<std::string>& row) {
        // The values are bound, not pasted into the SQL, so quotes, tabs and formula signs are
        // stored exactly as given.
        OpenDatabase({db_, 5000})->ExecuteBound("INSERT INTO p_qsgx VALUES ($1, $2, $3, $4)", row);
    }

    // Has to stay declared before db_: members are initialised in the order of declaration, and
    // db_ takes its path from this directory.
    test::TempDir dir_;
    HostPaths paths_;
    std::string db_ = (dir_ / "kestrum.db").string();
};

// ---- Encodings

TEST_F(CsvForms, EveryEncodingAndLineEndReadsTheSameChanges) {
    KESTRUM_SKIP_WITHOUT_GB18030();
    // 长子's pinyin changes; 长外孙女· is new (· is A1A4, which GB2312 holds as U+00B7).
    const std::string body = std::string(kHeader) + "22,长子,CZ,TB\r\n100,长外孙女·,ZWSN,TQBV\r\n";
    std::string lf = body;
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> flags;
        bool guessed;  // the report says GB18030 was read as the file is not UTF-8
    };
    // The marks are put in front by hand, as Convert is counted on to give the bare text; the case
    // without a mark depends on that too. The named GB18030 case has `guessed` false: the note
    // about reading as GB18030 is for a file the tool had to tell apart by itself.
    const Case cases[] = {
        {"UTF-8 with its mark, CR LF", std::string(kMark) + body, {}, false},
        {"UTF-8 without a mark, LF", lf, {}, false},
        {"UTF-16LE with its mark", "\xFF\xFE" + Convert(body, "UTF-16LE"), {}, false},
        {"UTF-16BE with its mark, LF", "\xFE\xFF" + Convert(lf, "UTF-16BE"), {}, false},
        {"UTF-16LE without a mark, named",
         Convert(body, "UTF-16LE"),
         {"--encoding", "utf-16"},
         false},
        {"GB18030, CR LF, told apart", Convert(body, "GB18030"), {}, true},
        {"GB18030, LF, named", Convert(lf, "GB18030"), {"--encoding", "GB18030"}, false},
        {"UTF-8 named", lf, {"--encoding", "utf-8"}, false},
    };
    // Every case needs the same start. Without this copy the second case would find the first
    // one's rows already stored and report 2 unchanged in place of 1 added and 1 changed.
    const std::filesystem::path seeded = dir_ / "seeded.db";
    std::filesystem::copy_file(db_, seeded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(seeded, db_, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {"import", File("in.csv", c.bytes)};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const test::Outcome run = Tool(args);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        // The counts cover the lines of the file, not the table: 100 is added and 22 changes from
        // ZZ to CZ, while the 83 seeded rows the file does not name are not counted as unchanged.
        EXPECT_THAT(run.out, HasSubstr(": 1 added, 1 changed, 0 unchanged, 0 refused.\n"));
        if (c.guessed) {
            EXPECT_THAT(run.out,
                        HasSubstr("in.csv is not UTF-8 text; it was read as GB18030 (GBK).\n"));
        } else {
            EXPECT_THAT(run.out, Not(HasSubstr("GB18030")));
        }
        EXPECT_THAT(Rows(), Contains("22|长子|CZ|TB"));
        EXPECT_THAT(Rows(), Contains("100|长外孙女·|ZWSN|TQBV"));
    }
}

TEST_F(CsvForms, LongFilesReadAcrossTheDecodersPieces) {
    KESTRUM_SKIP_WITHOUT_GB18030();
    // Far more than one piece of the file is read at a time, in every encoding, so that
    // characters and lines are cut at the pieces' ends.
    std::string body = kHeader;
    // Codes run from 200000 to 205999, all six digits wide, so none looks like a code that lost
    // its zeros. The name is quoted and holds a comma, so a cut may also fall inside a quoted
    // field.
    for (int i = 0; i < 6000; ++i)
        body += std::to_string(200000 + i) + ",\"外孙,甲" + std::to_string(i) + "\",WS,QB\r\n";
    const std::string files[] = {std::string(kMark) + body, Convert(body, "GB18030"),
                                 "\xFF\xFE" + Convert(body, "UTF-16LE")};
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes.substr(0, 2));
        // Guards the test's purpose: each file must exceed 131072 bytes. The GB18030 one is the
        // smallest at 166935 bytes, the UTF-8 one has 184938 and the UTF-16 one 297872. As the
        // three sizes differ, they also give each pass a database name of its own, and so an empty
        // start where all 6000 rows count as added.
        ASSERT_GT(bytes.size(), size_t{2} << 16);
        const std::string fresh =
            (dir_ / ("fresh" + std::to_string(bytes.size()) + ".db")).string();
        const test::Outcome run = Tool({"import", File("long.csv", bytes)}, fresh);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_THAT(run.out, HasSubstr(": 6000 added, 0 changed"));
        EXPECT_THAT(Rows(fresh), Contains("205999|外孙,甲5999|WS|QB"));
    }
}

TEST_F(CsvForms, BytesOfAnotherEncodingAreRefusedWithTheirLine) {
    KESTRUM_SKIP_WITHOUT_GB18030();
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> flags;
        int status;
        const char* message;
    };
    // The text ends with the eight bytes of \",ZN,TV\" and CR LF, so taking nine off below leaves
    // the first byte of 女 without its second. Changing this row means counting again.
    const std::string gb = Convert(std::string(kHeader) + "100,长女,ZN,TV\r\n", "GB18030");
    const Case cases[] = {
        {"a UTF-8 mark, GB18030 named",
         std::string(kMark) + kHeader,
         {"--encoding", "gb18030"},
         2,
         "the file starts with the byte-order mark of UTF-8, but --encoding names GB18030"},
        {"a UTF-16 mark, UTF-8 named",
         "\xFF\xFE" + Convert(kHeader, "UTF-16LE"),
         {"--encoding", "utf-8"},
         2,
         "the file starts with the byte-order mark of UTF-16, but "
         "--encoding names UTF-8"},
        {"GB18030 text named UTF-8", gb, {"--encoding", "utf-8"}, 2, "line 2 is not UTF-8 text"},
        {"a UTF-8 mark on GB18030 text",
         std::string(kMark) + gb,
         {},
         2,
         "line 2 is not UTF-8 text"},
        {"a byte no GB18030 text holds",
         std::string(kHeader) + "100,x,X,X\r\n101,\x80,Y,Y\r\n",
         {"--encoding", "gb18030"},
         2,
         "line 3 is not GB18030 text"},
        {"cut inside a GB18030 character",
         gb.substr(0, gb.size() - 9),
         {"--encoding", "gb18030"},
         2,
         "line 2 is not GB18030 text: the file ends inside a character"},
        {"cut inside a UTF-8 character",
         std::string(kHeader) + "100,长\xE5\xA5",
         {},
         2,
         "the file is neither UTF-8 text (line 2 is not) nor GB18030 text (line 2 is not)"},
        {"GB18030 beyond the window's code page",
         Convert(std::string(kHeader) + "100,啰嗦,LS,KK\r\n", "GB18030"),
         {},
         1,
         "line 2, relationname: the character 啰 (U+5570) cannot be written in GB2312"},
        {"UTF-16 without its mark",
         Convert(kHeader, "UTF-16LE"),
         {},
         2,
         "line 1 holds NUL characters, as UTF-16 text does: UTF-16 is read with its byte-order "
         "mark, or with --encoding utf-16"},
    };
    const std::vector<std::string> before = Rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"import", File("bad.csv", c.bytes)};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const test::Outcome run = Tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(c.status == 1 ? run.out : run.err, HasSubstr(c.message));
        EXPECT_EQ(Rows(), before);
    }
}

TEST_F(CsvForms, ExportWritesUtf8AfterItsMarkOrGb18030) {
    KESTRUM_SKIP_WITHOUT_GB18030();
    const test::Outcome plain = Tool({"export", "--no-bom"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_THAT(plain.out, StartsWith(std::string(kHeader) + "01,本人,BR,SW\r\n"));

    const std::string marked = (dir_ / "marked.csv").string();
    test::Outcome run = Tool({"export", marked});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("to " + marked + " (UTF-8 with a byte-order mark).\n"));
    // The marked file is the plain export with three bytes in front, so the mark is the sole
    // difference between the two forms.
    EXPECT_EQ(test::ReadFile(marked), std::string(kMark) + plain.out);

    const std::string gb = (dir_ / "gb.csv").string();
    run = Tool({"export", gb, "--encoding", "gb18030"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(" (GB18030).\n"));
    EXPECT_EQ(test::ReadFile(gb), Convert(plain.out, "GB18030"));
    // The check above has the system's converter on the expected side; these bytes for 本人 are
    // written out, so a converter that was wrong on both sides would still be noticed.
    EXPECT_THAT(test::ReadFile(gb), HasSubstr("01,\xB1\xBE\xC8\xCB,BR,SW\r\n"));

    // Each reads back as nothing changed.
    for (const std::string& file : {marked, gb}) {
        run = Tool({"import", file});
        EXPECT_THAT(run.out, HasSubstr(": 0 added, 0 changed, 84 unchanged, 0 refused.\n"));
    }
    // The encodings differ by direction: import takes the name utf-16, but export refuses it, and
    // gbk is no name for GB18030 here. Both are usage errors, hence status 2.
    EXPECT_EQ(Tool({"export", "--encoding", "gbk"}).status, 2);
    EXPECT_EQ(Tool({"export", "--encoding", "utf-16"}).status, 2);
}

// ---- Columns by name

TEST_F(CsvForms, ColumnsAreReadByNameOrCaptionInAnyOrder) {
    // All four files say the same row, 22|长子|CZ|TB. Between them they mix column names with
    // captions, change the case of letters and put spaces around names, none of which may matter.
    const std::pair<const char*, const char*> files[] = {
        {"fivestrokes,spell,relationname,relationcode", "TB,CZ,长子,22"},
        {" RelationCode ,SPELL,relationName,FiveStrokes", "22,CZ,长子,TB"},
        {"亲属名称,亲属编码,五笔码,拼音码", "长子,22,TB,CZ"},
        {"拼音码, 亲属编码 ,fivestrokes,relationname", "CZ,22,TB,长子"},
    };
    for (const auto& [header, line] : files) {
        SCOPED_TRACE(header);
        // Puts the pinyin back to ZZ before each file, so each has exactly one change to make;
        // after the first import the others would otherwise report the row as unchanged.
        OpenDatabase({db_, 5000})
            ->Execute("UPDATE p_qsgx SET spell = 'ZZ' WHERE relationcode = '22'");
        const test::Outcome run =
            Tool({"import", File("cols.csv", std::string(header) + "\r\n" + line + "\r\n")});
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_THAT(run.out, HasSubstr(": 0 added, 1 changed, 0 unchanged"));
        EXPECT_THAT(Rows(), Contains("22|长子|CZ|TB"));
    }
    // A line short of the columns is refused naming the first missing one in the header's
    // order.
    const test::Outcome run =
        Tool({"import", File("short.csv", "拼音码,亲属编码,五笔码,亲属名称\r\nCZ,22\r\n")});
    // The two fields fill 拼音码 and 亲属编码, so the third column, 五笔码, is the first one missing. The
    // message gives it by its column name fivestrokes, though the header used the caption.
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out,
                HasSubstr("line 2, fivestrokes: missing: 2 fields where the header names 4"));
}

// ---- Codes a spreadsheet changed

// The export as a spreadsheet that read its codes as numbers saves it again.
std::string WithoutLeadingZeros(const std::string& csv) {
    // Goes line by line and strips zeros from the start of each, so \"01,本人\" becomes \"1,本人\"
    // while \"10,配偶\" stays; a zero just before the comma is kept, so that a code of zeros does
    // not vanish. The text must end with a line feed: the step to the next line counts on finding
    // one.
    std::string out;
    for (size_t start = 0; start < csv.size();) {
        const size_t end = csv.find('\n', start) + 1;
        std::string line = csv.substr(start, end - start);
        while (line.size() > 1 && line[0] == '0' && line[1] != ',') line.erase(0, 1);
        out += line;
        start = end;
    }
    return out;
}

TEST_F(CsvForms, CodesThatLostTheirLeadingZerosAreRefusedAndNothingIsWritten) {
    const std::string damaged = WithoutLeadingZeros(Tool({"export"}).out);
    // Makes sure the damage is the one meant before anything is judged by it: 01 and 02 lose their
    // zero and 10 does not, which is why 2 of the 84 lines are refused below.
    ASSERT_THAT(damaged, HasSubstr("\r\n1,本人,BR,SW\r\n2,户主,HZ,YY\r\n10,配偶"));
    const std::string file = File("damaged.csv", damaged);
    const std::vector<std::string> before = Rows();

    // Into the database the codes came from: each code is a stored one without its zeros.
    test::Outcome run = Tool({"import", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "line 2, relationcode: 1 is the stored code 01 without its leading zeros\n"
              "line 3, relationcode: 2 is the stored code 02 without its leading zeros\n" +
                  file +
                  ": a spreadsheet dropped the leading zeros of these codes, reading them as "
                  "numbers; to keep them, open the file with the code column formatted as text "
                  "(the column type Text in the spreadsheet's text import) and save it as CSV "
                  "again. 2 of 84 lines refused; nothing was written.\n");
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(Tool({"import", file, "--dry-run"}).status, 1);

    // Into a new database: the file's codes all lost the width the others have.
    for (const bool dryRun : {true, false}) {
        // Both passes use the same path. That works because a refused import leaves no database
        // file behind, which the last check of the loop confirms before the next pass starts.
        const std::string fresh = (dir_ / "fresh.db").string();
        std::vector<std::string> args = {"import", file};
        if (dryRun) args.push_back("--dry-run");
        run = Tool(args, fresh);
        EXPECT_EQ(run.status, 1);
        // With no stored codes to compare with, the file is judged by itself: 1 and 2 have one
        // digit where its other new codes have two.
        EXPECT_THAT(run.out, StartsWith("line 2, relationcode: 1 is shorter than the file's other "
                                        "new codes, which have 2 digits, as if its leading zeros "
                                        "were dropped\nline 3, relationcode: 2 is shorter"));
        EXPECT_THAT(run.out, HasSubstr("a spreadsheet dropped the leading zeros"));
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }

    // What no spreadsheet did: the zeros kept in the same file, codes of many widths, a code
    // with more zeros than the stored one.
    struct Case {
        const char* what;
        std::string lines;
        const char* database;
    };
    // A null database means the seeded one. A kept zero anywhere, as in 01, shows that no
    // spreadsheet read the codes as numbers, so 1 or 2 beside it is a code of its own. With 7, 22
    // and 100 there is no common width to fall short of, and 001 has gained a zero over the stored
    // 01, not lost one.
    const Case sound[] = {
        {"1 beside the 01 it would be", "01,本人,BR,SW\r\n1,长子一,CZY,TBG\r\n", nullptr},
        {"three digits beside two", "100,长外孙女,ZWSN,TQBV\r\n101,次外孙女,CWSN,UQBV\r\n",
         nullptr},
        {"001 beside the stored 01", "001,长外孙女,ZWSN,TQBV\r\n", nullptr},
        {"new codes of many widths", "7,甲,J,L\r\n22,长子,ZZ,TB\r\n100,乙,Y,N\r\n", "many.db"},
        {"zeros in the file", "01,本人,BR,SW\r\n2,户主,HZ,YY\r\n10,配偶,PO,SW\r\n", "zeros.db"},
    };
    for (const Case& c : sound) {
        SCOPED_TRACE(c.what);
        const std::string database = c.database ? (dir_ / c.database).string() : db_;
        // The dry run keeps these cases apart: three of them use the seeded database, and a row
        // written by one would be a stored code to the next.
        run = Tool({"import", File("sound.csv", kHeader + c.lines), "--dry-run"}, database);
        EXPECT_EQ(run.status, 0) << run.out;
    }
    // A stored 005 lost two zeros.
    Insert({"005", "长外孙女", "ZWSN", "TQBV"});
    run = Tool({"import", File("one.csv", std::string(kHeader) + "5,长外孙女,ZWSN,TQBV\r\n")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("line 2, relationcode: 5 is the stored code 005 without its "
                                   "leading zeros\n"));
}

// ---- Formulas

TEST_F(CsvForms, ValuesThatStartLikeFormulasAreRefused) {
    struct Case {
        const char* line;
        const char* field;  // null: accepted
        const char* reason;
    };
    // Spaces around a value are dropped before it is judged, so \" =1+1 \" is refused as \"=1+1\",
    // while a leading tab is kept and refused. A code falls under the stricter rule of digits
    // alone. The last three are accepted: a sign inside a value, and a quote with no formula sign
    // after it, are harmless to the check.
    const Case cases[] = {
        {"100,=1+1,X,X", "relationname",
         "\"=1+1\" starts with \"=\", which a spreadsheet reads as a formula; no value of a "
         "relation may start with =, +, -, @, a tab or a carriage return"},
        {"100,长子,+A,X", "spell", "\"+A\" starts with \"+\""},
        {"100,长子,A,-B", "fivestrokes", "\"-B\" starts with \"-\""},
        {"100,@SUM(A1),A,B", "relationname", "\"@SUM(A1)\" starts with \"@\""},
        {"100, =1+1 ,A,B", "relationname", "\"=1+1\" starts with \"=\""},
        {"100,\t长子,A,B", "relationname",
         "starts with a tab, which may hide a formula from a spreadsheet"},
        {"100,\"\r长子\",A,B", "relationname", "starts with a carriage return"},
        {"=100,长子,A,B", "relationcode", "\"=100\" is not all digits"},
        {"100,'=1+1,A,B", "relationname",
         "\"'=1+1\" is a stored value as export writes it (after a '), but the code 100 is not "
         "stored: a new value may not start with =, +, -, @, a tab or a carriage return"},
        {"100,长-子,A,B", nullptr, nullptr},
        {"100,'s,A,B", nullptr, nullptr},
        {"100,长子,A,'", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const test::Outcome run =
            Tool({"import", File("f.csv", kHeader + std::string(c.line) + "\r\n"), "--dry-run"});
        // Has to come before the message is put together, since a std::string cannot be made from
        // the null field of an accepted case.
        if (!c.field) {
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.out, StartsWith("line 2, " + std::string(c.field) + ": " + c.reason));
    }
}

// Stored values, written by another program, that a spreadsheet would run as formulas.
const std::vector<std::vector<std::string>> kFormulaRows = {
    {"500", "=1+1", "+A", "-B"},
    {"501", "'=X", "@", "Y"},
    {"502", "\tT", "Z", "''+"},
    {"503", "'s", "S", "'"},
};

TEST_F(CsvForms, ExportGuardsFormulasAndImportReadsThemBackAsStored) {
    for (const auto& row : kFormulaRows) Insert(row);
    const std::string exported = Tool({"export", "--no-bom"}).out;
    // A value that would run as a formula gets one quote in front, and so does one that already
    // looks guarded: the stored '=X goes out as ''=X, or it would come back as =X. 's and a lone
    // quote need no guard and go out unchanged.
    EXPECT_THAT(exported, HasSubstr("\r\n500,'=1+1,'+A,'-B\r\n501,''=X,'@,Y\r\n"
                                    "502,'\tT,Z,'''+\r\n503,'s,S,'\r\n"));
    const std::string file = File("formulas.csv", exported);
    const std::vector<std::string> before = Rows();
    test::Outcome run = Tool({"import", file});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(": 0 added, 0 changed, 88 unchanged, 0 refused.\n"));
    EXPECT_EQ(Rows(), before);

    // A row whose other values changed keeps its guarded value as stored.
    run = Tool({"import", File("edited.csv", Replaced(exported, "'@,Y", "'@,Z"))});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The edit turned the last value of 501 from Y to Z. The cells ''=X and '@ beside it match
    // what is stored once their guard is taken off, so they pass although the row is written.
    EXPECT_THAT(Rows(), Contains("501|'=X|@|Z"));

    // Into an empty database the guarded values are refused: none is stored there.
    const std::string fresh = (dir_ / "fresh.db").string();
    run = Tool({"import", file}, fresh);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("line 38, relationname: \"'=1+1\" is a stored value as export "
                                   "writes it (after a '), but the code 500 is not stored"));
    // The refused lines are 500, 501 and 502. 500 has three guarded cells but counts once, and 503
    // is accepted because neither 's nor ' is a guarded cell.
    EXPECT_THAT(run.out, HasSubstr(": 3 of 88 lines refused; nothing was written.\n"));
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(CsvForms, AGuardedValueChangedInTheFileIsRefusedBeforeAnythingIsToldOrWritten) {
    for (const auto& row : kFormulaRows) Insert(row);
    // Makes two edits: a sound one to row 22 and one inside the guarded cell of row 500. The
    // output is compared whole below, so that the sound change is neither listed nor written when
    // another line is refused.
    const std::string csv =
        Replaced(Replaced(Tool({"export"}).out, "22,长子,ZZ,", "22,长子,CZ,"), "'=1+1", "'=1+2");
    const std::string file = File("changed.csv", csv);
    const std::vector<std::string> before = Rows();
    // The second flag changes nothing about how this UTF-8 file is read; it lets the loop also
    // make a real import, which must say the same as the dry run.
    for (const char* flag : {"--dry-run", "--encoding=utf-8"}) {
        SCOPED_TRACE(flag);
        const test::Outcome run = Tool({"import", file, flag});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  "line 38, relationname: \"'=1+2\" is a stored value as export writes "
                  "it (after a '), but the stored value is \"=1+1\": a changed value "
                  "may not start with =, +, -, @, a tab or a carriage return\n" +
                      file + ": 1 of 88 lines refused; nothing was written.\n");
        EXPECT_EQ(Rows(), before);
    }
}

TEST(RelationCsvCells, GuardingIsOneToOne) {
    // Every value guarded and read back as import reads a field: a guarded field loses its
    // first quote, any other is as it is.
    const std::string values[] = {"=1", "'=1", "''=1", "'",   "''", "'s", "s'", "-",
                                  "\t", "\r",  "'\t",  "a=b", "",   "@@", "+",  "'-1"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string cell = GuardedCell(value);
        const bool guarded = IsGuardedCell(cell);
        // A cell is guarded exactly when the value starts as a formula or already looks guarded.
        // The second half keeps the mapping one to one: =1 gives '=1 and '=1 gives ''=1, where
        // otherwise both would give '=1 and reading could not tell them apart.
        EXPECT_EQ(guarded, StartsAsFormula(value) || IsGuardedCell(value));
        EXPECT_EQ(guarded ? cell.substr(1) : cell, value);
        EXPECT_FALSE(StartsAsFormula(cell));
    }
}

// ---- Size

TEST_F(CsvForms, AFilePastTheSizeLimitIsRefusedBeforeItIsRead) {
    const std::string small = File("small.csv", Tool({"export"}).out);
    const auto size = std::filesystem::file_size(small);
    test::Outcome run = Tool({"import", small, "--max-size", "1KiB"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kestrum-host: import: " + small + " is " + std::to_string(size) +
                           " bytes, more than the 1024 bytes an import reads; --max-size allows "
                           "a larger file\n");
    // The limit is inclusive: a file of exactly the allowed size is read.
    run = Tool({"import", small, "--max-size", std::to_string(size)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tool({"import", small, "--max-size", "lots"}).status, 2);

    // A file of 200 MiB that holds no data (a hole): reading it would take long and refuse it
    // for its bytes, not for its size. The default limit is 64 MiB.
    const std::filesystem::path huge = dir_ / "huge.csv";
    test::WriteFile(huge, "");
    std::filesystem::resize_file(huge, uint64_t{200} << 20);
    run = Tool({"import", huge.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("is 209715200 bytes, more than the 67108864 bytes"));
}

TEST_F(CsvForms, StandardInputIsReadOnceWithinTheLimit) {
    const std::string csv = Replaced(Tool({"export"}).out, "22,长子,ZZ,", "22,长子,CZ,");
    const std::string file = File("in.csv", csv);
    // Runs the host as a process of its own, with the file as its standard input.
    test::HostProcess run(dir_.Path(), {"import", "-", "--database", db_}, file);
    test::Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("Imported standard input into the SQLite database"));
    EXPECT_THAT(outcome.out, HasSubstr(": 0 added, 1 changed, 83 unchanged, 0 refused.\n"));

    // The next run proves something only if the input is longer than its limit of 1 KiB.
    ASSERT_GT(csv.size(), 1024u);
    test::HostProcess over(dir_.Path(), {"import", "-", "--max-size", "1KiB", "--database", db_},
                           file);
    outcome = over.Wait();
    EXPECT_EQ(outcome.status, 2);
    // Unlike the message for a named file, this one gives no size: the input is known to be too
    // long once the limit is passed, not how long it is.
    EXPECT_EQ(outcome.err,
              "kestrum-host: import: standard input holds more than the 1024 bytes "
              "an import reads; --max-size allows a larger file\n");
}

// ---- Reading in pieces

TEST(CsvReaderPieces, AnyCutOfTheTextGivesTheSameRecords) {
    // Holds the awkward places: a line end and doubled quotes inside quotes, blank lines, a CR
    // that ends no line, a quoted empty field, a field of spaces, and a last line with a CR but no
    // LF.
    const std::string text =
        "a,\"b\r\nc\",\"d\"\"e\"\r\n\r\n\n\rx,\"\"\r\nlast\r,\"q\"\r\n  ,\r\nend\r";
    // Hands the reader the text `piece` bytes at a time; the empty view given once the text is
    // used up is what ends it. The views point into `text`, which outlives the reader.
    const auto read = [&](size_t piece) {
        size_t at = 0;
        CsvReader reader([&]() {
            const std::string_view next = std::string_view(text).substr(at, piece);
            at += next.size();
            return next;
        });
        std::vector<std::string> records;
        CsvRecord record;
        while (reader.Next(record)) {
            std::string shown = std::to_string(record.line);
            for (const std::string& field : record.fields) shown += "|" + field;
            records.push_back(shown);
        }
        return records;
    };
    const std::vector<std::string> expected = {"1|a|b\r\nc|d\"e", "5|\rx|", "6|last\r|q", "7|  |",
                                               "8|end"};
    // The whole text at once is the plain case. Pieces of one byte part every CR from its LF and
    // every doubled quote, and the other sizes move the cuts to different places.
    for (size_t piece : {text.size(), size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(read(piece), expected);
    }
}

}  // namespace
}  // namespace kestrum
