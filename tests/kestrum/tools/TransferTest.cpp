// kestrum-host export and import: the round trip into an empty database over SQLite and over
// the PostgreSQL test server, what an import adds, changes and leaves, and the files and
// lines it refuses without writing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {

// Runs the host's export, import and check commands as separate processes against temporary
// databases, and compares exit status, messages and stored rows. A shared fixture fills a source
// database, writes CSV files and reads rows back as text. The round-trip tests take their input
// from that source and run once for SQLite and once for PostgreSQL, against a target that starts
// empty. The remaining tests work on SQLite files and cover refused files, rollback and cleanup.
// Many of them read the rows before and after a command to prove that it wrote nothing.
void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kHeader = "relationcode,relationname,spell,fivestrokes\r\n";

// Members are initialized in the order they are declared, so dir_ must stay ahead of source_,
// whose path is built from it. The constructor body then fills source.db with the standard codes,
// 84 rows, on which the counts in the tests rest.
class ToolsFixture {
  protected:
    ToolsFixture() {
        paths_ = {dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
        SetUpDatabase({source_, 5000}, *test::Codes());
    }
    // The arguments are taken by value because the database option is appended to them; a test
    // passes just the command and its own options.
    test::Outcome Tool(const std::string& database, std::vector<std::string> args) {
        args.insert(args.end(), {"--database", database});
        return test::RunTool(paths_, args);
    }
    // Opens the database directly and not through the tool, so a fault in export cannot hide one
    // in import. Each row becomes code|name|spell|fivestrokes, with a NULL written as \N.
    static std::vector<std::string> Rows(const std::string& database) {
        return test::RowTexts(ReadRelations(*OpenDatabase({database, 5000})));
    }
    // Returns the full path, so a call can stand directly in an argument list. Using a name again
    // replaces the earlier file's content.
    std::string File(const std::string& name, std::string_view bytes) const {
        test::WriteFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    test::TempDir dir_;
    HostPaths paths_;
    std::string source_ = (dir_ / "source.db").string();
};

// Adds a target database for the backend under test. The target begins without the seed rows, so
// tests that need them import an export of source_ first.
class RoundTrip : public ToolsFixture, public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            // The file is placed in a subfolder that the fixture does not create, so the first
            // import has to cope with a missing folder too.
            target_ = (dir_ / "target" / "new.db").string();
            return;
        }
        const std::string admin = test::PgAdminConnection();
        // A skip in SetUp keeps the test body from running, so no test goes on with an empty
        // target_.
        if (admin.empty())
            GTEST_SKIP() << "no PostgreSQL test server is running (ctest starts one)";
        pg_ = std::make_unique<test::PgTestDatabase>(admin);
        target_ = pg_->Connection();
    }

    // Held for the whole test because target_ is only a connection string to the database this
    // object stands for.
    std::unique_ptr<test::PgTestDatabase> pg_;
    std::string target_;
};

TEST_P(RoundTrip, ExportThenImportIntoAnEmptyDatabaseGivesTheSameRowsByteForByte) {
    // Values that need quoting in CSV, or that would break a statement built as text.
    const std::vector<std::vector<std::string>> extra = {
        {"100", "甲,\"乙\"", "JY", ""},
        {"101", "x'); DROP TABLE p_qsgx; --", "X", "X"},
        {"102", "O'Brien的女婿", "OBDNX", "OBRVV"},
        {"123456", "一二三四五六七八九十一二三四五六七八九十", "ABCDE", "VWXYZ"},
    };
    {
        auto db = OpenDatabase({source_, 5000});
        for (const auto& row : extra) {
            // The values are bound as parameters, so the quotes and the DROP TABLE text reach the
            // table as plain data.
            db->ExecuteBound("INSERT INTO p_qsgx VALUES ($1, $2, $3, $4)", row);
        }
    }
    const test::Outcome exported = Tool(source_, {"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The export begins with the UTF-8 byte order mark, then the header, then the lowest code. Its
    // lines end in CR LF.
    EXPECT_THAT(exported.out,
                ::testing::StartsWith("\xEF\xBB\xBF" + std::string(kHeader) + "01,本人,BR,SW\r\n"));
    // A field holding a comma or a quote is enclosed in quotes and its inner quotes are doubled,
    // so 甲,"乙" becomes "甲,""乙""". The empty last field leaves nothing after its comma.
    EXPECT_THAT(exported.out, HasSubstr("\r\n100,\"甲,\"\"乙\"\"\",JY,\r\n"));
    const std::string file = File("relations.csv", exported.out);

    test::Outcome run = Tool(target_, {"import", file});
    ASSERT_EQ(run.status, 0) << run.err;
    // The 84 seed rows and the 4 extra ones make 88.
    EXPECT_THAT(run.out, HasSubstr(": 88 added, 0 changed, 0 unchanged, 0 refused.\n"));
    EXPECT_EQ(Rows(target_), Rows(source_));
    const test::Outcome again = Tool(target_, {"export", (dir_ / "again.csv").string()});
    ASSERT_EQ(again.status, 0) << again.err;
    // Compares a file written from the target with the standard output taken from the source, so
    // both ways of exporting must give the same bytes.
    EXPECT_EQ(test::ReadFile(dir_ / "again.csv"), exported.out);

    // The same file once more changes nothing.
    run = Tool(target_, {"import", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(": 0 added, 0 changed, 88 unchanged, 0 refused.\n"));
}

TEST_P(RoundTrip, ImportAddsNewCodesAndRewritesChangedOnesAfterADryRun) {
    ASSERT_EQ(Tool(target_, {"import", File("seed.csv", Tool(source_, {"export"}).out)}).status, 0);
    // Kept from before the dry run: it proves that the dry run wrote nothing, and is later the
    // base of the expected result.
    const std::vector<std::string> before = Rows(target_);
    // Values are trimmed as the window trims them: the blanks around 长女 change nothing.
    const std::string file = File("changes.csv", std::string(kHeader) +
                                                     "22,长子,CZ,TB\n"
                                                     " 32 , 长女 ,ZN,TV \n"
                                                     "01,本人,BR,SW\n"
                                                     "100,长外孙女,ZWSN,TQBV\n");
    test::Outcome run = Tool(target_, {"import", file, "--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Cuts the output at the summary, leaving the list of planned changes. Code 22 names only
    // spell, since its other fields already match; 32 and 01 are unchanged and not listed.
    EXPECT_EQ(run.out.substr(0, run.out.find("Dry run")),
              "  change  22  长子  spell \"ZZ\" -> \"CZ\"\n"
              "  add     100  长外孙女  ZWSN  TQBV\n");
    EXPECT_THAT(run.out, HasSubstr(": 1 to add, 1 to change, 2 unchanged, 0 refused; nothing "
                                   "was written.\n"));
    EXPECT_EQ(Rows(target_), before);

    run = Tool(target_, {"import", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(": 1 added, 1 changed, 2 unchanged, 0 refused.\n"));
    std::vector<std::string> expected = before;
    for (std::string& row : expected) {
        if (row.starts_with("22|")) row = "22|长子|CZ|TB";
    }
    expected.push_back("100|长外孙女|ZWSN|TQBV");
    // Sorts by the code as text, so 100 comes before 22. Whole rows would sort differently: the
    // separator | is greater than any digit, so 100| would come before 10|, although the code 10
    // comes before 100.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('|')) < b.substr(0, b.find('|'));
    });
    EXPECT_EQ(Rows(target_), expected);

    // check reads the same rows on either backend: the rewritten 22 now differs, the new
    // 长外孙女 agrees.
    run = Tool(target_, {"check"});
    // A difference found by check gives status 1. The stored CZ is printed first and the expected
    // ZZ after it; the 85 relations are the 84 seed rows and the added 100.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n22    长子  spell  CZ      ZZ\n"));
    EXPECT_THAT(run.out, HasSubstr("1 of 85 relations differ"));
}

TEST_P(RoundTrip, OneBadLineAmongManyWritesNothingAndIsNamed) {
    std::string csv = kHeader;
    for (int i = 0; i < 3000; ++i) {
        // Line 1777 holds a name of 41 bytes; every other line is sound.
        const std::string name = i + 2 == 1777 ? std::string(41, 'N') : "外孙" + std::to_string(i);
        csv += std::to_string(200000 + i) + "," + name + ",WS,QB\r\n";
    }
    const std::string file = File("many.csv", csv);
    ASSERT_EQ(Tool(target_, {"import", File("seed.csv", Tool(source_, {"export"}).out)}).status, 0);
    const std::vector<std::string> before = Rows(target_);

    const test::Outcome run = Tool(target_, {"import", file});
    // Status 1 means that the file could be read but lines in it were refused. The report then
    // goes to standard output, which must name the single bad line and nothing else.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "line 1777, relationname: 41 bytes in GB2312; a relation name has 1 to 40 (a "
              "Chinese character takes 2)\n" +
                  file + ": 1 of 3000 lines refused; nothing was written.\n");
    EXPECT_EQ(Rows(target_), before);
}

TEST_P(RoundTrip, ATableOfManyPagesIsComparedWholeAndKeepsItsNullCodes) {
    // More rows than the import reads from the table at a time, and than it writes in one
    // statement: the second import finds every one of them stored.
    std::string csv = kHeader;
    // Codes run from 300000 to 324999. All have six digits, so their order as text is also their
    // order as numbers, on which the comparison with '300100' and the row indexes below depend.
    for (int i = 0; i < 25000; ++i)
        csv += std::to_string(300000 + i) + ",外孙" + std::to_string(i) + ",WS,\r\n";
    const std::string file = File("many.csv", csv);
    test::Outcome run = Tool(target_, {"import", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(": 25000 added, 0 changed, 0 unchanged"));
    // A NULL code, as another program leaves it, is what an empty field says.
    OpenDatabase({target_, 5000})
        ->Execute("UPDATE p_qsgx SET fivestrokes = NULL WHERE relationcode < '300100'");
    // The search text begins with the full code, so it can match only the row of 300007. The
    // replacement changes its name and leaves the last field empty.
    const std::string seventh = "300007,外孙7,WS,";
    csv.replace(csv.find(seventh), seventh.size(), "300007,外孙七,WS,");
    run = Tool(target_, {"import", File("changed.csv", csv)});
    ASSERT_EQ(run.status, 0) << run.err;
    // Only 300007 counts as changed. The other 99 rows with a NULL code are among the 24999
    // unchanged ones, because an empty field in the file equals NULL.
    EXPECT_THAT(run.out, HasSubstr(": 0 added, 1 changed, 24999 unchanged, 0 refused.\n"));
    const std::vector<std::string> rows = Rows(target_);
    ASSERT_EQ(rows.size(), 25000u);
    // Rewriting the name must not turn the NULL into an empty string. Row 100 is the first one
    // outside the update and shows the other case, an empty string that stays one.
    EXPECT_EQ(rows[7], "300007|外孙七|WS|\\N");
    EXPECT_EQ(rows[100], "300100|外孙100|WS|");
}

TEST_P(RoundTrip, BoundValuesMustMatchTheStatementsParameters) {
    ASSERT_EQ(Tool(target_, {"import", File("seed.csv", Tool(source_, {"export"}).out)}).status, 0);
    auto db = OpenDatabase({target_, 5000});
    // The parameters stand in the text in reverse order, so this also shows that values go by
    // number: the first value is the code and the second the spell.
    const std::string update = "UPDATE p_qsgx SET spell = $2 WHERE relationcode = $1";
    EXPECT_THROW(db->ExecuteBound(update, std::vector<std::string>{"22"}), DatabaseError);
    EXPECT_THROW(db->ExecuteBound(update, std::vector<std::string>{"22", "Z", "X"}), DatabaseError);
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone, it
    // would end after Z. Such a value must be refused and not cut short.
    EXPECT_THROW(db->ExecuteBound(update, std::vector<std::string>{"22", std::string("Z\0X", 3)}),
                 DatabaseError);
    // A quote and a parameter marker inside a value are stored as they are and take no part in the
    // statement.
    db->ExecuteBound(update, std::vector<std::string>{"22", "'$1"});
    EXPECT_THAT(Rows(target_), ::testing::Contains("22|长子|'$1|TB"));
}

INSTANTIATE_TEST_SUITE_P(Backends, RoundTrip, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             // These names become part of the test names, where GoogleTest accepts
                             // only letters, digits and underscores.
                             return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
                         });

class ImportFiles : public ToolsFixture, public ::testing::Test {};

// Each case is imported into the filled source database. Status 2 means that the file as a whole
// cannot be used, with the message on standard error; status 1 means that single lines are
// refused, with the report on standard output. In both cases the rows must stay as they were.
TEST_F(ImportFiles, BadFilesGetClearErrorsAndWriteNothing) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        const char* message;
    };
    // A std::string, so that the cases can append literals with +; two character pointers could
    // not be added.
    const std::string h = kHeader;
    const Case cases[] = {
        {"empty file", "", 2, "the file is empty: it must begin with the header line"},
        {"only blank lines", "\r\n\n", 2, "the file is empty"},
        {"neither UTF-8 nor GB18030", h + "100,\xB3\xA4,ZN,TV\r\n101,\xFF,X,X\r\n", 2,
         "the file is neither UTF-8 text (line 2 is not) nor GB18030 text (line 3 is not); "
         "--encoding names its encoding"},
        {"wrong header", "code,name,spell,wubi\r\n100,x,X,X\r\n", 2,
         "line 1 is not a header line of the relation table: its column \"code\" is none of "
         "relationcode, relationname, spell, fivestrokes (or the window's captions 亲属编码, "
         "亲属名称, 拼音码, 五笔码); the line reads \"code,name,spell,wubi\""},
        {"data where the header belongs", "100,x,X,X\r\n", 2,
         "line 1 is not a header line of the relation table: its column \"100\""},
        {"header lacking a column", "relationcode,relationname,spell\r\n", 2,
         "line 1: the header line has no column fivestrokes (五笔码); it names the columns "
         "relationcode, relationname, spell and fivestrokes, in any order"},
        {"a column named twice", "relationcode,relationname,spell,亲属名称\r\n", 2,
         "line 1: the header names the column relationname twice (columns 2 and 4)"},
        {"quote left open", h + "100,\"x,X,X\r\n101,y,Y,Y\r\n", 2,
         "line 2: a quoted field is not closed"},
        {"text after a quote", h + "100,\"x\"y,X,X\r\n", 2,
         "line 2: text follows the closing quote"},
        {"missing column", h + "100,x,X,X\r\n101,y,Y\r\n", 1,
         "line 3, fivestrokes: missing: 3 fields where the header names 4"},
        {"extra column", h + "100,x,X,X,extra\r\n", 1, "line 2: 5 fields where the header names 4"},
        {"duplicate code", h + "100,x,X,X\r\n101,y,Y,Y\r\n 100 ,z,Z,Z\r\n", 1,
         "line 4, relationcode: the code 100 is on line 2 already"},
        {"a folder", "", 2, "it is a folder"},
        {"no such file", "", 2, "cannot read"},
    };
    const std::vector<std::string> before = Rows(source_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Telling GB18030 apart needs its converter, which Wine 8 lacks (Windows' code page
        // 54936): that row is left to the systems that have one.
        if (!test::Gb18030Available() &&
            std::string_view(c.message).find("GB18030") != std::string_view::npos)
            continue;
        std::string file = File("bad.csv", c.bytes);
        // The last two cases need a path and not content, so the file just written is ignored. The
        // names are compared as string_view because == on two character pointers would compare
        // addresses.
        if (std::string_view(c.what) == "a folder") file = dir_.Path().string();
        if (std::string_view(c.what) == "no such file") file = (dir_ / "none.csv").string();
        const test::Outcome run = Tool(source_, {"import", file});
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.status == 1 ? run.out : run.err, HasSubstr(c.message));
        EXPECT_EQ(Rows(source_), before);
    }
}

TEST_F(ImportFiles, AByteOrderMarkAndLinesEndingInLineFeedsAreRead) {
    const test::Outcome run =
        Tool(source_, {"import", File("excel.csv",
                                      "\xEF\xBB\xBFrelationcode,relationname,spell,"
                                      "fivestrokes\n100,\"两\r\n行\",L,G\n")});
    // The line break inside the quoted name is read as part of the value, which the window's
    // rules then refuse.
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("line 2, relationname: holds the control character U+000D"));
    const test::Outcome fine =
        Tool(source_, {"import", File("unix.csv",
                                      "\xEF\xBB\xBFrelationcode,relationname,spell,"
                                      "fivestrokes\n100,\"长孙,次孙\",ZS,TB\n")});
    EXPECT_EQ(fine.status, 0) << fine.err;
    // The comma inside the quotes belongs to the name and does not start a new field, and lines
    // ending in a bare LF are accepted.
    EXPECT_THAT(Rows(source_), ::testing::Contains("100|长孙,次孙|ZS|TB"));
}

TEST_F(ImportFiles, AFailingWriteRollsTheWholeImportBack) {
    // The trigger makes the database itself fail at code 105, after the file has passed the
    // import's own checks. RAISE(ABORT) undoes only the statement that failed, so taking back
    // earlier writes is left to the import's transaction.
    OpenDatabase({source_, 5000})
        ->Execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON p_qsgx WHEN NEW.relationcode = '105' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the trigger'); END");
    std::string csv = kHeader;
    // A change to an existing row goes with the ten new ones, so the comparison at the end covers
    // updates as well as inserts.
    csv += "22,长子,CZ,TB\r\n";
    for (int code = 100; code < 110; ++code) csv += std::to_string(code) + ",子,Z,B\r\n";
    const std::vector<std::string> before = Rows(source_);
    const test::Outcome run = Tool(source_, {"import", File("f.csv", csv)});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("kestrum-host: import: refused by the trigger"));
    // The success summary must not appear for an import that was rolled back.
    EXPECT_THAT(run.out, Not(HasSubstr("Imported")));
    EXPECT_EQ(Rows(source_), before);
}

TEST_F(ImportFiles, ADryRunCreatesNoDatabaseAndAFailedImportLeavesNone) {
    const std::string file = File("seed.csv", Tool(source_, {"export"}).out);
    const std::string fresh = (dir_ / "fresh.db").string();
    test::Outcome run = Tool(fresh, {"import", file, "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A database that does not exist counts as empty, so all 84 exported rows are to be added, and
    // still no file may appear.
    EXPECT_THAT(run.out, HasSubstr("is not there yet; 84 to add; nothing was written.\n"));
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // A folder where the database's write-ahead log would go: the new file cannot be set
    // up, and what was created for it goes again.
    std::filesystem::create_directories(fresh + "-wal");
    run = Tool(fresh, {"import", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(ImportFiles, ExportRefusesToWriteOverTheDatabase) {
    const test::Outcome run = Tool(source_, {"export", source_});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("is the database itself"));
    // Counts the rows as well, because an export that emptied its output file before the check
    // would have destroyed the database.
    EXPECT_EQ(Rows(source_).size(), 84u);
}

}  // namespace
}  // namespace kestrum
