// The CSV form of the relation table that export writes and import reads: a header line
// naming the four columns, RFC 4180 quoting, and values that a spreadsheet would take for a
// formula guarded so that it shows them as text. The text here is UTF-8; the encodings of
// files are CsvText.h's concern.
#pragma once

#include <array>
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

// The relation window's captions of the four columns, which a header may name them by.
inline constexpr std::string_view kRelationCaptions[] = {"亲属编码", "亲属名称", "拼音码",
                                                         "五笔码"};

// ---- Values a spreadsheet would run as formulas
//
// A spreadsheet reads a cell that starts with =, +, - or @ as a formula, and one that starts
// with a tab or a carriage return may hide one. Export writes such a stored value after a
// single quote ('), which a spreadsheet shows as part of the text and writes back as it is;
// import reads a field starting with a quote followed by one of those characters as the
// value without that quote. So that the mapping is one to one, a value that itself starts
// with quotes followed by one of those characters ('=1) gets one quote more (''=1), and a
// quote followed by anything else ('s) is plain text both ways. Import never takes such a
// value as a new one: a guarded field must be the stored value (ImportCommand.cpp).

// Whether the value starts with =, +, -, @, a tab or a carriage return.
bool StartsAsFormula(std::string_view value);
// Whether the text is a guarded value: one or more quotes, then one of those characters.
bool IsGuardedCell(std::string_view text);
// The value as export writes it: after a quote when the value is a formula's start, or
// quotes and one (StartsAsFormula or IsGuardedCell); as it is otherwise.
std::string GuardedCell(std::string_view value);

// How RelationsCsv writes values.
enum class CellText {
    AsStored,  // every value as it is
    Guarded,   // through GuardedCell, for files a spreadsheet may open
};

// The relations as CSV: the header line, then one line per relation in the given order,
// each line ended by CR LF. A field is quoted when it holds a comma, a quote, CR or LF, with
// each quote inside doubled; a NULL code is an empty field.
std::string RelationsCsv(std::span<const StoredRelation> relations,
                         CellText cells = CellText::AsStored);

// ---- Reading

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

// Reads CSV records one by one from UTF-8 text that a source hands over piece by piece, so
// that only the record being read is held. Lines may end in CR LF or LF, and empty lines are
// skipped. Next raises CsvFileError for a quoted field that is never closed and for text
// after a closing quote.
class CsvReader {
  public:
    // Gives the next piece of the text, valid until the next call; an empty piece at the end.
    using Source = std::function<std::string_view()>;

    explicit CsvReader(Source source);

    // Reads the next record into `record`; false at the end of the text.
    bool Next(CsvRecord& record);

  private:
    // The next byte, or -1 at the end; Peek leaves it to be read.
    int Get();
    int Peek();
    bool Refill();
    [[noreturn]] void TextAfterQuote() const;

    Source source_;
    std::string_view piece_;
    size_t at_ = 0;
    int pushed_ = -1;  // a byte read and given back
    bool ended_ = false;
    size_t line_ = 1;
};

// Reads whole CSV text record by record, calling `record` for each; a byte-order mark at the
// start is skipped. Raises CsvFileError as CsvReader does, for text that is not UTF-8
// (naming the first such line) and for text without any record.
void ReadCsv(std::string_view text, const std::function<void(const CsvRecord&)>& record);

// Where the four columns of the table lie in a file's records: field[k] is the place of
// kRelationColumns[k] among the fields; every record has `count` fields.
struct RelationColumns {
    std::array<size_t, 4> field{};
    size_t count = 0;
};

// The columns a header line names, in any order, each by its name in the table (any case)
// or by the window's caption, blanks around it aside. Raises CsvFileError naming a column
// that is missing, one named twice and one that is none of the table's.
RelationColumns RelationColumnsOf(const CsvRecord& header);

// Raises the CsvFileError of a file without a line.
[[noreturn]] void ThrowEmptyCsv();

}  // namespace kestrum
