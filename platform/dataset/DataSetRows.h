// The rows of a loaded data packet as a client dataset reads them. An ASCII text is the same in
// GB2312 and is read in the packet itself, which the rows keep; every other text is converted
// to GB2312 once, when the packet is loaded, into a block of the rows' own, and so is each
// integer's decimal text. Loaded rows never change, so a dataset and the lists filled from it
// share them (a list refers to their texts instead of copying them).
//
// Beyond the packet and the converted texts the rows keep two offsets a row: where the row
// starts in the packet and where its converted texts start in the block. A value is found by
// walking its row from there, which for the few fields of a table's row costs less than an
// offset for each value would cost the load.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Variant.h"
#include "platform/dataset/DataPacket.h"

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

    // Validates the packet and reads every value; raises EDataPacketError with what is wrong
    // (a text that is not UTF-8 included).
    explicit DataSetRows(std::shared_ptr<const ByteArray> packet);
    ~DataSetRows();
    DataSetRows(const DataSetRows&) = delete;
    DataSetRows& operator=(const DataSetRows&) = delete;

    const std::vector<FieldDef>& Fields() const { return fields_; }
    size_t FieldCount() const { return fields_.size(); }
    size_t RowCount() const { return rows_; }

    // Values are numbered row after row: row * FieldCount() + field, which must be in range.
    Value At(size_t value) const;
    Kind KindOf(size_t value) const { return At(value).kind; }
    std::string_view Bytes(size_t value) const { return At(value).bytes; }

    // Whether a value of any row, or of the given row, is text that GB2312 cannot hold.
    bool HasUnconvertible() const { return !unconvertible_.empty(); }
    bool RowHasUnconvertible(size_t row) const;

private:
    struct FreeBytes {
        void operator()(char* bytes) const;
    };
    class Loader;

    // Whether the value, a text that is not ASCII, is one that GB2312 cannot hold.
    bool IsUnconvertible(size_t value) const;

    std::shared_ptr<const ByteArray> packet_;
    std::vector<FieldDef> fields_;
    size_t rows_ = 0;
    // Two a row: the offset of its first value's tag in the packet, and the offset of its first
    // converted text in the converted block.
    std::unique_ptr<uint32_t[]> starts_;
    // The converted texts, row after row and in the order of their fields: each a length (seven
    // bits a byte, the lowest first, the high bit set on every byte but the last) and the bytes.
    std::unique_ptr<char, FreeBytes> converted_;
    // The values that are text GB2312 cannot hold, in ascending order; they have no converted
    // text.
    std::vector<size_t> unconvertible_;
};

}  // namespace plat
