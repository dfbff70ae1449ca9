// Loading a data packet's rows: every value placed as the packet is validated, texts that are
// not ASCII converted to GB2312 once.
#include "platform/dataset/DataSetRows.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>

#include "platform/Exceptions.h"
#include "platform/dataset/PacketWalk.h"
#include "platform/text/CodePage.h"

namespace plat {

void DataSetRows::FreeBytes::operator()(char* bytes) const { std::free(bytes); }

// Places each value while the packet is validated. The converted block starts at the packet's
// size, which holds every converted text (GB2312 is never longer than UTF-8, and a length takes
// fewer bytes than a packet value's tag and length), and grows only for long decimal integers.
// Memory is taken from the system only where bytes are written, and the block is cut to what
// it holds at the end.
class DataSetRows::Loader {
public:
    Loader(DataSetRows& rows, const ByteArray& packet)
        : rows_(rows), packet_(reinterpret_cast<const char*>(packet.data())), capacity_(packet.size()) {
        rows_.converted_.reset(static_cast<char*>(std::malloc(capacity_ ? capacity_ : 1)));
        if (!rows_.converted_) throw std::bad_alloc();
    }

    // Every value has its place from the start: the packet's row count is checked against its
    // size before Begin.
    void Begin(size_t rows, size_t fields) {
        rows_.rows_ = rows;
        rows_.where_ = std::make_unique_for_overwrite<uint32_t[]>(rows * fields);
        rows_.places_ = std::make_unique_for_overwrite<Place[]>(rows * fields);
    }

    void Value(size_t row, size_t field, DataPacket::Tag tag, std::string_view bytes) {
        Place place = Place::Null;
        uint32_t where = 0;
        switch (tag) {
            case DataPacket::Tag::Null: break;
            case DataPacket::Tag::Integer: {
                uint64_t value = 0;
                for (int i = 0; i < 8; ++i) {
                    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
                }
                char decimal[24];
                const auto end =
                    std::to_chars(decimal, decimal + sizeof decimal, static_cast<int64_t>(value)).ptr;
                place = Place::Converted;
                where = Append(std::string_view(decimal, static_cast<size_t>(end - decimal)));
                break;
            }
            case DataPacket::Tag::Text: {
                // ASCII is the same in GB2312: it stays where it is.
                if (IsAscii(bytes)) {
                    place = Place::Packet;
                    where = static_cast<uint32_t>(bytes.data() - packet_);
                    break;
                }
                char* out = Room(bytes.size());
                size_t length = 0;
                switch (Utf8ToAnsiInto(bytes, out, length)) {
                    case Utf8ToAnsiResult::Done:
                        place = Place::Converted;
                        where = Commit(length);
                        break;
                    case Utf8ToAnsiResult::Invalid: throw DataPacket::TextNotUtf8(row, field);
                    case Utf8ToAnsiResult::Unrepresentable:
                        // Kept as it came, to be refused with its character when read.
                        place = Place::Unconvertible;
                        where = static_cast<uint32_t>(bytes.data() - packet_);
                        rows_.hasUnconvertible_ = true;
                        break;
                }
                break;
            }
        }
        rows_.where_[next_] = where;
        rows_.places_[next_] = place;
        ++next_;
    }

    // Cuts the converted block to what it holds.
    void Finish() {
        if (char* cut = static_cast<char*>(std::realloc(rows_.converted_.get(), size_ ? size_ : 1))) {
            rows_.converted_.release();
            rows_.converted_.reset(cut);
        }
    }

private:
    // Room for a text of at most n bytes after its length.
    char* Room(size_t n) {
        // Offsets are 32 bits: no packet's values come near.
        if (n + 4 > UINT32_MAX - size_) throw EDataPacketError("data packet too large");
        if (size_ + 4 + n > capacity_) {
            const size_t grown = std::max(capacity_ * 2, size_ + 4 + n);
            char* bytes = static_cast<char*>(std::realloc(rows_.converted_.get(), grown));
            if (!bytes) throw std::bad_alloc();
            rows_.converted_.release();
            rows_.converted_.reset(bytes);
            capacity_ = grown;
        }
        return rows_.converted_.get() + size_ + 4;
    }
    // Writes the length before the text Room gave and returns where the text is.
    uint32_t Commit(size_t length) {
        char* at = rows_.converted_.get() + size_;
        for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(length >> (8 * i));
        const auto where = static_cast<uint32_t>(size_ + 4);
        size_ += 4 + length;
        return where;
    }
    uint32_t Append(std::string_view text) {
        std::memcpy(Room(text.size()), text.data(), text.size());
        return Commit(text.size());
    }

    DataSetRows& rows_;
    const char* packet_;
    size_t capacity_;
    size_t size_ = 0;
    size_t next_ = 0;  // the value to come, counted through the rows
};

DataSetRows::DataSetRows(std::shared_ptr<const ByteArray> packet) : packet_(std::move(packet)) {
    if (!packet_) throw EDataPacketError("malformed data packet: no bytes");
    Loader loader(*this, *packet_);
    fields_ = packet::Walk(
        *packet_, [&](size_t rows, size_t fields) { loader.Begin(rows, fields); }, [](size_t) {},
        [&](size_t row, size_t field, DataPacket::Tag tag, std::string_view bytes) {
            loader.Value(row, field, tag, bytes);
        });
    loader.Finish();
}

DataSetRows::~DataSetRows() = default;

bool DataSetRows::RowHasUnconvertible(size_t row) const {
    if (!hasUnconvertible_) return false;
    const size_t first = row * fields_.size();
    return std::any_of(places_.get() + first, places_.get() + first + fields_.size(),
                       [](Place place) { return place == Place::Unconvertible; });
}

}  // namespace plat
