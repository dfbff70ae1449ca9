// The data packet reader on any bytes, as a client dataset loads what a host sends.
// Properties: a packet is either refused with EDataPacketError or read in full; a packet that
// was read is written again byte for byte by the packet writer (the format has one encoding
// of each result); a client dataset loads it with the same rows and gives every value as
// text, or EConvertError for text outside GB2312, which it flags and gives with a mark in
// place of each character GB2312 lacks, as valid GB2312 text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/text/CodePage.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const plat::ByteArray>(data, data + size);
    std::unique_ptr<plat::DataPacket> packet;
    try {
        packet = std::make_unique<plat::DataPacket>(bytes);
    } catch (const plat::EDataPacketError&) {
        return 0;
    }

    plat::DataPacketWriter writer(packet->Fields());
    for (size_t row = 0; row < packet->RowCount(); ++row) {
        for (size_t field = 0; field < packet->Fields().size(); ++field) {
            const plat::DataPacket::Cell& cell = packet->At(row, field);
            switch (cell.tag) {
                case plat::DataPacket::Tag::Null:
                    writer.AddNull();
                    break;
                case plat::DataPacket::Tag::Text:
                    writer.AddText(packet->Text(cell));
                    break;
                case plat::DataPacket::Tag::Integer:
                    writer.AddInteger(packet->Integer(cell));
                    break;
            }
        }
    }
    Require(writer.FinishBytes() == *bytes, "a packet read is written again byte for byte");

    plat::TClientDataSet dataSet(nullptr);
    dataSet.SetData(plat::Variant(plat::ByteArray(data, data + size)));
    Require(dataSet.RecordCount() == static_cast<int>(packet->RowCount()),
            "the dataset has every row");
    Require(dataSet.GetFieldCount() == static_cast<int>(packet->Fields().size()),
            "and every field");
    bool unconvertible = false;
    for (; !dataSet.Eof(); dataSet.Next()) {
        for (int i = 0; i < dataSet.GetFieldCount(); ++i) {
            plat::TField& field = dataSet.Fields(i);
            const plat::AnsiString marked = field.AsMarkedString("\xA1\xF5");
            Require(plat::IsValidAnsi(marked), "a marked text is GB2312");
            if (field.IsUnconvertible()) {
                unconvertible = true;
                continue;
            }
            Require(marked == field.AsString(), "a convertible text is given unmarked");
            try {
                (void)field.FieldName();
            } catch (const plat::EConvertError&) {
                // A field name that GB2312 cannot hold.
            }
        }
    }
    Require(unconvertible == dataSet.HasUnconvertible(),
            "the dataset says whether it has such text");
    return 0;
}
