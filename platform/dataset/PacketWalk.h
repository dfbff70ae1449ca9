// Walking a data packet front to back while it is validated, for the packet's readers
// (DataPacket, DataSetRows): each hands the walk what it does with a value, so that a reader
// that places every value goes through the packet once, without a call per value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"
#include "platform/dataset/DataPacket.h"

namespace plat::packet {

// The refusal of a packet that ends before what was to be read at offset.
[[noreturn, gnu::cold, gnu::noinline]] inline void Truncated(const char* what, size_t offset) {
    throw EDataPacketError("malformed data packet: truncated " + std::string(what) + " at offset " +
                           std::to_string(offset));
}

// Reads a packet front to back; every read checks the bytes that remain.
class Reader {
  public:
    explicit Reader(const ByteArray& bytes) : bytes_(bytes) {}

    size_t Offset() const { return pos_; }
    size_t Remaining() const { return bytes_.size() - pos_; }

    void Need(size_t n, const char* what) {
        if (Remaining() < n) Truncated(what);
    }
    uint8_t U8(const char* what) {
        Need(1, what);
        return bytes_[pos_++];
    }
    uint32_t U32(const char* what) {
        Need(4, what);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    void Skip(size_t n, const char* what) {
        Need(n, what);
        pos_ += n;
    }
    std::string_view View(size_t offset, size_t n) const {
        return {reinterpret_cast<const char*>(bytes_.data()) + offset, n};
    }

    // A text's length and its bytes, with one look at what remains.
    std::string_view Text() {
        if (Remaining() < 4) Truncated("text length");
        const uint8_t* at = bytes_.data() + pos_;
        const uint32_t length = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 |
                                static_cast<uint32_t>(at[3]) << 24;
        pos_ += 4;
        if (Remaining() < length) Truncated("text");
        pos_ += length;
        return {reinterpret_cast<const char*>(at + 4), length};
    }

  private:
    [[noreturn]] void Truncated(const char* what) const { packet::Truncated(what, pos_); }

    const ByteArray& bytes_;
    size_t pos_ = 0;
};

// Validates everything before the first value; returns the row count, whose values the bytes
// that remain can hold, and leaves r on the first value.
uint32_t ReadHeader(const ByteArray& bytes, Reader& r, std::vector<FieldDef>& fields);
// Refuses bytes after the last value.
void CheckEnd(const Reader& r);

// Validates the packet and returns its fields. begin(rows, fields) runs before the first
// value, row(offset) at the start of each row (the offset of its first value's tag), and
// value(row, field, tag, bytes) for each value: a text's bytes (a view into the packet, its
// length in the four bytes before it), an integer's eight, nothing for a null. The walk does
// not look at a text's bytes: value must refuse one that is not UTF-8
// (DataPacket::TextNotUtf8). A short text is given as a text.
template <class Begin, class Row, class Value>
std::vector<FieldDef> Walk(const ByteArray& bytes, Begin&& begin, Row&& row, Value&& value) {
    using Tag = DataPacket::Tag;
    std::vector<FieldDef> fields;
    Reader r(bytes);
    const uint32_t rowCount = ReadHeader(bytes, r, fields);
    const size_t fieldCount = fields.size();
    begin(static_cast<size_t>(rowCount), fieldCount);
    // The values are read through a pointer of the walk's own, each read checked against the
    // end, so that nothing the value callback writes can make the packet's bounds be read
    // again.
    const uint8_t* const base = bytes.data();
    const uint8_t* const end = base + bytes.size();
    const uint8_t* p = base + r.Offset();
    const auto truncated = [base](const char* what, const uint8_t* at) {
        Truncated(what, static_cast<size_t>(at - base));
    };
    for (uint32_t n = 0; n < rowCount; ++n) {
        row(static_cast<size_t>(p - base));
        for (size_t f = 0; f < fieldCount; ++f) {
            if (p == end) truncated("value", p);
            const uint8_t tag = *p++;
            switch (tag) {
                case static_cast<uint8_t>(Tag::Null):
                    value(n, f, Tag::Null, std::string_view());
                    break;
                case kShortText: {
                    if (p == end) truncated("text length", p);
                    const uint32_t length = *p++;
                    if (static_cast<size_t>(end - p) < length) truncated("text", p);
                    value(n, f, Tag::Text,
                          std::string_view(reinterpret_cast<const char*>(p), length));
                    p += length;
                    break;
                }
                case static_cast<uint8_t>(Tag::Text): {
                    if (end - p < 4) truncated("text length", p);
                    const uint32_t length =
                        static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                    // One encoding of each result: a short text is never written long.
                    if (length <= kShortTextMax) {
                        throw EDataPacketError(
                            "malformed data packet: a text of " + std::to_string(length) +
                            " bytes in the long form at offset " + std::to_string(p - base - 1));
                    }
                    p += 4;
                    if (static_cast<size_t>(end - p) < length) truncated("text", p);
                    value(n, f, Tag::Text,
                          std::string_view(reinterpret_cast<const char*>(p), length));
                    p += length;
                    break;
                }
                case static_cast<uint8_t>(Tag::Integer):
                    if (end - p < 8) truncated("integer", p);
                    value(n, f, Tag::Integer,
                          std::string_view(reinterpret_cast<const char*>(p), 8));
                    p += 8;
                    break;
                default:
                    throw EDataPacketError("malformed data packet: unknown value tag " +
                                           std::to_string(tag) + " at offset " +
                                           std::to_string(p - base - 1));
            }
        }
    }
    r.Skip(static_cast<size_t>(p - base) - r.Offset(), "value");
    CheckEnd(r);
    return fields;
}

}  // namespace plat::packet
