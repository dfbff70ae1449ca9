// A loaded packet's rows: every kind of value reads back as written, wherever it is kept (in
// the packet or converted), and the rows stay whole for whoever keeps them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/DataSetRows.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/text/CodePage.h"

using namespace plat;
using Kind = DataSetRows::Kind;

namespace {

struct Value {
    const char* name;
    enum { Null, Text, Integer } tag;
    std::string utf8;  // a text's, as written
    int64_t integer;
    Kind kind;
    std::string read;  // what the rows give: GB2312, or UTF-8 for text GB2312 cannot hold
};

std::vector<Value> Values() {
    const std::string longAscii(5000, 'q');
    std::string longChinese, longerChinese;
    for (int i = 0; i < 2000; ++i) longChinese += "亲属";
    for (int i = 0; i < 10; ++i) longerChinese += longChinese;  // its length takes three bytes
    return {
        // clang-format off
        {"null",              Value::Null,    "",            0,          Kind::Null,          ""},
        {"empty text",        Value::Text,    "",            0,          Kind::Text,          ""},
        {"ASCII",             Value::Text,    " 01 ",        0,          Kind::Text,          " 01 "},
        {"Chinese",           Value::Text,    "父亲",        0,          Kind::Text,          "\xB8\xB8\xC7\xD7"},
        {"ASCII and Chinese", Value::Text,    "a父b",        0,          Kind::Text,          "a\xB8\xB8" "b"},
        {"long ASCII",        Value::Text,    longAscii,     0,          Kind::Text,          longAscii},
        {"long Chinese",      Value::Text,    longChinese,   0,          Kind::Text,          Utf8ToAnsi(longChinese)},
        {"longer Chinese",    Value::Text,    longerChinese, 0,          Kind::Text,          Utf8ToAnsi(longerChinese)},
        {"outside GB2312",    Value::Text,    "表\xED\x95\x9C", 0,       Kind::Unconvertible, "表\xED\x95\x9C"},
        {"zero",              Value::Integer, "",            0,          Kind::Text,          "0"},
        {"negative",          Value::Integer, "",            -7,         Kind::Text,          "-7"},
        {"past 32 bits",      Value::Integer, "",            9000000000, Kind::Text,          "9000000000"},
        {"smallest",          Value::Integer, "",            INT64_MIN,  Kind::Text,          "-9223372036854775808"},
        {"largest",           Value::Integer, "",            INT64_MAX,  Kind::Text,          "9223372036854775807"},
        // clang-format on
    };
}

void Write(DataPacketWriter& writer, const Value& value) {
    switch (value.tag) {
        case Value::Null:
            writer.AddNull();
            break;
        case Value::Text:
            writer.AddText(value.utf8);
            break;
        case Value::Integer:
            writer.AddInteger(value.integer);
            break;
    }
}

// Each row holds every value once, each row in another order, so that each kind of value
// meets every other before and after it.
TEST(DataSetRows, EveryKindOfValueReadsBackAsWritten) {
    const std::vector<Value> values = Values();
    const size_t n = values.size();
    std::vector<FieldDef> fields;
    for (size_t f = 0; f < n; ++f) fields.push_back({"f" + std::to_string(f), FieldType::Text});
    DataPacketWriter writer(fields);
    const size_t rows = 3 * n;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t f = 0; f < n; ++f) Write(writer, values[(r + f) % n]);
    }
    auto packet = std::make_shared<const ByteArray>(writer.FinishBytes());
    const DataSetRows loaded(packet);
    packet.reset();  // the rows keep what they need

    ASSERT_EQ(loaded.RowCount(), rows);
    ASSERT_EQ(loaded.FieldCount(), n);
    EXPECT_EQ(loaded.Fields()[2].name, "f2");
    EXPECT_TRUE(loaded.HasUnconvertible());
    // Read from the last row up, then every view given again, after all the others were made:
    // a text converted when first read stays where it was put.
    std::vector<std::string_view> read(rows * n);
    for (size_t r = rows; r-- > 0;) {
        for (size_t f = 0; f < n; ++f) {
            const Value& want = values[(r + f) % n];
            SCOPED_TRACE(std::string(want.name) + " at row " + std::to_string(r) + ", field " +
                         std::to_string(f));
            ASSERT_EQ(loaded.KindOf(r * n + f), want.kind);
            read[r * n + f] = loaded.Bytes(r * n + f);
            ASSERT_EQ(read[r * n + f], want.read);
        }
        EXPECT_TRUE(loaded.RowHasUnconvertible(r));
    }
    for (size_t v = 0; v < rows * n; ++v) {
        SCOPED_TRACE(v);
        ASSERT_EQ(read[v], values[(v / n + v % n) % n].read);
        ASSERT_EQ(loaded.Bytes(v).data(), read[v].data());
    }
    // A search over a field sees each row's value as At gives it, and stops at the first row
    // accepted.
    for (size_t f = 0; f < n; ++f) {
        SCOPED_TRACE(f);
        std::vector<std::string_view> seen;
        const size_t found = loaded.FindRow(1, rows - 1, f, [&](const DataSetRows::Value& value) {
            seen.push_back(value.bytes);
            return value.kind == Kind::Unconvertible;
        });
        ASSERT_LT(found, rows - 1);
        ASSERT_EQ(seen.size(), found + 1);
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], read[(1 + i) * n + f]);
        EXPECT_EQ(loaded.KindOf((1 + found) * n + f), Kind::Unconvertible);
        EXPECT_EQ(loaded.FindRow(0, rows, f, [](const DataSetRows::Value&) { return false; }),
                  rows);
    }
}

TEST(DataSetRows, OnlyARowWithTextGb2312CannotHoldSaysSo) {
    DataPacketWriter writer({{"code", FieldType::Text}, {"name", FieldType::Text}});
    const char* names[] = {"父亲", "\xF0\x9D\x84\x9E", "母亲", "x", "€"};
    for (const char* name : names) {
        writer.AddText("01");
        writer.AddText(name);
    }
    const DataSetRows loaded(std::make_shared<const ByteArray>(writer.FinishBytes()));
    const bool expected[] = {false, true, false, false, true};
    for (size_t r = 0; r < std::size(names); ++r) {
        SCOPED_TRACE(names[r]);
        EXPECT_EQ(loaded.RowHasUnconvertible(r), expected[r]);
        EXPECT_EQ(loaded.KindOf(r * 2), Kind::Text);
    }

    DataPacketWriter plain({{"code", FieldType::Text}});
    plain.AddText("父亲");
    const DataSetRows convertible(std::make_shared<const ByteArray>(plain.FinishBytes()));
    EXPECT_FALSE(convertible.HasUnconvertible());
    EXPECT_FALSE(convertible.RowHasUnconvertible(0));
}

// A dataset's rows are shared, never changed: what a holder keeps stays as it was loaded while
// the dataset loads other rows and closes.
TEST(DataSetRows, RowsKeptFromADatasetOutliveItsNextLoadAndItsClose) {
    const auto packet = [](const char* code, const char* name) {
        DataPacketWriter writer({{"code", FieldType::Text}, {"name", FieldType::Text}});
        writer.AddText(code);
        writer.AddText(name);
        return writer.Finish();
    };
    TClientDataSet ds(nullptr);
    EXPECT_EQ(ds.Rows(), nullptr);
    ds.SetData(packet("01", "父亲"));
    const std::shared_ptr<const DataSetRows> kept = ds.Rows();
    ds.SetData(packet("02", "母亲"));
    EXPECT_NE(ds.Rows(), kept);
    EXPECT_EQ(ds.Fields(1).AsString(), Utf8ToAnsi("母亲"));
    ds.Close();
    EXPECT_EQ(ds.Rows(), nullptr);
    ASSERT_EQ(kept->RowCount(), 1u);
    EXPECT_EQ(kept->Bytes(0), "01");
    EXPECT_EQ(kept->Bytes(1), Utf8ToAnsi("父亲"));
}

}  // namespace
