// The data packet: the byte array in which a host's DataCtl hands a query result to a
// client dataset. Texts in it are UTF-8. Layout, all integers little-endian:
//   "KDP1"                                 magic and version
//   u32 fieldCount, then per field:        u8 type (1 text, 2 integer), u32 length, name
//   u32 rowCount, then per row and field:  u8 tag (0 null, 1 text, 2 integer, 3 short text),
//                                          then text: u32 length and the bytes; short text:
//                                          u8 length and the bytes; integer: i64
// A text of fewer than 256 bytes is always a short text, a longer one a text: each result has
// one encoding. Nothing may follow the last row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformApi.h"
#include "platform/automation/Variant.h"
#include "platform/text/CodePage.h"
#include "platform/text/SmallCopy.h"

namespace plat {

enum class FieldType : uint8_t { Text = 1, Integer = 2 };

struct FieldDef {
    std::string name;  // UTF-8
    FieldType type = FieldType::Text;
};

// Builds a packet row by row. Each row must give exactly one value per field, in order.
class PLATFORM_API DataPacketWriter {
  public:
    explicit DataPacketWriter(std::vector<FieldDef> fields);

    void AddNull();
    // Raises EConvertError for text that is not UTF-8. Inline for the short texts most values
    // are.
    inline void AddText(std::string_view utf8);
    void AddInteger(int64_t value);
    // The packet will take about this many bytes more: its room is taken at once, so that it
    // is not copied while it grows (unless it outgrows the room). Changes no byte of the
    // packet.
    void Expect(size_t bytes);

    // Ends the packet; raises EDataPacketError when the last row is incomplete.
    Variant Finish();
    ByteArray FinishBytes();

  private:
    // The refusals, out of the way of every value.
    [[noreturn]] static void NotUtf8();
    [[noreturn]] static void TooLong();
    [[noreturn]] static void NoFields();
    inline void BeginValue();
    // The next n bytes of the packet, to be written. The bytes grow a step at a time (zeroed
    // once a step, not value by value); the packet is the first used_ of them.
    inline uint8_t* Room(size_t n);
    void Grow(size_t n);
    // From this capacity on, the packet's room is taken kLargePacketRoom at a time (Grow).
    static constexpr size_t kLargePacket = size_t{1} << 20;
    static constexpr size_t kLargePacketRoom =
        sizeof(void*) >= 8 ? size_t{1} << 30 : size_t{64} << 20;
    std::vector<FieldDef> fields_;
    ByteArray bytes_;
    size_t used_ = 0;
    size_t rowCountOffset_;
    size_t fieldCount_;
    uint32_t rows_ = 0;
    size_t left_ = 0;  // the values still to come in the row begun
};

// A validated packet, indexed without copying its texts. The index holds where each row
// starts (four bytes a row, so a large result costs little beyond its own bytes); a value is
// found from its row's start.
class PLATFORM_API DataPacket {
  public:
    enum class Tag : uint8_t { Null = 0, Text = 1, Integer = 2 };
    struct Cell {
        Tag tag;
        uint32_t offset;  // text: its bytes; integer: its eight bytes
        uint32_t length;
    };

    // Validates and indexes the packet; raises EDataPacketError with what is wrong.
    explicit DataPacket(std::shared_ptr<const ByteArray> bytes);

    // The refusal of a text that is not UTF-8, as validation words it.
    static EDataPacketError TextNotUtf8(size_t row, size_t field);

    const std::vector<FieldDef>& Fields() const { return fields_; }
    size_t RowCount() const { return rowStarts_.size(); }
    // The value of a field in a row; both must be in range.
    Cell At(size_t row, size_t field) const;
    // The bytes of a value: a text's, or an integer's eight.
    std::string_view Text(const Cell& cell) const;
    int64_t Integer(const Cell& cell) const;

  private:
    std::shared_ptr<const ByteArray> bytes_;
    std::vector<FieldDef> fields_;
    std::vector<uint32_t> rowStarts_;  // offset of the first value's tag
};

namespace packet {

// The tag of a short text, which a reader gives as DataPacket::Tag::Text, and the longest.
inline constexpr uint8_t kShortText = 3;
inline constexpr size_t kShortTextMax = 255;

// What a text of n bytes takes in a packet, tag and length included.
constexpr size_t TextBytes(size_t n) {
    return n <= kShortTextMax ? 2 + n : 5 + n;
}

// A value of a validated packet: its tag (a short text's is Text), its bytes (a text's, or an
// integer's eight), and where the next value starts.
struct ValueAt {
    DataPacket::Tag tag;
    const uint8_t* bytes;
    uint32_t length;
    const uint8_t* next;
};
inline ValueAt ReadValue(const uint8_t* p) {
    switch (*p) {
        case kShortText:
            return {DataPacket::Tag::Text, p + 2, p[1], p + 2 + p[1]};
        case static_cast<uint8_t>(DataPacket::Tag::Text): {
            const uint32_t length = static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[2]) << 8 |
                                    static_cast<uint32_t>(p[3]) << 16 |
                                    static_cast<uint32_t>(p[4]) << 24;
            return {DataPacket::Tag::Text, p + 5, length, p + 5 + length};
        }
        case static_cast<uint8_t>(DataPacket::Tag::Integer):
            return {DataPacket::Tag::Integer, p + 1, 8, p + 9};
        default:
            return {DataPacket::Tag::Null, p + 1, 0, p + 1};
    }
}

}  // namespace packet

inline void DataPacketWriter::BeginValue() {
    if (left_ == 0) {
        if (fieldCount_ == 0) NoFields();
        ++rows_;
        left_ = fieldCount_;
    }
    --left_;
}

inline uint8_t* DataPacketWriter::Room(size_t n) {
    if (bytes_.size() - used_ < n) Grow(n);
    uint8_t* at = bytes_.data() + used_;
    used_ += n;
    return at;
}

inline void DataPacketWriter::AddText(std::string_view utf8) {
    if (utf8.size() > UINT32_MAX) TooLong();
    const size_t n = packet::TextBytes(utf8.size());
    if (bytes_.size() - used_ < n) Grow(n);
    // The tag, the length and the bytes in one piece of room, the bytes seen for ASCII as they
    // are copied. The room is the packet's only once the text is known to be UTF-8.
    uint8_t* out = bytes_.data() + used_;
    uint8_t* text = out + 2;
    if (utf8.size() <= packet::kShortTextMax) {
        out[0] = packet::kShortText;
        out[1] = static_cast<uint8_t>(utf8.size());
    } else {
        const auto length = static_cast<uint32_t>(utf8.size());
        out[0] = static_cast<uint8_t>(DataPacket::Tag::Text);
        for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(length >> (8 * i));
        text = out + 5;
    }
    if (!CopySmallAscii(text, utf8.data(), utf8.size()) && !IsValidUtf8(utf8)) NotUtf8();
    BeginValue();
    used_ += n;
}

}  // namespace plat
