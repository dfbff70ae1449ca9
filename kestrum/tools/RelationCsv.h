// The CSV form of the relation table that export writes and import reads: UTF-8, a header
// line naming the four columns, RFC 4180 quoting.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kestrum/tools/RelationRows.h"

namespace kestrum {

inline constexpr std::string_view kRelationCsvHeader =
    "relationcode,relationname,spell,fivestrokes";

// The relations as CSV: the header line, then one line per relation in the given order,
// each line ended by CR LF. A field is quoted when it holds a comma, a quote, CR or LF, with
// each quote inside doubled; a NULL code is an empty field.
std::string RelationsCsv(std::span<const StoredRelation> relations);

// A file that cannot be read as CSV of this table. The message says what is wrong and
// where (the line).
class CsvFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~CsvFileError() override;
};

// One record: the line it starts on (the first line is 1) and its fields, unquoted.
struct CsvRecord {
    size_t line = 0;
    std::vector<std::string> fields;
};

// Reads CSV text record by record, calling `record` for each; a byte-order mark at the start
// is skipped, lines may end in CR LF or LF, and empty lines are skipped. Raises CsvFileError
// for text that is not UTF-8 (naming the first such line), for a file without any record,
// for a quoted field that is never closed and for text after a closing quote.
void ReadCsv(std::string_view text, const std::function<void(const CsvRecord&)>& record);

// Raises CsvFileError unless the record is the header line of this table.
void CheckRelationCsvHeader(const CsvRecord& header);

}  // namespace kestrum
