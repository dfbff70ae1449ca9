// The screen's JSON text against the document's own dump, which the page and the tests read
// the same way: every escape, broken UTF-8, and the separators of nested containers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kestrum/screen/protocol/JsonWriter.h"

namespace kestrum::screen {
namespace {

using nlohmann::json;

std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonWriterTest, StringsAreEscapedAsTheDocumentsDumpEscapesThem) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, because one case ends in a NUL byte that a C
        // string would lose.
        std::string text;
    };
    const Case cases[] = {
        {"plain", "Tlst_Relation"},
        {"empty", ""},
        {"GB2312 text as UTF-8", "亲属关系设置"},
        {"four-byte character", "a😀b"},
        {"quote and backslash", "a\"b\\c"},
        {"named escapes", "\b\f\n\r\t"},
        {"other control characters", std::string("\x01\x1f\x0b", 3) + std::string(1, '\0')},
        {"delete stays as it is", "\x7f"},
        {"a stray continuation byte", "a\x80z"},
        {"a lead byte without its continuation", "\xe4\xb8z"},
        {"a truncated end", "abc\xe4\xb8"},
        {"an overlong form", "\xc0\xaf"},
        {"a surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"the highest code point", "\xf4\x8f\xbf\xbf"},
        {"a broken byte beside an escape", "\"\xff\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonWriter out;
        out.String(c.text);
        EXPECT_EQ(out.Text(), Dump(json(c.text)));
    }
}

TEST(JsonWriterTest, NestedContainersAreSeparatedAsTheDumpSeparatesThem) {
    // The document's objects keep their keys sorted, so the writer calls below must name theirs in
    // alphabetical order for the texts to match.
    const json document = {
        {"a", json::array()},
        {"b", {{"c", nullptr}, {"d", true}, {"e", false}}},
        {"f", {1, -2, 9007199254740993LL, json::object(), {{"g", json::array({json::array()})}}}},
        {"h", {{"groups", {{{"title", "基础设置"}}}}, {"i", "\n"}}},
    };
    JsonWriter out;
    out.BeginObject();
    out.Key("a");
    out.BeginArray();
    out.EndArray();
    out.Key("b");
    out.BeginObject();
    out.Key("c");
    out.Null();
    out.Member("d", true);
    out.Member("e", false);
    out.EndObject();
    out.Key("f");
    out.BeginArray();
    out.Int(1);
    out.Int(-2);
    // This is 2^53 + 1, which a double cannot hold: a detour through one would print
    // 9007199254740992.
    out.Int(9007199254740993LL);
    // An empty object between a number and a filled object: the array must come out as
    // [1,-2,9007199254740993,{},{"g":[[]]}], with a comma after {} but none inside it.
    out.BeginObject();
    out.EndObject();
    out.BeginObject();
    out.Key("g");
    out.BeginArray();
    out.BeginArray();
    out.EndArray();
    out.EndArray();
    out.EndObject();
    out.EndArray();
    out.Key("h");
    out.BeginObject();
    out.Key("groups");
    out.BeginArray();
    out.BeginObject();
    out.Member("title", "基础设置");
    out.EndObject();
    out.EndArray();
    // A member after a closed array, so the comma must come from the state of the outer object,
    // not of the containers just ended.
    out.Member("i", "\n");
    out.EndObject();
    out.EndObject();
    EXPECT_EQ(out.Text(), Dump(document));
}

}  // namespace
}  // namespace kestrum::screen
