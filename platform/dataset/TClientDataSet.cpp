// The client dataset: a validated packet, its texts converted to GB2312 as it is loaded.
#include "platform/dataset/TClientDataSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"
#include "platform/text/SmallCopy.h"

namespace plat {

AnsiString TField::FieldName() const {
    return Utf8ToAnsi(dataSet_->defs_[static_cast<size_t>(index_)].name);
}

FieldType TField::DataType() const { return dataSet_->defs_[static_cast<size_t>(index_)].type; }

AnsiString TField::AsMarkedString(std::string_view mark) const {
    if (!IsUnconvertible()) return AsString();
    const TClientDataSet& ds = *dataSet_;
    const size_t at = ds.At(index_);
    return Utf8ToAnsiMarked(std::string_view(ds.texts_.get() + ds.stored_[at].offset, ds.stored_[at].length),
                            mark);
}

void TClientDataSet::FreeBytes::operator()(char* bytes) const { std::free(bytes); }

// Builds the rows while the packet is validated: each text converted once, into one block of
// bytes that grows as it must (it starts at the packet's size, which every text fits in, since
// GB2312 is never longer than UTF-8; decimal integers may be longer than their eight bytes).
class TClientDataSet::Loader final : public DataPacket::ValueReader {
public:
    explicit Loader(size_t packetBytes) : capacity_(packetBytes) {
        texts_.reset(static_cast<char*>(std::malloc(capacity_ ? capacity_ : 1)));
        if (!texts_) throw std::bad_alloc();
    }

    // Every value has its place from the start: the packet's row count is checked against its
    // size before Begin.
    void Begin(size_t rows, size_t fields) override {
        stored_.resize(rows * fields);
        kinds_.resize(rows * fields);
    }

    void Value(size_t row, size_t field, DataPacket::Tag tag, std::string_view bytes) override {
        Kind kind = Kind::Text;
        const size_t offset = size_;
        switch (tag) {
            case DataPacket::Tag::Null: kind = Kind::Null; break;
            case DataPacket::Tag::Integer: {
                uint64_t value = 0;
                for (int i = 0; i < 8; ++i) {
                    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
                }
                Append(IntToStr(static_cast<int64_t>(value)));
                break;
            }
            case DataPacket::Tag::Text: {
                // ASCII is the same in GB2312.
                if (IsAscii(bytes)) {
                    Append(bytes);
                    break;
                }
                Reserve(bytes.size());
                size_t length = 0;
                switch (Utf8ToAnsiInto(bytes, texts_.get() + size_, length)) {
                    case Utf8ToAnsiResult::Done: size_ += length; break;
                    case Utf8ToAnsiResult::Invalid: throw DataPacket::TextNotUtf8(row, field);
                    case Utf8ToAnsiResult::Unrepresentable:
                        // Kept as it came, to be refused with its character when read.
                        kind = Kind::Unconvertible;
                        unconvertible_ = true;
                        Append(bytes);
                        break;
                }
                break;
            }
        }
        stored_[next_] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(size_ - offset)};
        kinds_[next_] = kind;
        ++next_;
    }

    // Hands the rows to the dataset, the block cut to what it holds.
    void MoveTo(TClientDataSet& dataSet) {
        if (char* cut = static_cast<char*>(std::realloc(texts_.get(), size_ ? size_ : 1))) {
            texts_.release();
            texts_.reset(cut);
        }
        dataSet.texts_ = std::move(texts_);
        dataSet.stored_ = std::move(stored_);
        dataSet.kinds_ = std::move(kinds_);
        dataSet.hasUnconvertible_ = unconvertible_;
    }

private:
    void Reserve(size_t more) {
        // Offsets are 32 bits: no packet's values come near.
        if (more > UINT32_MAX - size_) throw EDataPacketError("data packet too large");
        if (size_ + more <= capacity_) return;
        const size_t grown = std::max(capacity_ * 2, size_ + more);
        char* bytes = static_cast<char*>(std::realloc(texts_.get(), grown));
        if (!bytes) throw std::bad_alloc();
        texts_.release();
        texts_.reset(bytes);
        capacity_ = grown;
    }
    void Append(std::string_view bytes) {
        Reserve(bytes.size());
        CopySmall(texts_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

    std::unique_ptr<char, FreeBytes> texts_;
    size_t size_ = 0;
    size_t capacity_;
    size_t next_ = 0;  // the value to come, counted through the rows
    bool unconvertible_ = false;
    std::vector<Stored> stored_;
    std::vector<Kind> kinds_;
};

TClientDataSet::TClientDataSet(TComponent* owner) : TComponent(owner) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::ThrowFieldIndex(int index) {
    throw EListError("field index out of range (" + std::to_string(index) + ")");
}

void TClientDataSet::SetData(const Variant& packet) {
    if (packet.Deref().Type() != VarType::ByteArray) {
        throw EDataPacketError("malformed data packet: " + packet.Describe() +
                               " is not a byte array");
    }
    std::shared_ptr<const ByteArray> bytes = packet.ShareByteArray();
    Loader loader(bytes->size());
    const DataPacket loaded(std::move(bytes), loader);

    // Nothing changes before the whole packet has been read.
    std::vector<TField> fields;
    for (size_t i = 0; i < loaded.Fields().size(); ++i) fields.emplace_back(this, static_cast<int>(i));
    std::vector<FieldDef> defs = loaded.Fields();
    loader.MoveTo(*this);
    defs_ = std::move(defs);
    fields_ = std::move(fields);
    records_ = static_cast<int>(loaded.RowCount());
    recNo_ = 0;
    active_ = true;
}

void TClientDataSet::ThrowUnconvertible(size_t at) const {
    Utf8ToAnsi(std::string_view(texts_.get() + stored_[at].offset, stored_[at].length));
    throw EConvertError("text that GB2312 cannot hold");  // not reached: the conversion raises
}

void TClientDataSet::Close() {
    active_ = false;
    defs_.clear();
    fields_.clear();
    texts_.reset();
    stored_.clear();
    kinds_.clear();
    hasUnconvertible_ = false;
    records_ = 0;
    recNo_ = 0;
}

}  // namespace plat
