// kestrum-host check on a seeded database and on one with planted differences, as a table
// and as JSON, with its exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/CommandLine.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;

// Runs the kestrum-host check command on a freshly seeded database and pins its exact output, as a
// table and as JSON, with its exit statuses: 0 when the codes agree, 1 when some differ, 2 when
// the check cannot be made. The fixture seeds a SQLite file of its own for each test; a test then
// changes rows through SQL and runs the tool on the same file. The PostgreSQL test and the help
// test stand outside the fixture and build their own paths.
class CheckTest : public ::testing::Test {
  protected:
    CheckTest() {
        paths_ = {dir_ / "config", dir_ / "data", PELMORA_BINARY_DIR "/bin"};
        SetUpDatabase({db_, 5000}, *test::Codes());
    }
    // The command word has to come first, so it goes in front of the caller's options:
    // {"--format", "json"} becomes check --database <db_> --format json.
    test::Outcome Check(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"check", "--database", db_});
        return test::RunTool(paths_, args);
    }
    // Writes straight to the table. An empty optional stores NULL, which is not the same as an
    // empty string: the check reports the two with different reasons. The column name is joined
    // into the SQL because a parameter can stand only for a value, so pass nothing but a literal
    // column name.
    void Plant(const std::string& code, const char* column, std::optional<std::string> value) {
        auto db = OpenDatabase({db_, 5000});
        // The bound parameters are plain strings and cannot carry a NULL, so NULL is written into
        // the statement itself.
        if (!value) {
            db->ExecuteBound(
                std::string("UPDATE p_qsgx SET ") + column + " = NULL WHERE relationcode = $1",
                std::vector<std::string>{code});
            return;
        }
        db->ExecuteBound(
            std::string("UPDATE p_qsgx SET ") + column + " = $2 WHERE relationcode = $1",
            std::vector<std::string>{code, *value});
    }

    // Has to stay declared before db_, whose initializer builds its path from this folder.
    test::TempDir dir_;
    HostPaths paths_;
    std::string db_ = (dir_ / "kestrum.db").string();
};

TEST_F(CheckTest, TheSeededDatabaseAgreesEverywhere) {
    test::Outcome run = Check();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "All 84 relations have the codes proposed for their names.\n");

    run = Check({"--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Parsing throws if anything but the JSON document is on standard output.
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["relations"], 84);
    EXPECT_EQ(json["differing"], 0);
    EXPECT_TRUE(json["differences"].empty());
}

// Seven differences in six relations: 99 differs in both codes, so it takes two rows but counts
// once in the total.
TEST_F(CheckTest, PlantedDifferencesAreListedWithTheirPlainReasons) {
    Plant("01", "spell", "本");          // text that is not a code
    Plant("02", "spell", std::nullopt);  // NULL
    Plant("22", "spell", "zz");          // lower-case letters
    Plant("23", "spell", "XZ");          // another reading: no plain reason
    Plant("32", "fivestrokes", "");      // empty wubi code
    Plant("99", "spell", " FQS");        // blanks around
    Plant("99", "fivestrokes", "DUX");   // a second difference of the same relation

    test::Outcome run = Check();
    EXPECT_EQ(run.status, 1) << run.err;
    // The whole table is compared, blanks included. A Chinese character counts as two columns, so
    // 本人 is followed by four blanks and 非亲属 by two. Quotes make the leading blank of " FQS"
    // visible, and the row of 23, which has no reason, ends right after its proposed code.
    EXPECT_EQ(run.out,
              "code  name    field        stored   proposed  reason\n"
              "01    本人    spell        本       BR        text that is not a code\n"
              "02    户主    spell        (null)   HZ        no code stored (NULL)\n"
              "22    长子    spell        zz       ZZ        lower-case letters\n"
              "23    次子    spell        XZ       CZ\n"
              "32    长女    fivestrokes  (empty)  TV        empty wubi code\n"
              "99    非亲属  spell        \" FQS\"   FQS       blanks around the code\n"
              "99    非亲属  fivestrokes  DUX      DUN\n"
              "6 of 84 relations differ from the codes proposed for their names.\n");

    run = Check({"--format", "json"});
    EXPECT_EQ(run.status, 1) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["relations"], 84);
    EXPECT_EQ(json["differing"], 6);
    // An assertion rather than an expectation, because the indexes up to 6 used below need all
    // seven entries.
    ASSERT_EQ(json["differences"].size(), 7u);
    const nlohmann::json null = {{"code", "02"},     {"name", "户主"},
                                 {"field", "spell"}, {"stored", nullptr},
                                 {"proposed", "HZ"}, {"reason", "no code stored (NULL)"}};
    EXPECT_EQ(json["differences"][1], null);
    // Entry 3 is relation 23, whose XZ is well-formed: the reason is a JSON null.
    EXPECT_EQ(json["differences"][3]["reason"], nullptr);
    EXPECT_EQ(json["differences"][6]["field"], "fivestrokes");
}

// A char(5) column returns FQS as "FQS" and two blanks. That padding must not count as a
// difference, while a blank in front of the code must.
TEST(CheckOverPostgres, APaddedFixedWidthTableAgreesAndARealBlankStillDiffers) {
    const std::string admin = test::PgAdminConnection();
    if (admin.empty()) GTEST_SKIP() << "no PostgreSQL test server is running (ctest starts one)";
    test::PgTestDatabase pg(admin);
    test::TempDir dir;
    const HostPaths paths{dir / "config", dir / "data", PELMORA_BINARY_DIR "/bin"};
    SetUpDatabase({pg.Connection(), 5000}, *test::Codes());
    auto db = OpenDatabase({pg.Connection(), 5000});
    // As older schemas declare the table: every value comes back padded to its width.
    db->Execute(
        "ALTER TABLE p_qsgx ALTER COLUMN relationcode TYPE char(6), "
        "ALTER COLUMN relationname TYPE char(40), ALTER COLUMN spell TYPE char(5), "
        "ALTER COLUMN fivestrokes TYPE char(5)");

    test::Outcome run = test::RunTool(paths, {"check", "--database", pg.Connection()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "All 84 relations have the codes proposed for their names.\n");

    // The column pads this value to five characters, yet the report shows it as " FQS", without
    // the blank at its end.
    db->Execute("UPDATE p_qsgx SET spell = ' FQS' WHERE relationcode = '99'");
    run = test::RunTool(paths, {"check", "--database", pg.Connection()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "code  name    field  stored  proposed  reason\n"
              "99    非亲属  spell  \" FQS\"  FQS       blanks around the code\n"
              "1 of 84 relations differ from the codes proposed for their names.\n");
}

TEST_F(CheckTest, ErrorsExitWithTwo) {
    test::Outcome run = test::RunTool(paths_, {"check", "--database", (dir_ / "none.db").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("kestrum-host: check: cannot open the SQLite database"));
    // SQLite can create a missing file on opening it; a check of a mistyped path must not leave an
    // empty database there.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.db"));

    OpenDatabase({db_, 5000})->Execute("DROP TABLE p_qsgx");
    run = Check();
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("has no table p_qsgx (kestrum-host initdb creates it)"));

    // The table is gone by now, which also gives status 2, so the text of the error is what shows
    // that the option was refused.
    run = Check({"--format", "xml"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("--format"));
}

// Calls the parser directly, with no process or database. Help leaves no invocation to run, and
// its exit code is 0.
TEST(ToolHelp, EveryToolHasItsHelp) {
    test::TempDir dir;
    const HostPaths paths{dir / "config", dir / "data", PELMORA_BINARY_DIR "/bin"};
    const std::pair<const char*, const char*> cases[] = {
        {"check", "Usage: kestrum-host check [OPTIONS]"},
        {"export", "Usage: kestrum-host export [OPTIONS] [file]"},
        {"import", "Usage: kestrum-host import [OPTIONS] file"},
        {"backup", "Usage: kestrum-host backup [OPTIONS] file"},
        {"history", "Usage: kestrum-host history [OPTIONS] [code]"},
        {"undo-import", "Usage: kestrum-host undo-import [OPTIONS] [id]"},
    };
    for (const auto& [command, usage] : cases) {
        SCOPED_TRACE(command);
        std::vector<const char*> argv = {"kestrum-host", command, "--help"};
        std::ostringstream out, err;
        const ParseResult parsed = ParseCommandLine(3, argv.data(), paths, out, err);
        EXPECT_FALSE(parsed.invocation);
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_THAT(out.str(), HasSubstr(usage));
        EXPECT_THAT(out.str(), HasSubstr("Exit status: 0"));
    }
}

}  // namespace
}  // namespace kestrum
