// The client dataset over a validated data packet.
#include "platform/dataset/TClientDataSet.h"

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace plat {

AnsiString TField::FieldName() const {
    return Utf8ToAnsi(dataSet_->packet_->Fields()[static_cast<size_t>(index_)].name);
}

FieldType TField::DataType() const {
    return dataSet_->packet_->Fields()[static_cast<size_t>(index_)].type;
}

bool TField::IsNull() const {
    if (dataSet_->Eof()) return true;
    return dataSet_->CurrentCell(index_).tag == DataPacket::Tag::Null;
}

AnsiString TField::AsString() const {
    if (dataSet_->Eof()) return {};
    const DataPacket& packet = *dataSet_->packet_;
    const DataPacket::Cell& cell = dataSet_->CurrentCell(index_);
    switch (cell.tag) {
        case DataPacket::Tag::Null: return {};
        case DataPacket::Tag::Integer: return IntToStr(packet.Integer(cell));
        case DataPacket::Tag::Text: return Utf8ToAnsi(packet.Text(cell));
    }
    return {};
}

TClientDataSet::TClientDataSet(TComponent* owner) : TComponent(owner) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetData(const Variant& packet) {
    if (packet.Deref().Type() != VarType::ByteArray) {
        throw EDataPacketError("malformed data packet: " + packet.Describe() +
                               " is not a byte array");
    }
    auto loaded = std::make_unique<DataPacket>(packet.ShareByteArray());
    std::vector<TField> fields;
    for (size_t i = 0; i < loaded->Fields().size(); ++i) fields.emplace_back(this, static_cast<int>(i));
    packet_ = std::move(loaded);
    fields_ = std::move(fields);
    recNo_ = 0;
    cellsRecNo_ = -1;
}

const DataPacket::Cell& TClientDataSet::CurrentCell(int field) const {
    if (cellsRecNo_ != recNo_) {
        packet_->RowCells(static_cast<size_t>(recNo_), cells_);
        cellsRecNo_ = recNo_;
    }
    return cells_[static_cast<size_t>(field)];
}

int TClientDataSet::RecordCount() const {
    return packet_ ? static_cast<int>(packet_->RowCount()) : 0;
}

int TClientDataSet::GetFieldCount() const { return static_cast<int>(fields_.size()); }

TField& TClientDataSet::Fields(int index) {
    if (index < 0 || index >= GetFieldCount()) {
        throw EListError("field index out of range (" + std::to_string(index) + ")");
    }
    return fields_[static_cast<size_t>(index)];
}

void TClientDataSet::Next() {
    if (recNo_ < RecordCount()) ++recNo_;
}

void TClientDataSet::Close() {
    packet_.reset();
    fields_.clear();
    recNo_ = 0;
    cellsRecNo_ = -1;
}

}  // namespace plat
