// The rows of a loaded data packet as a client dataset reads them. An ASCII text is the same in
// GB2312 and is read in the packet itself, which the rows keep. Every other text is checked
// when the packet is loaded (UTF-8, and whether GB2312 holds it) and converted to GB2312 the
// first time it is read, into memory of the rows' own where it stays; so is each integer's
// decimal text. A list shows a few rows of a long result at a time: the texts no one reads
// cost nothing beyond the packet. Loaded rows read the same for their whole life, so a dataset
// and the lists filled from it share them (a list refers to their texts instead of copying
// them); like the controls, they are read by one thread at a time.
//
// Beyond the packet the rows keep an offset a row, where the row starts in the packet. A value
// is found by walking its row from there, which for the few fields of a table's row costs less
// than an offset for each value would cost the load.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Variant.h"
#include "platform/dataset/DataPacket.h"
#include "platform/text/CodePage.h"

namespace plat {

class PLATFORM_API DataSetRows {
  public:
    enum class Kind : uint8_t {
        Null,
        Text,           // GB2312 bytes; an integer's decimal text
        Unconvertible,  // UTF-8 text that GB2312 cannot hold
    };
    struct Value {
        Kind kind;
        // A Text value's GB2312 bytes, an Unconvertible value's UTF-8 bytes, nothing for a null.
        // The view lives as long as the rows.
        std::string_view bytes;
    };

    // Validates the packet and checks every value; raises EDataPacketError with what is wrong
    // (a text that is not UTF-8 included).
    explicit DataSetRows(std::shared_ptr<const ByteArray> packet);
    ~DataSetRows();
    DataSetRows(const DataSetRows&) = delete;
    DataSetRows& operator=(const DataSetRows&) = delete;

    const std::vector<FieldDef>& Fields() const { return fields_; }
    size_t FieldCount() const { return fields_.size(); }
    size_t RowCount() const { return rows_; }

    // The value of a field of a row, both in range.
    Value At(size_t row, size_t field) const;
    // Values are numbered row after row: row * FieldCount() + field, which must be in range.
    Value At(size_t value) const { return At(value / fields_.size(), value % fields_.size()); }
    Kind KindOf(size_t value) const { return At(value).kind; }
    std::string_view Bytes(size_t value) const { return At(value).bytes; }

    // Of count rows from first on, the first whose value of the field is accepted by accepts
    // (called with the Value as At gives it), counted from first; count when none is. A value
    // that is null or ASCII text is read in place, without a call.
    template <class Accepts>
    size_t FindRow(size_t first, size_t count, size_t field, Accepts&& accepts) const;

    // Whether a value of any row, or of the given row, is text that GB2312 cannot hold.
    bool HasUnconvertible() const { return !unconvertible_.empty(); }
    bool RowHasUnconvertible(size_t row) const;

  private:
    class Converted;

    // Whether the value, a text that is not ASCII, is one that GB2312 cannot hold.
    bool IsUnconvertible(size_t value) const;
    // The GB2312 text of a value: a text that is not ASCII and that GB2312 holds, or an
    // integer (its eight bytes); made at the first call for the value, the same view after.
    std::string_view ConvertedText(size_t value, DataPacket::Tag tag, std::string_view bytes) const;

    std::shared_ptr<const ByteArray> packet_;
    std::vector<FieldDef> fields_;
    size_t rows_ = 0;
    // The offset of each row's first value's tag in the packet.
    std::unique_ptr<uint32_t[]> starts_;
    // The values that are text GB2312 cannot hold, in ascending order.
    std::vector<size_t> unconvertible_;
    // The texts converted so far; none until one is read.
    mutable std::unique_ptr<Converted> converted_;
};

template <class Accepts>
size_t DataSetRows::FindRow(size_t first, size_t count, size_t field, Accepts&& accepts) const {
    for (size_t i = 0; i < count; ++i) {
        // The row walked to the field, as At walks it.
        const uint8_t* p = packet_->data() + starts_[first + i];
        for (size_t f = 0; f < field; ++f) p = packet::ReadValue(p).next;
        const packet::ValueAt at = packet::ReadValue(p);
        Value value{Kind::Null, {}};
        if (at.tag == DataPacket::Tag::Text) {
            const std::string_view text(reinterpret_cast<const char*>(at.bytes), at.length);
            value = IsAscii(text) ? Value{Kind::Text, text} : At(first + i, field);
        } else if (at.tag == DataPacket::Tag::Integer) {
            value = At(first + i, field);
        }
        if (accepts(value)) return i;
    }
    return count;
}

}  // namespace plat
