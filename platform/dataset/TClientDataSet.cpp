// The client dataset: a validated packet's rows (DataSetRows) and a current record.
#include "platform/dataset/TClientDataSet.h"

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace plat {

AnsiString TField::FieldName() const {
    return Utf8ToAnsi(dataSet_->rows_->Fields()[static_cast<size_t>(index_)].name);
}

FieldType TField::DataType() const {
    return dataSet_->rows_->Fields()[static_cast<size_t>(index_)].type;
}

// Past the last record IsUnconvertible is false and AsString gives an empty text, so At is
// computed only for a record that exists.
AnsiString TField::AsMarkedString(std::string_view mark) const {
    if (!IsUnconvertible()) return AsString();
    return Utf8ToAnsiMarked(dataSet_->rows_->Bytes(dataSet_->At(index_)), mark);
}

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
    // Nothing changes before the whole packet has been read.
    auto rows = std::make_shared<const DataSetRows>(packet.ShareByteArray());
    // Built aside, so that a failed allocation leaves the old rows and fields in place. A field
    // holds only the dataset and its index, so it follows recNo_ without being updated.
    std::vector<TField> fields;
    fields.reserve(rows->FieldCount());
    for (size_t i = 0; i < rows->FieldCount(); ++i) fields.emplace_back(this, static_cast<int>(i));
    // Read before the move below, which leaves rows null.
    records_ = static_cast<int>(rows->RowCount());
    rows_ = std::move(rows);
    fields_ = std::move(fields);
    recNo_ = 0;
    active_ = true;
}

// Converts the text again only for the exception that the conversion raises.
void TClientDataSet::ThrowUnconvertible(size_t at) const {
    Utf8ToAnsi(rows_->Bytes(at));
    throw EConvertError("text that GB2312 cannot hold");  // not reached: the conversion raises
}

// Drops only the dataset's own share of the rows: a holder of Rows() keeps them. References
// obtained from Fields() dangle afterwards. With both counts at 0, Eof() is true.
void TClientDataSet::Close() {
    active_ = false;
    rows_.reset();
    fields_.clear();
    records_ = 0;
    recNo_ = 0;
}

}  // namespace plat
