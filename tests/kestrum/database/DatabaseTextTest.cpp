// Telling the database settings apart, hiding passwords, and finding a second statement in
// PostgreSQL text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/PgStatementText.h"
#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ConnectionString, BackendByForm) {
    const struct {
        const char* text;
        Backend backend;
    } cases[] = {
        {"/home/u/.local/share/kestrum/kestrum.db", Backend::Sqlite},
        {"kestrum.db", Backend::Sqlite},
        {"data/a=b.db", Backend::Sqlite},
        {"postgresql://u@localhost/k", Backend::Postgres},
        {"POSTGRES://localhost", Backend::Postgres},
        {"host=/tmp dbname=k", Backend::Postgres},
        {"dbname = k", Backend::Postgres},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BackendOf(c.text), c.backend);
    }
}

TEST(ConnectionString, PasswordsAreHidden) {
    // A string with a password is shown as the pairs libpq reads from it; one without, as it
    // is written.
    const struct {
        const char* text;
        const char* redacted;
        const char* password;  // as the server might echo it
    } cases[] = {
        {"postgresql://kestrum:s3cret@db.example/k?sslmode=require",
         "host=db.example dbname=k user=kestrum password=*** sslmode=require", "s3cret"},
        {"postgresql://kestrum:p%40ss@db/k", "host=db dbname=k user=kestrum password=***", "p@ss"},
        {"postgresql://db/k?user=u&password=top", "host=db dbname=k user=u password=***", "top"},
        {"host=db password=s3cret dbname=k", "host=db dbname=k password=***", "s3cret"},
        {"host=db password = 'a b\\'c' application_name='my app' dbname=k",
         "host=db dbname=k password=*** application_name='my app'", "a b'c"},
        {"postgresql://kestrum@db/k", "postgresql://kestrum@db/k", ""},
        {"host=db  dbname=k", "host=db  dbname=k", ""},
        {"/var/lib/kestrum/password=x.db", "/var/lib/kestrum/password=x.db", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RedactConnection(c.text), c.redacted);
        if (*c.password) {
            EXPECT_EQ(ScrubPasswords(std::string("auth failed for ") + c.password + "!", c.text),
                      "auth failed for ***!");
        }
    }
    // The forms a string writes the password in are hidden too.
    EXPECT_EQ(ScrubPasswords("'a b\\'c' and p%40ss", "password='a b\\'c'"), "*** and p%40ss");
    EXPECT_EQ(ScrubPasswords("p%40ss", "postgresql://u:p%40ss@db/k"), "***");
    // A string libpq cannot read is not shown, nor a message libpq may have quoted from it.
    EXPECT_THAT(RedactConnection("host=db password=a b"), Not(HasSubstr("a b")));
    EXPECT_THAT(ScrubPasswords("missing \"=\" after \"b\"", "host=db password=a b"),
                Not(HasSubstr("\"b\"")));
    EXPECT_EQ(ScrubPasswords("invalid option \"hots\"", "hots=db"), "invalid option \"hots\"");
}

TEST(ConnectionString, AFailedConnectionNeverShowsThePassword) {
    Settings settings = DefaultSettings(HostPaths::FromEnvironment());
    test::TempDir dir;
    settings.database =
        "host=" + (dir / "no-server").string() + " port=1 user=u password=Hidden-9x dbname=k";
    auto context = std::make_shared<HostContext>(settings, test::Codes());
    AutomationServer server(context);
    try {
        plat::CreateOleObject("Kestrum.DataCtl");
        ADD_FAILURE() << "connected";
    } catch (const plat::EOleError& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot connect to the PostgreSQL database"));
        EXPECT_THAT(error.what(), HasSubstr("password=***"));
        EXPECT_THAT(error.what(), Not(HasSubstr("Hidden-9x")));
    }
}

TEST(PgStatementText, SecondStatement) {
    const struct {
        const char* sql;
        std::optional<size_t> second;
    } cases[] = {
        {"select 1", std::nullopt},
        {"select 1;", std::nullopt},
        {"select 1 ; ;\n -- done\n /* end */", std::nullopt},
        {"select 'a;b'", std::nullopt},
        {"select 'it''s;'", std::nullopt},
        {"select \"a;\"\"b\" from t", std::nullopt},
        {"select 1 -- ; drop table t", std::nullopt},
        {"select /* ; /* nested ; */ still ; */ 1", std::nullopt},
        {"select $$a;b$$", std::nullopt},
        {"select $f$ $$;$$ $f$", std::nullopt},
        {"select E'\\';' ", std::nullopt},
        {"select 1; select 2", 10},
        {"select 'a\\';drop", 12},  // standard strings: the backslash escapes nothing
        {"select $1;drop", 10},     // a parameter, not a dollar quote
        {"select a$b; drop", 12},   // $ inside an identifier
        {"select 1;/* c */ drop", 17},
        {";; select 1; x", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(SecondStatementOffset(c.sql), c.second);
    }
    EXPECT_TRUE(IsEmptyStatement(" ; -- x\n/* y */"));
    EXPECT_FALSE(IsEmptyStatement("select"));
}

TEST(PgStatementText, ReturnsRowsSurely) {
    const struct {
        const char* sql;
        bool surely;
    } cases[] = {
        {"Select relationcode ,relationname From p_qsgx   order by relationcode ", true},
        {"  -- list\n/* all */ SELECT 1;", true},
        {"((select 1) union (select 2))", true},
        {"values (1), (2)", true},
        {"table p_qsgx", true},
        {"select 'into', \"into\", $$ into $$, E'\\' into' from t -- into", true},
        {"select 1 as intox, x.into_ from t", true},
        {"select * into p_copy from p_qsgx", false},
        {"SELECT a INTO TEMP t FROM p", false},
        {"with c as (select 1) select * from c", false},  // the server tells: WITH may write
        {"with c as (select 1) delete from p_qsgx", false},
        {"insert into t values (1) returning *", false},
        {"delete from p_qsgx", false},
        {"show client_encoding", false},
        {"selectx 1", false},
        {"(", false},
        {"", false},
        {"; select 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ReturnsRowsSurely(c.sql), c.surely);
    }
}

}  // namespace
}  // namespace kestrum
