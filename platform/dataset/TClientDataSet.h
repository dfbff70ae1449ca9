// The client dataset: the rows of one data packet, with a current record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Variant.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/DataSetRows.h"
#include "platform/ui/TComponent.h"

namespace plat {

class TClientDataSet;

// A field of the dataset, read on the dataset's current record.
class PLATFORM_API TField {
  public:
    TField(const TClientDataSet* dataSet, int index) : dataSet_(dataSet), index_(index) {}

    AnsiString FieldName() const;  // GB2312
    FieldType DataType() const;
    inline bool IsNull() const;
    // The value on the current record as GB2312 text: empty for a field without value,
    // decimal for an integer. Raises EConvertError for text GB2312 cannot hold.
    inline AnsiString AsString() const;
    // The same text without a copy: the view stays valid until the dataset loads other rows
    // or closes. Raises as AsString does.
    inline std::string_view AsStringView() const;
    // Whether the value is text that GB2312 cannot hold.
    inline bool IsUnconvertible() const;
    // The value as AsString gives it, except that in text GB2312 cannot hold each such
    // character is replaced by mark (GB2312 text): for showing a row that must stay visible.
    AnsiString AsMarkedString(std::string_view mark) const;

  private:
    const TClientDataSet* dataSet_;
    int index_;
};

// The rows are kept as the module reads them (DataSetRows): every text checked when the packet
// is loaded and given in GB2312, converted once when first read, so that reading a value copies
// nothing.
class PLATFORM_API TClientDataSet : public TComponent {
  public:
    explicit TClientDataSet(TComponent* owner);
    ~TClientDataSet() override;

    // Loads a packet (a byte-array variant): the previous rows are dropped and the dataset
    // opens on the first row. A malformed packet (a text that is not UTF-8 included), or a
    // variant that is not a byte array, raises EDataPacketError and leaves the previous rows
    // in place.
    void SetData(const Variant& packet);

    bool Active() const { return active_; }
    int RecordCount() const { return records_; }
    int GetFieldCount() const { return static_cast<int>(fields_.size()); }
    // Raises EListError for an index outside the fields.
    TField& Fields(int index) {
        if (index < 0 || index >= GetFieldCount()) ThrowFieldIndex(index);
        return fields_[static_cast<size_t>(index)];
    }
    // Current record, counted from 0; RecordCount() when past the end.
    int RecNo() const { return recNo_; }
    void First() { recNo_ = 0; }
    void Next() {
        if (recNo_ < records_) ++recNo_;
    }
    bool Eof() const { return recNo_ >= records_; }

    // Whether a value of any record is text that GB2312 cannot hold.
    bool HasUnconvertible() const { return rows_ && rows_->HasUnconvertible(); }

    // The loaded rows, which stay as they are for whoever keeps them after the dataset loads
    // other rows or closes; none while the dataset is closed.
    const std::shared_ptr<const DataSetRows>& Rows() const { return rows_; }

    // Closes the dataset: no rows, no fields.
    void Close();

  private:
    friend class TField;

    [[noreturn]] static void ThrowFieldIndex(int index);
    // The value of a field on the current record, which is not past the end.
    size_t At(int field) const {
        return static_cast<size_t>(recNo_) * fields_.size() + static_cast<size_t>(field);
    }
    DataSetRows::Value Value(int field) const {
        return rows_->At(static_cast<size_t>(recNo_), static_cast<size_t>(field));
    }
    // Raises the EConvertError of text that GB2312 cannot hold, naming its character.
    [[noreturn]] void ThrowUnconvertible(size_t at) const;

    bool active_ = false;
    std::shared_ptr<const DataSetRows> rows_;
    std::vector<TField> fields_;
    int records_ = 0;
    int recNo_ = 0;
};

inline bool TField::IsNull() const {
    if (dataSet_->Eof()) return true;
    return dataSet_->Value(index_).kind == DataSetRows::Kind::Null;
}

inline std::string_view TField::AsStringView() const {
    const TClientDataSet& ds = *dataSet_;
    if (ds.Eof()) return {};
    const DataSetRows::Value value = ds.Value(index_);
    if (value.kind == DataSetRows::Kind::Unconvertible) ds.ThrowUnconvertible(ds.At(index_));
    return value.bytes;
}

inline AnsiString TField::AsString() const {
    return AnsiString(AsStringView());
}

inline bool TField::IsUnconvertible() const {
    if (dataSet_->Eof()) return false;
    return dataSet_->Value(index_).kind == DataSetRows::Kind::Unconvertible;
}

}  // namespace plat
