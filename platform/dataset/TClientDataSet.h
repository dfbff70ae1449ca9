// The client dataset: the rows of one data packet, with a current record.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Variant.h"
#include "platform/dataset/DataPacket.h"
#include "platform/ui/TComponent.h"

namespace plat {

class TClientDataSet;

// A field of the dataset, read on the dataset's current record.
class PLATFORM_API TField {
public:
    TField(const TClientDataSet* dataSet, int index) : dataSet_(dataSet), index_(index) {}

    AnsiString FieldName() const;  // GB2312
    FieldType DataType() const;
    bool IsNull() const;
    // The value on the current record as GB2312 text: empty for a field without value,
    // decimal for an integer. Raises EConvertError for text GB2312 cannot hold.
    AnsiString AsString() const;

private:
    const TClientDataSet* dataSet_;
    int index_;
};

class PLATFORM_API TClientDataSet : public TComponent {
public:
    explicit TClientDataSet(TComponent* owner);
    ~TClientDataSet() override;

    // Loads a packet (a byte-array variant): the previous rows are dropped and the dataset
    // opens on the first row. A malformed packet, or a variant that is not a byte array,
    // raises EDataPacketError and leaves the previous rows in place.
    void SetData(const Variant& packet);

    bool Active() const { return packet_ != nullptr; }
    int RecordCount() const;
    int GetFieldCount() const;
    // Raises EListError for an index outside the fields.
    TField& Fields(int index);
    // Current record, counted from 0; RecordCount() when past the end.
    int RecNo() const { return recNo_; }
    void First() { recNo_ = 0; }
    void Next();
    bool Eof() const { return recNo_ >= RecordCount(); }

    // Closes the dataset: no rows, no fields.
    void Close();

private:
    friend class TField;
    // The value of a field on the current record (which must not be past the end). The
    // record's values are found in the packet once, when a field of it is first read.
    const DataPacket::Cell& CurrentCell(int field) const;

    std::unique_ptr<DataPacket> packet_;
    std::vector<TField> fields_;
    int recNo_ = 0;
    mutable std::vector<DataPacket::Cell> cells_;
    mutable int cellsRecNo_ = -1;  // the record cells_ holds, -1 for none
};

}  // namespace plat
