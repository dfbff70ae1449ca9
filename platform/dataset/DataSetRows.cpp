// Loading a data packet's rows: every value placed as the packet is validated, texts that are
// not ASCII converted to GB2312 once; and finding a value again by walking its row.
#include "platform/dataset/DataSetRows.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Exceptions.h"
#include "platform/dataset/PacketWalk.h"
#include "platform/text/CodePage.h"

namespace plat {

namespace {

// The bytes of a converted text's length for a text of at most n bytes: the length is written
// in as many bytes as the longest it can be takes, so that it is written after the text.
size_t LengthBytes(size_t n) {
    size_t bytes = 1;
    while (n >> (7 * bytes) != 0) ++bytes;
    return bytes;
}

void WriteLength(char* at, size_t bytes, size_t length) {
    for (size_t i = 0; i + 1 < bytes; ++i) at[i] = static_cast<char>(0x80 | ((length >> (7 * i)) & 0x7F));
    at[bytes - 1] = static_cast<char>((length >> (7 * (bytes - 1))) & 0x7F);
}

// The converted text at c, and c moved past it.
std::string_view NextConverted(const char*& c) {
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*c++);
        length |= static_cast<size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    const std::string_view text(c, length);
    c += length;
    return text;
}

}  // namespace

void DataSetRows::FreeBytes::operator()(char* bytes) const { std::free(bytes); }

// Places each row and converts each value that needs it while the packet is validated. The
// converted block starts at the packet's size, which holds every converted text (GB2312 is
// never longer than UTF-8, and a length takes no more bytes than a packet value's tag and
// length), and grows only for long decimal integers. Memory is taken from the system only where
// bytes are written, and the block is cut to what it holds at the end.
class DataSetRows::Loader {
public:
    Loader(DataSetRows& rows, const ByteArray& packet) : rows_(rows), capacity_(packet.size()) {
        rows_.converted_.reset(static_cast<char*>(std::malloc(capacity_ ? capacity_ : 1)));
        if (!rows_.converted_) throw std::bad_alloc();
    }

    // The packet's row count is checked against its size before Begin.
    void Begin(size_t rows, size_t fields) {
        rows_.rows_ = rows;
        fields_ = fields;
        rows_.starts_ = std::make_unique_for_overwrite<uint32_t[]>(2 * rows);
    }

    void Row(size_t offset) {
        rows_.starts_[2 * row_] = static_cast<uint32_t>(offset);
        rows_.starts_[2 * row_ + 1] = static_cast<uint32_t>(size_);
        ++row_;
    }

    void Value(size_t row, size_t field, DataPacket::Tag tag, std::string_view bytes) {
        switch (tag) {
            case DataPacket::Tag::Null: return;
            case DataPacket::Tag::Integer: {
                uint64_t value = 0;
                for (int i = 0; i < 8; ++i) {
                    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
                }
                char* out = Room(1 + 20);
                const auto end = std::to_chars(out + 1, out + 21, static_cast<int64_t>(value)).ptr;
                const auto length = static_cast<size_t>(end - (out + 1));
                WriteLength(out, 1, length);
                size_ += 1 + length;
                return;
            }
            case DataPacket::Tag::Text: {
                // ASCII is the same in GB2312: it stays where it is.
                if (IsAscii(bytes)) return;
                const size_t head = LengthBytes(bytes.size());
                char* out = Room(head + bytes.size());
                size_t length = 0;
                switch (Utf8ToAnsiInto(bytes, out + head, length)) {
                    case Utf8ToAnsiResult::Done:
                        WriteLength(out, head, length);
                        size_ += head + length;
                        return;
                    case Utf8ToAnsiResult::Invalid: throw DataPacket::TextNotUtf8(row, field);
                    case Utf8ToAnsiResult::Unrepresentable:
                        // Kept as it came, to be refused with its character when read.
                        rows_.unconvertible_.push_back(row * fields_ + field);
                        return;
                }
            }
        }
    }

    // Cuts the converted block to what it holds.
    void Finish() {
        if (char* cut = static_cast<char*>(std::realloc(rows_.converted_.get(), size_ ? size_ : 1))) {
            rows_.converted_.release();
            rows_.converted_.reset(cut);
        }
    }

private:
    // Room for n bytes at the end of the converted block.
    char* Room(size_t n) {
        // Offsets are 32 bits: no packet's values come near.
        if (n > UINT32_MAX - size_) throw EDataPacketError("data packet too large");
        if (size_ + n > capacity_) {
            const size_t grown = std::max(capacity_ * 2, size_ + n);
            char* bytes = static_cast<char*>(std::realloc(rows_.converted_.get(), grown));
            if (!bytes) throw std::bad_alloc();
            rows_.converted_.release();
            rows_.converted_.reset(bytes);
            capacity_ = grown;
        }
        return rows_.converted_.get() + size_;
    }

    DataSetRows& rows_;
    size_t capacity_;
    size_t size_ = 0;
    size_t fields_ = 0;
    size_t row_ = 0;  // the row to come
};

DataSetRows::DataSetRows(std::shared_ptr<const ByteArray> packet) : packet_(std::move(packet)) {
    if (!packet_) throw EDataPacketError("malformed data packet: no bytes");
    Loader loader(*this, *packet_);
    fields_ = packet::Walk(
        *packet_, [&](size_t rows, size_t fields) { loader.Begin(rows, fields); },
        [&](size_t offset) { loader.Row(offset); },
        [&](size_t row, size_t field, DataPacket::Tag tag, std::string_view bytes) {
            loader.Value(row, field, tag, bytes);
        });
    loader.Finish();
}

DataSetRows::~DataSetRows() = default;

DataSetRows::Value DataSetRows::At(size_t value) const {
    const size_t fields = fields_.size();
    const size_t row = value / fields;
    const size_t field = value % fields;
    // The packet was validated when it was loaded: every value of the row is there and well
    // formed, and each value that is not ASCII text nor null has its converted text in order.
    const uint8_t* p = packet_->data() + starts_[2 * row];
    const char* c = converted_.get() + starts_[2 * row + 1];
    for (size_t f = 0;; ++f) {
        Value v{Kind::Null, {}};
        switch (static_cast<DataPacket::Tag>(*p)) {
            case DataPacket::Tag::Null: ++p; break;
            case DataPacket::Tag::Integer:
                p += 9;
                v = {Kind::Text, NextConverted(c)};
                break;
            case DataPacket::Tag::Text: {
                const uint32_t length = static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[2]) << 8 |
                                        static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[4]) << 24;
                const std::string_view text(reinterpret_cast<const char*>(p + 5), length);
                p += 5 + length;
                if (IsAscii(text)) {
                    v = {Kind::Text, text};
                } else if (IsUnconvertible(row * fields + f)) {
                    v = {Kind::Unconvertible, text};
                } else {
                    v = {Kind::Text, NextConverted(c)};
                }
                break;
            }
        }
        if (f == field) return v;
    }
}

bool DataSetRows::IsUnconvertible(size_t value) const {
    return !unconvertible_.empty() && std::binary_search(unconvertible_.begin(), unconvertible_.end(), value);
}

bool DataSetRows::RowHasUnconvertible(size_t row) const {
    if (unconvertible_.empty()) return false;
    const size_t first = row * fields_.size();
    const auto it = std::lower_bound(unconvertible_.begin(), unconvertible_.end(), first);
    return it != unconvertible_.end() && *it < first + fields_.size();
}

}  // namespace plat
