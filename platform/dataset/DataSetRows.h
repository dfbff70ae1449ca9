// The rows of a loaded data packet as a client dataset reads them. An ASCII text is the same in
// GB2312 and is read in the packet itself, which the rows keep; every other text is converted
// to GB2312 once, when the packet is loaded, into a block of the rows' own, and so is each
// integer's decimal text. Loaded rows never change, so a dataset and the lists filled from it
// share them (a list refers to their texts instead of copying them).
#pragma once

#include <cstdint>
#include <cstring>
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
    inline Kind KindOf(size_t value) const;
    // A Text value's GB2312 bytes, an Unconvertible value's UTF-8 bytes, nothing for a null.
    // The view lives as long as the rows.
    inline std::string_view Bytes(size_t value) const;

    // Whether a value of any row, or of the given row, is text that GB2312 cannot hold.
    bool HasUnconvertible() const { return hasUnconvertible_; }
    bool RowHasUnconvertible(size_t row) const;

private:
    // Where a value's bytes are; their length is in the four bytes before them.
    enum class Place : uint8_t {
        Null,
        Packet,         // ASCII text, in the packet
        Converted,      // GB2312 text, in the converted block
        Unconvertible,  // UTF-8 text, in the packet
    };
    struct FreeBytes {
        void operator()(char* bytes) const;
    };
    class Loader;

    std::shared_ptr<const ByteArray> packet_;
    std::vector<FieldDef> fields_;
    size_t rows_ = 0;
    bool hasUnconvertible_ = false;
    std::unique_ptr<uint32_t[]> where_;  // the offset of each value's bytes in its block
    std::unique_ptr<Place[]> places_;
    std::unique_ptr<char, FreeBytes> converted_;  // each text a u32 length, then the bytes
};

inline DataSetRows::Kind DataSetRows::KindOf(size_t value) const {
    switch (places_[value]) {
        case Place::Null: return Kind::Null;
        case Place::Packet:
        case Place::Converted: return Kind::Text;
        case Place::Unconvertible: return Kind::Unconvertible;
    }
    return Kind::Null;
}

inline std::string_view DataSetRows::Bytes(size_t value) const {
    const Place place = places_[value];
    if (place == Place::Null) return {};
    const char* block =
        place == Place::Converted ? converted_.get() : reinterpret_cast<const char*>(packet_->data());
    const char* at = block + where_[value];
    uint8_t length[4];
    std::memcpy(length, at - 4, 4);
    return {at, static_cast<size_t>(length[0]) | static_cast<size_t>(length[1]) << 8 |
                    static_cast<size_t>(length[2]) << 16 | static_cast<size_t>(length[3]) << 24};
}

}  // namespace plat
