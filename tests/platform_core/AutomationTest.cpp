// Automation variants and late-bound calls: the conversions callers rely on, the errors of a
// call that cannot be made, a member's own failure, by-reference arguments and the lifetime
// of objects held in variants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"
#include "platform/automation/Variant.h"

using namespace plat;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

template <class E, class F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "the expected exception was not raised";
    return {};
}

// ---- Conversions ---------------------------------------------------------------------------

TEST(VariantConversion, TextIntegerAndBooleanOfEachKind) {
    struct {
        const char* name;
        Variant value;
        const char* text;  // UTF-8
        int32_t integer;
    } const cases[] = {
        // clang-format off
        {"empty",          Variant(),                          "",       0},
        {"integer",        Variant(-42),                       "-42",    -42},
        {"true",           Variant(true),                      "True",   -1},
        {"false",          Variant(false),                     "False",  0},
        {"numeric text",   Variant::FromUtf8(" 17 "),          " 17 ",   17},
        {"signed text",    Variant::FromUtf8("-8"),            "-8",     -8},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.AsUtf8(), c.text);
        EXPECT_EQ(c.value.AsInteger(), c.integer);
    }
    EXPECT_EQ(Variant::FromUtf8("亲属").AsAnsiString(), "\xC7\xD7\xCA\xF4");
    EXPECT_EQ(Variant::FromAnsi("\xC7\xD7").AsWide(), u"亲");
    EXPECT_EQ(Variant(7).AsAnsiString(), "7");
    EXPECT_TRUE(Variant(3).AsBoolean());
    EXPECT_FALSE(Variant().AsBoolean());
    // A by-reference variant converts as its target.
    Variant target = Variant::FromUtf8("5");
    EXPECT_EQ(Variant::Ref(target).AsInteger(), 5);
}

// Text made from GB2312 bytes is held as those bytes; it must behave as the same text made
// from UTF-16 in every conversion and comparison.
TEST(VariantConversion, GbTextAndWideTextAreTheSameText) {
    const Variant ansi = Variant::FromAnsi("\xC7\xD7\xCA\xF4 12");  // "亲属 12"
    const Variant wide = Variant::FromUtf8("亲属 12");
    EXPECT_EQ(ansi.Type(), VarType::String);
    EXPECT_TRUE(ansi == wide);
    EXPECT_TRUE(wide == ansi);
    EXPECT_FALSE(ansi == Variant::FromUtf8("亲属 13"));
    EXPECT_FALSE(ansi == Variant::FromAnsi("\xC7\xD7\xCA\xF4 13"));
    EXPECT_EQ(ansi.AsWide(), wide.AsWide());
    EXPECT_EQ(ansi.AsUtf8(), "亲属 12");
    EXPECT_EQ(ansi.Describe(), "String '亲属 12'");
    // A taken-over string is the same text.
    EXPECT_TRUE(Variant::FromAnsi(std::string("\xC7\xD7")) == Variant::FromUtf8("亲"));
    EXPECT_EQ(Variant::FromAnsi(" 17 ").AsInteger(), 17);
    EXPECT_THROW(ansi.AsInteger(), EConvertError);
    // Bytes that are not GB2312 are refused when the variant is made, naming them.
    EXPECT_THAT(ErrorOf<EConvertError>([] { Variant::FromAnsi("a\xC7'"); }),
                HasSubstr("0xC7 0x27"));
    EXPECT_THROW(Variant::FromAnsi(std::string("\xA2\xA1")), EConvertError);  // unassigned
}

TEST(VariantConversion, FailuresNameTheValue) {
    struct {
        const char* name;
        Variant value;
        const char* into;  // the conversion that fails
        const char* named;
    } const cases[] = {
        // clang-format off
        {"null as text",        Variant::Null(),               "text",    "(Null)"},
        {"null as integer",     Variant::Null(),               "integer", "(Null)"},
        {"null as boolean",     Variant::Null(),               "boolean", "(Null)"},
        {"word as integer",     Variant::FromUtf8("abc"),      "integer", "'abc'"},
        {"empty text as integer", Variant::FromUtf8(""),       "integer", "''"},
        {"chinese as integer",  Variant::FromUtf8("十二"),     "integer", "'十二'"},
        {"decimal as integer",  Variant::FromUtf8("1.5"),      "integer", "'1.5'"},
        {"too large",           Variant::FromUtf8("2147483648"), "integer", "'2147483648'"},
        {"text as boolean",     Variant::FromUtf8("True"),     "boolean", "'True'"},
        {"bytes as text",       Variant(ByteArray{1, 2}),      "text",    "2 bytes"},
        {"text as bytes",       Variant::FromUtf8("x"),        "bytes",   "'x'"},
        {"integer as object",   Variant(3),                    "object",  "Integer 3"},
        {"no object",           Variant(DispatchPtr()),        "object",  "Dispatch"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string into = c.into;
        const std::string message = ErrorOf<EConvertError>([&] {
            if (into == "text") c.value.AsUtf8();
            if (into == "integer") c.value.AsInteger();
            if (into == "boolean") c.value.AsBoolean();
            if (into == "bytes") c.value.AsByteArray();
            if (into == "object") c.value.AsDispatch();
        });
        EXPECT_THAT(message, HasSubstr(c.named));
    }
    // Text that GB2312 cannot hold fails on the way into the module's code page.
    EXPECT_THAT(ErrorOf<EConvertError>([] { Variant::FromUtf8("€").AsAnsiString(); }),
                HasSubstr("U+20AC"));
    EXPECT_THROW(Variant::FromAnsi("\xC7'"), EConvertError);
}

// ---- Late-bound calls ------------------------------------------------------------------------

// A small automation object: Echo returns its argument, Fail raises, Swap writes through its
// by-reference argument, Item is an indexed property. It counts its living instances.
class Probe : public DispatchObject {
  public:
    static inline int living = 0;

    Probe() : DispatchObject("Test.Probe") {
        ++living;
        Define("Echo", InvokeKind::Method, 1, [](std::span<Variant> a) { return a[0].Deref(); });
        Define("Fail", InvokeKind::Method, 0,
               [](std::span<Variant>) -> Variant { throw std::runtime_error("the disk is full"); });
        Define("Swap", InvokeKind::Method, 1, [](std::span<Variant> a) {
            Variant old = a[0].Deref();
            a[0].Deref() = Variant::FromUtf8("written back");
            return old;
        });
        Define("Item", InvokeKind::PropertyGet, 1,
               [](std::span<Variant> a) { return Variant(a[0].AsInteger() * 2); });
    }
    ~Probe() override { --living; }
};

class LateBoundCall : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterOleClass("Test.Probe", [] { return DispatchPtr(new Probe); });
    }
    void TearDown() override {
        UnregisterOleClass("Test.Probe");
        EXPECT_EQ(Probe::living, 0);
    }
};

TEST_F(LateBoundCall, MembersAreFoundByNameInAnyCase) {
    Variant probe = CreateOleObject("test.PROBE");
    EXPECT_EQ(OleCall(probe, "echo", {Variant(5)}).AsInteger(), 5);
    EXPECT_EQ(OleCall(probe, "ECHO", {Variant::FromUtf8("亲")}).AsUtf8(), "亲");
    EXPECT_EQ(OleGet(probe, "Item", {Variant(21)}).AsInteger(), 42);
}

TEST_F(LateBoundCall, CallsThatCannotBeMadeRaiseEOleErrorSayingWhy) {
    Variant probe = CreateOleObject("Test.Probe");
    struct {
        const char* name;
        std::function<void()> call;
        std::vector<const char*> said;
    } const cases[] = {
        // clang-format off
        {"unknown method",      [&] { OleCall(probe, "Frobnicate"); },              {"Test.Probe", "Frobnicate"}},
        {"method as property",  [&] { OleGet(probe, "Echo", {Variant(1)}); },       {"Echo"}},
        {"property as method",  [&] { OleCall(probe, "Item", {Variant(1)}); },      {"Item"}},
        {"too few arguments",   [&] { OleCall(probe, "Echo"); },                    {"Echo", "1", "0"}},
        {"too many arguments",  [&] { OleCall(probe, "Echo", {Variant(1), Variant(2)}); }, {"Echo", "1", "2"}},
        {"empty variant",       [] { OleCall(Variant(), "Echo", {Variant(1)}); },   {"Echo", "(Empty)"}},
        {"integer",             [] { OleCall(Variant(7), "Echo"); },                {"Echo", "Integer 7"}},
        {"nil object",          [] { OleCall(Variant(DispatchPtr()), "Echo"); },    {"Echo", "nil"}},
        {"unregistered ProgID", [] { CreateOleObject("Kestrum.Nothing"); },         {"Kestrum.Nothing"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const EOleException& e) {
            ADD_FAILURE() << "a call that was never made came back as the server's failure: "
                          << e.what();
        } catch (const EOleError& e) {
            for (const char* part : c.said) EXPECT_THAT(e.what(), HasSubstr(part));
        }
    }
}

TEST_F(LateBoundCall, MembersOwnFailureArrivesAsEOleExceptionWithItsMessage) {
    Variant probe = CreateOleObject("Test.Probe");
    try {
        OleCall(probe, "fail");
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_STREQ(e.what(), "the disk is full");
        EXPECT_EQ(e.Member(), "Fail");
    }
    // A conversion failing inside a member is the member's failure too.
    EXPECT_THAT(ErrorOf<EOleException>([&] { OleGet(probe, "Item", {Variant::FromUtf8("x")}); }),
                HasSubstr("'x'"));
}

TEST_F(LateBoundCall, ByReferenceArgumentIsWrittenBackAndByValueIsNot) {
    Variant probe = CreateOleObject("Test.Probe");
    Variant sql = Variant::FromUtf8("select 1");
    EXPECT_EQ(OleCall(probe, "Swap", {Variant::Ref(sql)}).AsUtf8(), "select 1");
    EXPECT_EQ(sql.AsUtf8(), "written back");

    Variant kept = Variant::FromUtf8("select 2");
    OleCall(probe, "Swap", {kept});
    EXPECT_EQ(kept.AsUtf8(), "select 2");
}

TEST_F(LateBoundCall, ObjectLivesUntilTheLastVariantGoes) {
    Variant first = CreateOleObject("Test.Probe");
    ASSERT_EQ(Probe::living, 1);
    Variant copy = first;
    std::vector<Variant> many(3, first);
    Variant moved = std::move(copy);
    first = Variant();
    many.clear();
    EXPECT_EQ(Probe::living, 1);
    // A reference to a variant holds no reference to the object.
    {
        Variant ref = Variant::Ref(moved);
        moved = Variant(1);
        EXPECT_EQ(Probe::living, 0);
    }

    // The object stays alive for the length of a call that drops the caller's last
    // reference through a by-reference argument.
    Variant self = CreateOleObject("Test.Probe");
    EXPECT_EQ(OleCall(self, "Swap", {Variant::Ref(self)}).AsDispatch()->ClassName(), "Test.Probe");
    EXPECT_EQ(self.AsUtf8(), "written back");
    EXPECT_EQ(Probe::living, 0);

    // Two objects of one class are distinct.
    Variant a = CreateOleObject("Test.Probe");
    Variant b = CreateOleObject("Test.Probe");
    EXPECT_EQ(Probe::living, 2);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == Variant(a));
}

}  // namespace
