// Writing and validating data packets.
#include "platform/dataset/DataPacket.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/dataset/PacketWalk.h"
#include "platform/text/CodePage.h"

namespace plat {

namespace {

constexpr char kMagic[4] = {'K', 'D', 'P', '1'};

void PutU32(ByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU32At(ByteArray& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutBytes(ByteArray& out, std::string_view bytes) {
    if (bytes.size() > UINT32_MAX) throw EDataPacketError("text too long for a data packet");
    // The length and the bytes in one growth; resize and memcpy rather than insert: g++ 12
    // warns falsely about insert here.
    const size_t at = out.size();
    out.resize(at + 4 + bytes.size());
    PutU32At(out, at, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(out.data() + at + 4, bytes.data(), bytes.size());
}

}  // namespace

// ---- Writer ------------------------------------------------------------------------------

DataPacketWriter::DataPacketWriter(std::vector<FieldDef> fields)
    : fields_(std::move(fields)), fieldCount_(fields_.size()) {
    bytes_.resize(4);
    std::memcpy(bytes_.data(), kMagic, 4);
    PutU32(bytes_, static_cast<uint32_t>(fields_.size()));
    for (const FieldDef& f : fields_) {
        if (!IsValidUtf8(f.name)) throw EConvertError("field name is not UTF-8");
        bytes_.push_back(static_cast<uint8_t>(f.type));
        PutBytes(bytes_, f.name);
    }
    rowCountOffset_ = bytes_.size();
    PutU32(bytes_, 0);
    used_ = bytes_.size();
}

void DataPacketWriter::NoFields() {
    throw EDataPacketError("a packet without fields holds no values");
}

void DataPacketWriter::NotUtf8() {
    throw EConvertError("packet text is not UTF-8");
}

void DataPacketWriter::TooLong() {
    throw EDataPacketError("text too long for a data packet");
}

void DataPacketWriter::Grow(size_t n) {
    // A page more at a time: only what is written soon is zeroed (and so made resident).
    constexpr size_t kStep = 4096;
    size_t wanted = used_ + std::max(n, kStep);
    // The last step in the room taken goes no further than the room (Expect).
    if (used_ + n <= bytes_.capacity()) wanted = std::min(wanted, bytes_.capacity());
    if (wanted > bytes_.capacity() && bytes_.capacity() >= kLargePacket) {
        // A large packet takes room for many times its size at once. The allocator maps such a
        // block fresh and the system gives it pages only where bytes are written, so the room
        // costs address space, not memory, and the packet is no longer copied each time its
        // capacity doubles (each copy touching the whole packet again). Where the room cannot
        // be had, the capacity doubles as before.
        try {
            bytes_.reserve(std::max(wanted, kLargePacketRoom));
        } catch (const std::bad_alloc&) {
        }
    }
    bytes_.resize(wanted);
}

void DataPacketWriter::Expect(size_t bytes) {
    // Just the room the packet takes: memory a packet of the same size freed before is used
    // again, as a window's packets are after each save's reload. Where the room cannot be had,
    // the packet grows step by step, as in Grow.
    if (bytes <= bytes_.capacity() - used_) return;
    try {
        bytes_.reserve(used_ + bytes);
    } catch (const std::bad_alloc&) {
    }
}

void DataPacketWriter::AddNull() {
    BeginValue();
    *Room(1) = static_cast<uint8_t>(DataPacket::Tag::Null);
}

void DataPacketWriter::AddInteger(int64_t value) {
    BeginValue();
    uint8_t* out = Room(9);
    out[0] = static_cast<uint8_t>(DataPacket::Tag::Integer);
    for (int i = 0; i < 8; ++i)
        out[1 + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

ByteArray DataPacketWriter::FinishBytes() {
    if (left_ != 0) throw EDataPacketError("the last row of the packet is incomplete");
    PutU32At(bytes_, rowCountOffset_, rows_);
    bytes_.resize(used_);
    return std::move(bytes_);
}

Variant DataPacketWriter::Finish() {
    return Variant(FinishBytes());
}

// ---- Reader ------------------------------------------------------------------------------

EDataPacketError DataPacket::TextNotUtf8(size_t row, size_t field) {
    return EDataPacketError("malformed data packet: text of row " + std::to_string(row) +
                            ", field " + std::to_string(field) + " is not UTF-8");
}

namespace packet {

uint32_t ReadHeader(const ByteArray& bytes, Reader& r, std::vector<FieldDef>& fields) {
    if (bytes.size() > UINT32_MAX) throw EDataPacketError("data packet too large");
    r.Need(4, "header");
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) {
        throw EDataPacketError("malformed data packet: bad magic (not a data packet)");
    }
    r.Skip(4, "header");
    const uint32_t fieldCount = r.U32("field count");
    // Each field takes at least five bytes: a cheap bound before anything is allocated.
    if (fieldCount > r.Remaining() / 5) {
        throw EDataPacketError("malformed data packet: field count " + std::to_string(fieldCount) +
                               " exceeds the packet");
    }
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const uint8_t type = r.U8("field type");
        if (type != static_cast<uint8_t>(FieldType::Text) &&
            type != static_cast<uint8_t>(FieldType::Integer)) {
            throw EDataPacketError("malformed data packet: field " + std::to_string(i) +
                                   " has unknown type " + std::to_string(type));
        }
        const uint32_t length = r.U32("field name");
        const size_t at = r.Offset();
        r.Skip(length, "field name");
        std::string_view name = r.View(at, length);
        if (!IsValidUtf8(name)) {
            throw EDataPacketError("malformed data packet: field name " + std::to_string(i) +
                                   " is not UTF-8");
        }
        fields.push_back(FieldDef{std::string(name), static_cast<FieldType>(type)});
    }
    const uint32_t rowCount = r.U32("row count");
    if (fieldCount == 0 && rowCount != 0) {
        throw EDataPacketError("malformed data packet: rows without fields");
    }
    // Each value takes at least one byte.
    if (fieldCount != 0 && rowCount > r.Remaining() / fieldCount) {
        throw EDataPacketError("malformed data packet: row count " + std::to_string(rowCount) +
                               " exceeds the packet");
    }
    return rowCount;
}

void CheckEnd(const Reader& r) {
    if (r.Remaining() != 0) {
        throw EDataPacketError("malformed data packet: " + std::to_string(r.Remaining()) +
                               " stray bytes after the last row");
    }
}

}  // namespace packet

DataPacket::DataPacket(std::shared_ptr<const ByteArray> bytes) : bytes_(std::move(bytes)) {
    if (!bytes_) throw EDataPacketError("malformed data packet: no bytes");
    fields_ = packet::Walk(
        *bytes_, [this](size_t rows, size_t) { rowStarts_.reserve(rows); },
        [this](size_t offset) { rowStarts_.push_back(static_cast<uint32_t>(offset)); },
        [](size_t row, size_t field, Tag tag, std::string_view bytes) {
            if (tag == Tag::Text && !IsValidUtf8(bytes)) throw TextNotUtf8(row, field);
        });
}

namespace {

// The value whose tag is at offset at of a validated packet.
DataPacket::Cell CellAt(const uint8_t* bytes, size_t at) {
    const packet::ValueAt value = packet::ReadValue(bytes + at);
    return {value.tag, static_cast<uint32_t>(value.bytes - bytes), value.length};
}

}  // namespace

DataPacket::Cell DataPacket::At(size_t row, size_t field) const {
    // The packet was validated: every value of the row is there and well formed.
    Cell cell = CellAt(bytes_->data(), rowStarts_[row]);
    for (size_t f = 0; f < field; ++f) cell = CellAt(bytes_->data(), cell.offset + cell.length);
    return cell;
}

std::string_view DataPacket::Text(const Cell& cell) const {
    return {reinterpret_cast<const char*>(bytes_->data()) + cell.offset, cell.length};
}

int64_t DataPacket::Integer(const Cell& cell) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>((*bytes_)[cell.offset + i]) << (8 * i);
    return static_cast<int64_t>(v);
}

}  // namespace plat
