// The data packet: what the writer produces loads into a client dataset unchanged, and every
// malformed packet is refused with EDataPacketError while the dataset keeps its rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/text/CodePage.h"

using namespace plat;
using ::testing::HasSubstr;

namespace {

ByteArray SamplePacket() {
    DataPacketWriter writer({{"relationcode", FieldType::Text},
                             {"relationname", FieldType::Text},
                             {"sortkey", FieldType::Integer}});
    writer.AddText(" 01 ");
    writer.AddText("父亲");
    writer.AddInteger(-7);
    writer.AddText("02");
    writer.AddNull();
    writer.AddInteger(INT64_C(9000000000));
    return writer.FinishBytes();
}

// Fields as text: "name" cells joined by '|' for every row.
std::string Rows(TClientDataSet& ds) {
    std::string text;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (int f = 0; f < ds.GetFieldCount(); ++f) {
            text += (f ? "|" : "") + (ds.Fields(f).IsNull() ? "<null>" : ds.Fields(f).AsString());
        }
        text += ";";
    }
    ds.First();
    return text;
}

TEST(DataPacket, RoundTripsTextIntegersAndNulls) {
    TClientDataSet ds(nullptr);
    EXPECT_FALSE(ds.Active());
    ds.SetData(Variant(SamplePacket()));
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 2);
    ASSERT_EQ(ds.GetFieldCount(), 3);
    EXPECT_EQ(ds.Fields(0).FieldName(), "relationcode");
    EXPECT_EQ(ds.Fields(2).DataType(), FieldType::Integer);
    EXPECT_EQ(ds.RecNo(), 0);
    // Text arrives in the module's code page, untrimmed; a null reads as empty text.
    EXPECT_EQ(Rows(ds), " 01 |\xB8\xB8\xC7\xD7|-7;02|<null>|9000000000;");
    ds.Next();
    EXPECT_EQ(ds.Fields(1).AsString(), "");
    ds.Next();
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.Fields(0).AsString(), "");
    EXPECT_THROW(ds.Fields(3), EListError);
    EXPECT_THROW(ds.Fields(-1), EListError);
}

// Texts of every short length (the ones copied without a call), with and without a Chinese
// character, at both ends of the short form, a text longer than the writer's growth step, and
// rows enough to grow it often.
TEST(DataPacket, TextsOfEveryLengthArriveByteForByte) {
    std::vector<std::string> utf8;
    for (size_t n = 0; n <= 40; ++n) {
        std::string ascii;
        for (size_t i = 0; i < n; ++i) ascii += static_cast<char>('!' + (i * 7 + n) % 94);
        utf8.push_back(ascii);
        utf8.push_back(ascii + "亲");
        utf8.push_back("属" + ascii);
    }
    // Both sides of the short form's end: 255 bytes, and 256 in the long form.
    for (const size_t n : {size_t{255}, size_t{256}}) {
        utf8.push_back(std::string(n, 'y'));
        utf8.push_back(std::string(n - 3, 'y') + "亲");
    }
    utf8.push_back(std::string(10000, 'x') + "末");
    DataPacketWriter writer({{"text", FieldType::Text}, {"more", FieldType::Text}});
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < utf8.size(); ++i) {
            writer.AddText(utf8[i]);
            writer.AddText(utf8[(i + 1) % utf8.size()]);
        }
    }
    TClientDataSet ds(nullptr);
    ds.SetData(Variant(writer.FinishBytes()));
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(utf8.size() * 20));
    for (int row = 0; row < ds.RecordCount(); ++row, ds.Next()) {
        const size_t i = static_cast<size_t>(row) % utf8.size();
        ASSERT_EQ(ds.Fields(0).AsString(), Utf8ToAnsi(utf8[i])) << "row " << row;
        ASSERT_EQ(ds.Fields(1).AsString(), Utf8ToAnsi(utf8[(i + 1) % utf8.size()]))
            << "row " << row;
    }
}

// A packet of many megabytes: the writer takes its room in large steps from some size on, and
// every value still arrives in its place.
TEST(DataPacket, ALargePacketArrivesWhole) {
    DataPacketWriter writer(
        {{"code", FieldType::Text}, {"name", FieldType::Text}, {"n", FieldType::Integer}});
    const auto name = [](int row) {
        return "亲属" + std::string(static_cast<size_t>(row % 300), 'a' + row % 26);
    };
    constexpr int kRows = 60000;  // some 10 MB
    for (int row = 0; row < kRows; ++row) {
        writer.AddText(std::to_string(row));
        writer.AddText(name(row));
        writer.AddInteger(row * 3);
    }
    const ByteArray bytes = writer.FinishBytes();
    ASSERT_GT(bytes.size(), size_t{8} << 20);
    // Told what to expect, a writer takes its room at once and writes the same bytes, also when
    // the packet outgrows that room.
    for (const size_t expected : {bytes.size(), bytes.size() / 3}) {
        SCOPED_TRACE(expected);
        DataPacketWriter told(
            {{"code", FieldType::Text}, {"name", FieldType::Text}, {"n", FieldType::Integer}});
        told.Expect(expected);
        for (int row = 0; row < kRows; ++row) {
            told.AddText(std::to_string(row));
            told.AddText(name(row));
            told.AddInteger(row * 3);
        }
        ASSERT_EQ(told.FinishBytes(), bytes);
    }
    TClientDataSet ds(nullptr);
    ds.SetData(Variant(bytes));
    ASSERT_EQ(ds.RecordCount(), kRows);
    for (int row = 0; row < kRows; ++row, ds.Next()) {
        ASSERT_EQ(ds.Fields(0).AsString(), std::to_string(row));
        ASSERT_EQ(ds.Fields(1).AsString(), Utf8ToAnsi(name(row))) << "row " << row;
        ASSERT_EQ(ds.Fields(2).AsString(), std::to_string(row * 3));
    }
}

// Text that GB2312 cannot hold loads, and is refused only when it is read, naming the
// character; the other values of its row read as ever.
TEST(DataPacket, TextOutsideGb2312IsRefusedWhenRead) {
    DataPacketWriter writer({{"code", FieldType::Text}, {"name", FieldType::Text}});
    writer.AddText("01");
    writer.AddText("表\ud55c");  // 한 has no GB2312 form
    TClientDataSet ds(nullptr);
    ds.SetData(writer.Finish());
    EXPECT_EQ(ds.Fields(0).AsString(), "01");
    EXPECT_EQ(ds.Fields(0).AsStringView(), "01");
    for (auto read :
         {+[](TField& f) { (void)f.AsString(); }, +[](TField& f) { (void)f.AsStringView(); }}) {
        try {
            read(ds.Fields(1));
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_THAT(e.what(), HasSubstr("U+D55C"));
        }
    }
    EXPECT_FALSE(ds.Fields(1).IsNull());
}

TEST(DataPacket, ZeroRowsAndZeroFieldsLoadAsAnOpenEmptyDataset) {
    TClientDataSet ds(nullptr);
    ds.SetData(DataPacketWriter({{"relationcode", FieldType::Text}}).Finish());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.GetFieldCount(), 1);
    EXPECT_TRUE(ds.Eof());
    ds.SetData(DataPacketWriter({}).Finish());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.GetFieldCount(), 0);
}

TEST(DataPacket, WriterRefusesWhatThePacketCannotHold) {
    DataPacketWriter writer({{"a", FieldType::Text}, {"b", FieldType::Text}});
    EXPECT_THROW(writer.AddText("\xC7\xD7"), EConvertError);  // GB2312 bytes are not UTF-8
    writer.AddText("x");
    EXPECT_THROW(writer.FinishBytes(), EDataPacketError);  // half a row
    EXPECT_THROW(DataPacketWriter({{"\xFF", FieldType::Text}}), EConvertError);
    EXPECT_THROW(DataPacketWriter({}).AddNull(), EDataPacketError);
}

// ---- Malformed packets ------------------------------------------------------------------

void PutU32(ByteArray& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class MalformedPacket : public ::testing::Test {
  protected:
    void SetUp() override { ds.SetData(Variant(SamplePacket())); }

    // The load fails with EDataPacketError and leaves the previous rows as they were.
    void ExpectRefused(const Variant& packet, const char* said) {
        ds.Next();
        try {
            ds.SetData(packet);
            ADD_FAILURE() << "the packet was taken";
        } catch (const EDataPacketError& e) {
            EXPECT_THAT(e.what(), HasSubstr(said));
        }
        EXPECT_EQ(ds.RecNo(), 1);
        EXPECT_EQ(Rows(ds), " 01 |\xB8\xB8\xC7\xD7|-7;02|<null>|9000000000;");
        EXPECT_EQ(ds.GetFieldCount(), 3);
    }

    TClientDataSet ds{nullptr};
};

// Offsets in the sample packet: "KDP1", field count (4), three fields of 1 + 4 + name bytes
// from 8, then the row count, then the cells; the first is a short text of four bytes.
constexpr size_t kFieldCount = 4;
constexpr size_t kFirstFieldType = 8;
constexpr size_t kFirstNameLength = 9;
constexpr size_t kRowCount = 8 + (5 + 12) + (5 + 12) + (5 + 7);
constexpr size_t kFirstCellTag = kRowCount + 4;
constexpr size_t kFirstTextLength = kFirstCellTag + 1;
constexpr size_t kFirstText = kFirstTextLength + 1;

TEST_F(MalformedPacket, EveryDamageIsRefusedAndTheRowsStay) {
    const ByteArray good = SamplePacket();
    ASSERT_EQ(good[kFirstCellTag], 3);
    ASSERT_EQ(good[kFirstTextLength], 4);
    ASSERT_EQ(good[kFirstText], ' ');
    struct {
        const char* name;
        size_t at;
        uint32_t value;  // written as u32, or as one byte when byte is set
        bool byte;
        const char* said;
    } const cases[] = {
        // clang-format off
        {"bad magic",                0,                0x5A,       true,  "bad magic"},
        {"bad version",              3,                '2',        true,  "bad magic"},
        {"field count too large",    kFieldCount,      1000000,    false, "field count"},
        {"field count beyond bytes", kFieldCount,      40,         false, "exceeds"},
        {"unknown field type",       kFirstFieldType,  9,          true,  "unknown type"},
        {"name beyond the packet",   kFirstNameLength, 0xFFFFFFF0, false, "truncated"},
        {"bad UTF-8 in a name",      kFirstNameLength + 4, 0xC0,   true,  "not UTF-8"},
        {"row count too large",      kRowCount,        0xFFFFFFFF, false, "row count"},
        {"one row more",             kRowCount,        3,          false, "truncated"},
        {"one row less",             kRowCount,        1,          false, "stray bytes"},
        {"unknown value tag",        kFirstCellTag,    7,          true,  "unknown value tag"},
        {"text beyond the packet",   kFirstTextLength, 0xFF,       true,  "truncated"},
        {"the long form, cut short", kFirstCellTag,    1,          true,  "truncated"},
        {"bad UTF-8 in a text",      kFirstText,       0xFF,       true,  "not UTF-8"},
        {"overlong UTF-8 in a text", kFirstText,       0xC0,       true,  "not UTF-8"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray bytes = good;
        if (c.byte) {
            bytes[c.at] = static_cast<uint8_t>(c.value);
        } else {
            PutU32(bytes, c.at, c.value);
        }
        ExpectRefused(Variant(std::move(bytes)), c.said);
    }
}

// Each result has one encoding: a short text written in the long form is refused, however
// well formed otherwise; a text of 256 bytes or more is always written long.
TEST_F(MalformedPacket, AShortTextInTheLongFormIsRefused) {
    for (const size_t length : {size_t{0}, size_t{4}, size_t{255}}) {
        SCOPED_TRACE(length);
        ByteArray bytes = DataPacketWriter({{"t", FieldType::Text}}).FinishBytes();
        PutU32(bytes, bytes.size() - 4, 1);  // one row
        bytes.push_back(1);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
        bytes.insert(bytes.end(), length, 'a');
        ExpectRefused(Variant(bytes), "long form");
    }
    DataPacketWriter writer({{"t", FieldType::Text}});
    writer.AddText(std::string(256, 'a'));
    const ByteArray written = writer.FinishBytes();
    EXPECT_EQ(written[written.size() - 256 - 5], 1);
    ds.SetData(Variant(written));
    EXPECT_EQ(ds.Fields(0).AsString(), std::string(256, 'a'));
}

TEST_F(MalformedPacket, ATruncationAtAnyPointIsRefused) {
    const ByteArray good = SamplePacket();
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        ExpectRefused(Variant(ByteArray(good.begin(), good.begin() + length)),
                      "malformed data packet");
    }
}

TEST_F(MalformedPacket, TrailingBytesAreRefused) {
    ByteArray bytes = SamplePacket();
    bytes.push_back(0);
    ExpectRefused(Variant(bytes), "1 stray bytes");
    ByteArray empty = DataPacketWriter({}).FinishBytes();
    PutU32(empty, 8, 1);  // a row of no fields
    ExpectRefused(Variant(empty), "rows without fields");
}

TEST_F(MalformedPacket, AVariantThatIsNoByteArrayIsRefused) {
    Variant packet(SamplePacket());
    const Variant cases[] = {Variant(), Variant::Null(), Variant::FromUtf8("KDP1"), Variant(1)};
    for (const Variant& v : cases) {
        SCOPED_TRACE(v.Describe());
        ExpectRefused(v, "not a byte array");
    }
    // A packet passed by reference is its target.
    ds.SetData(Variant::Ref(packet));
    EXPECT_EQ(ds.RecordCount(), 2);
}

}  // namespace
