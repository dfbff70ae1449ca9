// The relation table's CSV form, as import reads a file and export writes one.
// Properties: for any bytes the reader either refuses the file with CsvFileError or hands
// over records whose fields the window's rules then check without failing; and the rows of
// four fields, written by the export's writer and read again, come back field for field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrum/tools/RelationCsv.h"
#include "kestrum/tools/RelationRules.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<kestrum::StoredRelation> rows;
    size_t lastLine = 0;
    try {
        kestrum::ReadCsv(text, [&](const kestrum::CsvRecord& record) {
            Require(record.line > lastLine, "records come in the order of their lines");
            lastLine = record.line;
            Require(!record.fields.empty(), "a record has a field");
            if (record.fields.size() != 4) return;
            kestrum::RelationFields fields{record.fields[0], record.fields[1], record.fields[2],
                                           record.fields[3]};
            kestrum::TrimAndCheck(fields);
            rows.push_back(
                {record.fields[0], record.fields[1], record.fields[2], record.fields[3]});
        });
    } catch (const kestrum::CsvFileError&) {
        return 0;
    }
    std::vector<std::vector<std::string>> back;
    bool header = false;
    kestrum::ReadCsv(kestrum::RelationsCsv(rows), [&](const kestrum::CsvRecord& record) {
        if (header) back.push_back(record.fields);
        header = true;
    });
    Require(back.size() == rows.size(), "every written row is read again");
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string> written = {rows[i].code, rows[i].name, *rows[i].spell,
                                                  *rows[i].fivestrokes};
        Require(back[i] == written, "a written row reads back field for field");
    }
    return 0;
}
