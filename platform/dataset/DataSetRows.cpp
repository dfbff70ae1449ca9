// Loading a data packet's rows: every row placed and every text checked as the packet is
// validated; then finding a value by walking its row, and converting a text the first time it
// is read.
#include "platform/dataset/DataSetRows.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <new>

#include "platform/Exceptions.h"
#include "platform/dataset/PacketWalk.h"
#include "platform/text/CodePage.h"

namespace plat {

// The texts converted so far: for each value the number of its text (0: none yet), and the
// texts in blocks that are never moved, so that a view once given stays valid. The numbers are
// kept in pages of values, each made when a value in it is first converted: reading a few rows
// of a long result costs a page or two.
class DataSetRows::Converted {
  public:
    explicit Converted(size_t values) : pages_((values + kPageValues - 1) / kPageValues) {}

    // The text made for the value, or none.
    const std::string_view* Find(size_t value) const {
        const std::unique_ptr<uint32_t[]>& page = pages_[value / kPageValues];
        const uint32_t number = page ? page[value % kPageValues] : 0;
        return number ? &texts_[number - 1] : nullptr;
    }
    // Room for at most n bytes of a text, which Keep then makes the value's.
    char* Room(size_t n) {
        if (blocks_.empty() || used_ + n > blockSize_) {
            blockSize_ = std::max(kBlock, n);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
            used_ = 0;
        }
        return blocks_.back().get() + used_;
    }
    std::string_view Keep(size_t value, size_t length) {
        std::unique_ptr<uint32_t[]>& page = pages_[value / kPageValues];
        if (!page) page = std::make_unique<uint32_t[]>(kPageValues);
        const std::string_view text(blocks_.back().get() + used_, length);
        used_ += length;
        texts_.push_back(text);
        page[value % kPageValues] = static_cast<uint32_t>(texts_.size());
        return text;
    }

  private:
    static constexpr size_t kPageValues = 1024;
    static constexpr size_t kBlock = 4096;
    std::vector<std::unique_ptr<uint32_t[]>> pages_;
    std::vector<std::string_view> texts_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockSize_ = 0;
    size_t used_ = 0;
};

DataSetRows::DataSetRows(std::shared_ptr<const ByteArray> packet) : packet_(std::move(packet)) {
    if (!packet_) throw EDataPacketError("malformed data packet: no bytes");
    size_t row = 0;
    size_t fields = 0;
    fields_ = packet::Walk(
        *packet_,
        [&](size_t rows, size_t fieldCount) {
            // The packet's row count is checked against its size before the walk calls this.
            rows_ = rows;
            fields = fieldCount;
            starts_ = std::make_unique_for_overwrite<uint32_t[]>(rows);
        },
        [&](size_t offset) { starts_[row++] = static_cast<uint32_t>(offset); },
        [&](size_t r, size_t field, DataPacket::Tag tag, std::string_view bytes) {
            // ASCII is the same in GB2312; any other text is known to convert, or not, from here
            // on.
            if (tag != DataPacket::Tag::Text || IsAscii(bytes)) return;
            switch (CheckUtf8ToAnsi(bytes)) {
                case Utf8ToAnsiResult::Done:
                    return;
                case Utf8ToAnsiResult::Invalid:
                    throw DataPacket::TextNotUtf8(r, field);
                case Utf8ToAnsiResult::Unrepresentable:
                    // Kept as it came, to be refused with its character when read.
                    unconvertible_.push_back(r * fields + field);
                    return;
            }
        });
}

DataSetRows::~DataSetRows() = default;

DataSetRows::Value DataSetRows::At(size_t row, size_t field) const {
    const size_t value = row * fields_.size() + field;
    // The packet was validated when it was loaded: every value of the row is there and well
    // formed.
    const uint8_t* p = packet_->data() + starts_[row];
    for (size_t f = 0; f < field; ++f) p = packet::ReadValue(p).next;
    const packet::ValueAt at = packet::ReadValue(p);
    const std::string_view bytes(reinterpret_cast<const char*>(at.bytes), at.length);
    switch (at.tag) {
        case DataPacket::Tag::Null:
            break;
        case DataPacket::Tag::Integer:
            return {Kind::Text, ConvertedText(value, DataPacket::Tag::Integer, bytes)};
        case DataPacket::Tag::Text:
            if (IsAscii(bytes)) return {Kind::Text, bytes};
            if (IsUnconvertible(value)) return {Kind::Unconvertible, bytes};
            return {Kind::Text, ConvertedText(value, DataPacket::Tag::Text, bytes)};
    }
    return {Kind::Null, {}};
}

std::string_view DataSetRows::ConvertedText(size_t value, DataPacket::Tag tag,
                                            std::string_view bytes) const {
    if (!converted_) converted_ = std::make_unique<Converted>(rows_ * fields_.size());
    if (const std::string_view* made = converted_->Find(value)) return *made;
    if (tag == DataPacket::Tag::Integer) {
        uint64_t number = 0;
        for (int i = 0; i < 8; ++i)
            number |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        char* out = converted_->Room(20);
        const char* end = std::to_chars(out, out + 20, static_cast<int64_t>(number)).ptr;
        return converted_->Keep(value, static_cast<size_t>(end - out));
    }
    // GB2312 is never longer than UTF-8; the load found that the text converts.
    size_t length = 0;
    [[maybe_unused]] const Utf8ToAnsiResult result =
        Utf8ToAnsiInto(bytes, converted_->Room(bytes.size()), length);
    assert(result == Utf8ToAnsiResult::Done &&
           "a loaded text converts as it did when it was checked");
    return converted_->Keep(value, length);
}

bool DataSetRows::IsUnconvertible(size_t value) const {
    return !unconvertible_.empty() &&
           std::binary_search(unconvertible_.begin(), unconvertible_.end(), value);
}

bool DataSetRows::RowHasUnconvertible(size_t row) const {
    if (unconvertible_.empty()) return false;
    const size_t first = row * fields_.size();
    const auto it = std::lower_bound(unconvertible_.begin(), unconvertible_.end(), first);
    return it != unconvertible_.end() && *it < first + fields_.size();
}

}  // namespace plat
