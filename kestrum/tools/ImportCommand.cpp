// kestrum-host import FILE [--dry-run] [--encoding E] [--max-size N]: relations from a CSV
// file whose header names the columns. The file is read twice, a line at a time, so that
// memory does not grow with its text:
//   1. every line is checked by the relation window's rules, without the database;
//   2. in one transaction that holds the table's write lock from the reading of the stored
//      rows to the commit (so no save made meanwhile is overwritten unseen), the stored codes
//      are compared with the file's for leading zeros a spreadsheet dropped, and the file is
//      read again to add new codes and rewrite changed ones, a batch of rows per statement.
// The second reading must find the same bytes as the first. One refused line, or any
// failure, writes nothing.
//
// A field that starts with quotes and then =, +, -, @, a tab or a carriage return is a value
// export guarded against spreadsheets (RelationCsv.h): it stands for the stored value without
// the first quote, and must be exactly that, since no value starting so is ever imported.
#include <algorithm>
#include <array>
#include <ostream>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/HistoryTable.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/CsvText.h"
#include "kestrum/tools/InputFile.h"
#include "kestrum/tools/ProgressBar.h"
#include "kestrum/tools/RelationCsv.h"
#include "kestrum/tools/RelationRules.h"
#include "kestrum/tools/ShownNames.h"
#include "kestrum/tools/StoredCodes.h"
#include "kestrum/tools/Tools.h"
#include "platform/text/AnsiString.h"

namespace kestrum {

namespace {

// Refused lines listed one by one; past this many only their number is told.
constexpr size_t kListedRefusals = 100;
// Rows added or rewritten by one statement.
constexpr size_t kBatchRows = 1000;

constexpr size_t kCode = 0;

struct Refusal {
    size_t line;
    std::string_view field;  // empty when the line as a whole is refused
    std::string reason;
};

// A file's refusals: the first kListedRefusals kept, the others only counted. A line's
// refusals are added one after another.
class Refusals {
  public:
    void Add(size_t line, std::string_view field, std::string reason) {
        if (total_ == 0 || line != lastLine_) ++lines_;
        lastLine_ = line;
        ++total_;
        if (listed_.size() < kListedRefusals) listed_.push_back({line, field, std::move(reason)});
    }
    bool Empty() const { return total_ == 0; }
    size_t Lines() const { return lines_; }

    void List(std::ostream& out) const {
        for (const Refusal& r : listed_) {
            if (r.field.empty()) {
                out << FormatMessage(_("line {1}: {2}\n"), {std::to_string(r.line), r.reason});
            } else {
                out << FormatMessage(_("line {1}, {2}: {3}\n"),
                                     {std::to_string(r.line), ColumnName(r.field), r.reason});
            }
        }
        if (total_ > listed_.size()) {
            out << FormatMessage(_("... and {1} more refusals.\n"),
                                 {std::to_string(total_ - listed_.size())});
        }
    }

  private:
    std::vector<Refusal> listed_;
    size_t total_ = 0;
    size_t lines_ = 0;
    size_t lastLine_ = 0;
};

// One data line: its values in the table's order as they would be stored, and which of them
// are guarded values that must be the stored ones.
struct FileLine {
    size_t line = 0;
    RelationFields fields;
    std::array<bool, 4> kept{};
    uint32_t slot = 0;

    std::string* Value(size_t column) {
        std::string* values[] = {&fields.code, &fields.name, &fields.spell, &fields.fivestrokes};
        return values[column];
    }
};

// What the first reading found.
struct Survey {
    CsvEncoding encoding = CsvEncoding::Utf8;
    bool guessed = false;  // GB18030, as the file is not UTF-8
    size_t dataLines = 0;
    Refusals refusals;
    FileCodes codes;
    bool zeroLed = false;  // some code starts with a zero
    bool anyKept = false;
    uint64_t fingerprint = 0;
    uint64_t bytes = 0;
};

// Reads the file from its first byte: the header line, then each data line to `onLine`.
template <class OnLine>
void ReadLines(InputFile& input, CsvEncoding encoding, OnLine&& onLine) {
    input.Rewind();
    CsvDecoder decoder(input, encoding);
    CsvReader reader([&] { return decoder.Next(); });
    CsvRecord record;
    if (!reader.Next(record)) ThrowEmptyCsv();
    for (const std::string& field : record.fields) {
        if (field.find('\0') == std::string::npos) continue;
        throw CsvFileError(FormatMessage(
            _("line {1} holds NUL characters, as UTF-16 text does: UTF-16 is read with its "
              "byte-order mark, or with --encoding utf-16"),
            {std::to_string(record.line)}));
    }
    const RelationColumns columns = RelationColumnsOf(record);
    while (reader.Next(record)) onLine(record, columns);
}

std::string_view LeadingBlanksOff(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    return text.substr(begin);
}

// Reads a data line's values as they would be stored and checks them by the window's rules
// and against formulas; a code must be 1 to 6 digits. Returns the refusals of the line.
std::vector<FieldRefusal> CheckLine(const CsvRecord& record, const RelationColumns& columns,
                                    FileLine& line) {
    line.line = record.line;
    std::vector<FieldRefusal> refused;
    for (size_t k = 0; k < std::size(kRelationColumns); ++k) {
        const std::string& raw = record.fields[columns.field[k]];
        std::string& value = *line.Value(k);
        const auto refuse = [&](std::string reason) {
            refused.push_back({kRelationColumns[k], std::move(reason)});
        };
        if (raw.starts_with('\t')) {
            refuse(
                _("starts with a tab, which may hide a formula from a spreadsheet; no value of "
                  "a relation may start with =, +, -, @, a tab or a carriage return"));
            continue;
        }
        if (raw.starts_with('\r')) {
            refuse(
                _("starts with a carriage return, which may hide a formula from a "
                  "spreadsheet; no value of a relation may start with =, +, -, @, a tab or a "
                  "carriage return"));
            continue;
        }
        const std::string_view lead = LeadingBlanksOff(raw);
        if (IsGuardedCell(lead)) {
            // Taken as it is, untrimmed: it must be the stored value to the byte.
            value.assign(lead.substr(1));
            line.kept[k] = true;
            if (k != kCode) continue;
        } else {
            value = raw;
        }
        if (std::optional<std::string> reason = TrimAndCheckField(k, value)) {
            refuse(std::move(*reason));
            continue;
        }
        if (StartsAsFormula(value)) {
            refuse(FormatMessage(_("\"{1}\" starts with \"{2}\", which a spreadsheet reads as a "
                                   "formula; no value of a relation may start with =, +, -, @, a "
                                   "tab or a carriage return"),
                                 {value, value.substr(0, 1)}));
        }
    }
    if (refused.empty() || refused.front().field != kRelationColumns[kCode])
        line.slot = *CodeSlot(line.fields.code);
    return refused;
}

// The refusal of a line without one field for each column the header names.
void RefuseFieldCount(const CsvRecord& record, const RelationColumns& columns, Refusals& refusals) {
    const std::string counts[] = {std::to_string(record.fields.size()),
                                  std::to_string(columns.count)};
    if (record.fields.size() > columns.count) {
        refusals.Add(
            record.line, {},
            FormatMessage(_("{1} fields where the header names {2}"), {counts[0], counts[1]}));
        return;
    }
    // The first column missing, as the header orders them.
    size_t first = 0;
    for (size_t k = 0; k < std::size(kRelationColumns); ++k) {
        if (columns.field[k] >= record.fields.size() &&
            (columns.field[first] < record.fields.size() ||
             columns.field[k] < columns.field[first]))
            first = k;
    }
    refusals.Add(
        record.line, kRelationColumns[first],
        FormatMessage(_("missing: {1} fields where the header names {2}"), {counts[0], counts[1]}));
}

// The first reading, in the given encoding: every line checked, the codes noted.
Survey SurveyIn(InputFile& input, CsvEncoding encoding) {
    Survey survey;
    survey.encoding = encoding;
    ReadLines(input, encoding, [&](const CsvRecord& record, const RelationColumns& columns) {
        ++survey.dataLines;
        if (record.fields.size() != columns.count) {
            RefuseFieldCount(record, columns, survey.refusals);
            return;
        }
        FileLine line;
        std::vector<FieldRefusal> refused = CheckLine(record, columns, line);
        const bool codeRefused =
            !refused.empty() && refused.front().field == kRelationColumns[kCode];
        if (!codeRefused) {
            if (const size_t before = survey.codes.Add(line.slot, record.line)) {
                refused.insert(refused.begin(),
                               {kRelationColumns[kCode],
                                FormatMessage(_("the code {1} is on line {2} already"),
                                              {line.fields.code, std::to_string(before)})});
            }
            survey.zeroLed |= line.fields.code.starts_with('0');
        }
        for (bool kept : line.kept) survey.anyKept |= kept;
        for (FieldRefusal& r : refused)
            survey.refusals.Add(record.line, r.field, std::move(r.reason));
    });
    survey.fingerprint = input.Fingerprint();
    survey.bytes = input.BytesRead();
    return survey;
}

// The first reading: in the encoding asked for, or, without one, UTF-8 and then GB18030 for
// a file that is not UTF-8 (and has no byte-order mark saying it is).
Survey SurveyFile(InputFile& input, CsvEncoding encoding) {
    if (encoding != CsvEncoding::Detect) return SurveyIn(input, encoding);
    size_t utf8Line = 0;
    try {
        return SurveyIn(input, CsvEncoding::Detect);
    } catch (const DecodeError& error) {
        input.Rewind();
        if (CsvDecoder(input, CsvEncoding::Detect).HasMark()) throw;
        utf8Line = error.Line();
    }
    try {
        Survey survey = SurveyIn(input, CsvEncoding::Gb18030);
        survey.guessed = true;
        return survey;
    } catch (const DecodeError& error) {
        throw DecodeError(FormatMessage(_("the file is neither UTF-8 text (line {1} is not) nor "
                                          "GB18030 text (line {2} is not); --encoding names its "
                                          "encoding: utf-8, utf-16 or gb18030"),
                                        {std::to_string(utf8Line), std::to_string(error.Line())}),
                          error.Line());
    }
}

// Codes a spreadsheet turned into numbers, dropping their leading zeros: a code of the file
// that is not stored but is a stored code without its leading zeros (1 for 01), which the
// file does not also hold; or, when no stored code shows it, a file none of whose codes
// starts with a zero while its new codes are mostly of one width and the others shorter (1,
// 2 among 10 ... 99).
void FindLostZeros(const FileCodes& codes, const StoredTable& stored, bool zeroLed,
                   Refusals& refusals) {
    std::vector<std::pair<size_t, std::string>> found;  // line, reason
    std::array<size_t, 7> newByLength{};
    for (uint32_t slot = 0; slot < kCodeSlots; ++slot) {
        if (!codes.Contains(slot) || stored.Contains(slot)) continue;
        const std::string code = SlotCode(slot);
        ++newByLength[code.size()];
        for (size_t zeros = 1; code.size() + zeros <= 6; ++zeros) {
            const std::string padded = std::string(zeros, '0') + code;
            const uint32_t at = *CodeSlot(padded);
            if (!stored.Contains(at) || codes.Contains(at)) continue;
            found.emplace_back(
                codes.LineOf(slot),
                FormatMessage(_("{1} is the stored code {2} without its leading zeros"),
                              {code, padded}));
            break;
        }
    }
    if (found.empty() && !zeroLed) {
        size_t width = 0;
        size_t total = 0;
        for (size_t length = 1; length <= 6; ++length) {
            if (newByLength[length] > 0) width = length;
            total += newByLength[length];
        }
        const bool shorterOnes = width >= 2 && total > newByLength[width];
        if (shorterOnes && newByLength[width] * 2 > total) {
            for (uint32_t slot = 0; slot < kCodeSlots; ++slot) {
                if (!codes.Contains(slot) || stored.Contains(slot)) continue;
                const std::string code = SlotCode(slot);
                if (code.size() >= width) continue;
                found.emplace_back(
                    codes.LineOf(slot),
                    FormatMessage(_("{1} is shorter than the file's other new codes, which have "
                                    "{2} digits, as if its leading zeros were dropped"),
                                  {code, std::to_string(width)}));
            }
        }
    }
    std::sort(found.begin(), found.end());
    for (auto& [line, reason] : found)
        refusals.Add(line, kRelationColumns[kCode], std::move(reason));
}

// Whether a file's value is the stored one. An empty pinyin or wubi code is a NULL one, as
// export writes NULL and as the window shows it.
bool Same(const std::optional<std::string_view>& stored, std::string_view value) {
    return stored ? *stored == value : value.empty();
}

std::string Shown(const std::optional<std::string_view>& value) {
    if (!value) return "NULL";
    return "\"" + std::string(*value) + "\"";
}

// Adds and rewrites rows inside the caller's transaction, kBatchRows in one statement. A
// batch travels as one bound value, a JSON array of rows that the database unpacks itself
// (SQLite's json_each, PostgreSQL's json_array_elements): neither a statement per row nor a
// statement with hundreds of parameters, whose binding costs grow with their number.
class RowWriter {
  public:
    explicit RowWriter(DbConnection& connection) : connection_(connection) {
        // The batch's rows as a table v(c, n, s, f) of code, name, pinyin and wubi code.
        const std::string rows =
            connection.Kind() == Backend::Postgres
                ? "(SELECT e->>0 AS c, e->>1 AS n, e->>2 AS s, e->>3 AS f "
                  "FROM json_array_elements(CAST($1 AS json)) AS e) AS v"
                : "(SELECT json_extract(value, '$[0]') AS c, json_extract(value, '$[1]') AS n, "
                  "json_extract(value, '$[2]') AS s, json_extract(value, '$[3]') AS f "
                  "FROM json_each($1)) AS v";
        insert_ =
            "INSERT INTO p_qsgx (relationcode, relationname, spell, fivestrokes) "
            "SELECT c, n, s, f FROM " +
            rows;
        // An empty code leaves a NULL one as it is (Same).
        update_ =
            "UPDATE p_qsgx SET relationname = v.n, "
            "spell = CASE WHEN p_qsgx.spell IS NULL AND v.s = '' THEN NULL ELSE v.s END, "
            "fivestrokes = CASE WHEN p_qsgx.fivestrokes IS NULL AND v.f = '' THEN NULL "
            "ELSE v.f END FROM " +
            rows + " WHERE p_qsgx.relationcode = v.c";
    }

    void Add(const RelationFields& fields) { Put(added_, fields, insert_); }
    void Change(const RelationFields& fields) { Put(changed_, fields, update_); }
    // Writes the rows still held.
    void Flush() {
        Write(added_, insert_);
        Write(changed_, update_);
    }

  private:
    struct Batch {
        std::string json;
        size_t rows = 0;
    };

    static void AppendJson(std::string& json, std::string_view value) {
        json += '"';
        for (char c : value) {
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                json += "\\u00";
                json += kHex[(c >> 4) & 0xF];
                json += kHex[c & 0xF];
            } else {
                json += c;
            }
        }
        json += '"';
    }

    void Put(Batch& batch, const RelationFields& fields, const std::string& sql) {
        batch.json += batch.rows == 0 ? "[[" : ",[";
        const std::string_view values[] = {fields.code, fields.name, fields.spell,
                                           fields.fivestrokes};
        for (size_t k = 0; k < std::size(values); ++k) {
            if (k > 0) batch.json += ',';
            AppendJson(batch.json, values[k]);
        }
        batch.json += ']';
        if (++batch.rows == kBatchRows) Write(batch, sql);
    }

    void Write(Batch& batch, const std::string& sql) {
        if (batch.rows == 0) return;
        batch.json += ']';
        const std::string values[] = {std::move(batch.json)};
        connection_.ExecuteBound(sql, values);
        batch.json.clear();
        batch.rows = 0;
    }

    DbConnection& connection_;
    std::string insert_;
    std::string update_;
    Batch added_;
    Batch changed_;
};

enum class Pass {
    Verify,  // the guarded values only: nothing written or told
    DryRun,  // tells what would change
    Write,   // writes it
};

struct Outcome {
    size_t added = 0;
    size_t changed = 0;
    size_t unchanged = 0;
};

// The second reading: each line compared with its stored row and, as the pass says, told,
// written or neither. Refusals found now (a guarded value that is not the stored one) stop
// the telling and the writing. Raises std::runtime_error when the file changed since the
// first reading.
Outcome Apply(Pass pass, InputFile& input, const Survey& survey, const StoredTable& stored,
              const std::string& label, RowWriter* writer, Refusals& refusals, std::ostream& out,
              ProgressBar* progress) {
    Outcome outcome;
    size_t done = 0;
    ReadLines(input, survey.encoding, [&](const CsvRecord& record, const RelationColumns& columns) {
        FileLine line;
        if (record.fields.size() != columns.count) {
            RefuseFieldCount(record, columns, refusals);
            return;
        }
        std::vector<FieldRefusal> refused = CheckLine(record, columns, line);
        const std::optional<StoredValues> now =
            refused.empty() ? stored.Find(line.slot) : std::nullopt;
        const std::optional<std::string_view> storedValues[] = {
            now ? std::optional<std::string_view>(line.fields.code) : std::nullopt,
            now ? std::optional<std::string_view>(now->name) : std::nullopt,
            now ? now->spell : std::nullopt, now ? now->fivestrokes : std::nullopt};
        for (size_t k = 1; refused.empty() && k < std::size(kRelationColumns); ++k) {
            if (!line.kept[k] || storedValues[k] == std::string_view(*line.Value(k))) continue;
            const std::string written = "'" + *line.Value(k);
            refused.push_back(
                {kRelationColumns[k],
                 now ? FormatMessage(_("\"{1}\" is a stored value as export writes it (after a '), "
                                       "but the stored value is {2}: a changed value may not start "
                                       "with =, +, -, @, a tab or a carriage return"),
                                     {written, Shown(storedValues[k])})
                     : FormatMessage(_("\"{1}\" is a stored value as export writes it (after a '), "
                                       "but the code {2} is not stored: a new value may not start "
                                       "with =, +, -, @, a tab or a carriage return"),
                                     {written, line.fields.code})});
        }
        for (FieldRefusal& r : refused) refusals.Add(record.line, r.field, std::move(r.reason));
        if (!refusals.Empty() || pass == Pass::Verify) return;

        const RelationFields& f = line.fields;
        if (!now) {
            ++outcome.added;
            if (writer) writer->Add(f);
            if (pass == Pass::DryRun) {
                out << FormatMessage(_("  add     {1}  {2}  {3}  {4}\n"),
                                     {f.code, f.name, f.spell, f.fivestrokes});
            }
        } else if (Same(storedValues[1], f.name) && Same(storedValues[2], f.spell) &&
                   Same(storedValues[3], f.fivestrokes)) {
            ++outcome.unchanged;
        } else {
            ++outcome.changed;
            if (writer) writer->Change(f);
            if (pass == Pass::DryRun) {
                out << FormatMessage(_("  change  {1}  {2}"), {f.code, now->name});
                for (size_t k = 1; k < std::size(kRelationColumns); ++k) {
                    if (Same(storedValues[k], *line.Value(k))) continue;
                    out << "  " << ColumnName(kRelationColumns[k]) << ' ' << Shown(storedValues[k])
                        << " -> " << Shown(*line.Value(k));
                }
                out << '\n';
            }
        }
        if (progress) progress->Advance(++done);
    });
    if (writer && refusals.Empty()) writer->Flush();
    if (input.Fingerprint() != survey.fingerprint || input.BytesRead() != survey.bytes) {
        throw std::runtime_error(
            FormatMessage(_("{1} changed while it was imported; nothing was written"), {label}));
    }
    return outcome;
}

void ReportRefusals(std::ostream& out, const Refusals& refusals, const Survey& survey,
                    const std::string& label) {
    refusals.List(out);
    out << FormatMessage(
        _("{1}: {2} of {3} lines refused; nothing was written.\n"),
        {label, std::to_string(refusals.Lines()), std::to_string(survey.dataLines)});
}

void ReportLostZeros(std::ostream& out, const Refusals& refusals, const Survey& survey,
                     const std::string& label) {
    refusals.List(out);
    out << FormatMessage(
        _("{1}: a spreadsheet dropped the leading zeros of these codes, reading them as numbers; "
          "to keep them, open the file with the code column formatted as text (the column type "
          "Text in the spreadsheet's text import) and save it as CSV again. {2} of {3} lines "
          "refused; nothing was written.\n"),
        {label, std::to_string(refusals.Lines()), std::to_string(survey.dataLines)});
}

// Removes an SQLite file that this import created and did not fill.
void RemoveCreatedFile(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix, ignored);
}

// The import's work in the database, once the file passed the first reading: its status.
int ImportInto(DbConnection& connection, InputFile& input, const Survey& survey,
               const std::string& label, bool dryRun, std::ostream& out, std::ostream& err,
               bool errIsTerminal) {
    const std::string where = DatabaseName(connection.Describe());
    // SQLite: BEGIN IMMEDIATE takes the write lock. PostgreSQL: the advisory lock keeps a
    // starting host from creating the table meanwhile; the table lock holds off other writers
    // (readers go on) until the commit.
    connection.Begin();
    try {
        const bool postgres = connection.Kind() == Backend::Postgres;
        if (postgres) {
            connection.Execute("SELECT pg_advisory_xact_lock(" +
                               std::to_string(kRelationTableLock) + ")");
        }
        StoredTable stored;
        if (!RelationTableExists(connection)) {
            CreateRelationTable(connection);
            // A table the import creates has its history from the start, as initdb's has.
            EnableHistory(connection);
        } else {
            if (postgres) connection.Execute("LOCK TABLE p_qsgx IN SHARE ROW EXCLUSIVE MODE");
            stored.Read(connection, survey.codes);
        }
        Refusals refusals;
        FindLostZeros(survey.codes, stored, survey.zeroLed, refusals);
        if (!refusals.Empty()) {
            connection.Rollback();
            ReportLostZeros(out, refusals, survey, label);
            return kExitFindings;
        }
        // The guarded values are checked first when there are any, so that neither a dry
        // run's list nor a write begins before a refusal.
        if (survey.anyKept)
            Apply(Pass::Verify, input, survey, stored, label, nullptr, refusals, out, nullptr);
        Outcome outcome;
        if (refusals.Empty() && dryRun) {
            outcome =
                Apply(Pass::DryRun, input, survey, stored, label, nullptr, refusals, out, nullptr);
            connection.Rollback();
            out << FormatMessage(
                _("Dry run of {1} on the {2}: {3} to add, {4} to change, {5} unchanged, 0 refused; "
                  "nothing was written.\n"),
                {label, where, std::to_string(outcome.added), std::to_string(outcome.changed),
                 std::to_string(outcome.unchanged)});
            return kExitDone;
        }
        // The history numbers the import's records, so that undo-import can revert them.
        std::optional<HistoryClaim> claim;
        int64_t importId = 0;
        if (refusals.Empty()) {
            claim.emplace(connection, "kestrum import");
            if (claim->Enabled()) importId = claim->StartImport();
        }
        if (refusals.Empty()) {
            ProgressBar progress(err, errIsTerminal && survey.dataLines > kProgressLines,
                                 _("import: writing"), survey.dataLines);
            RowWriter writer(connection);
            outcome =
                Apply(Pass::Write, input, survey, stored, label, &writer, refusals, out, &progress);
            if (refusals.Empty()) {
                claim->Claim();
                connection.Commit();
                progress.Finish();
            }
        }
        if (!refusals.Empty()) {
            connection.Rollback();
            ReportRefusals(out, refusals, survey, label);
            return kExitFindings;
        }
        out << FormatMessage(
            _("Imported {1} into the {2}: {3} added, {4} changed, {5} unchanged, 0 refused.\n"),
            {label, where, std::to_string(outcome.added), std::to_string(outcome.changed),
             std::to_string(outcome.unchanged)});
        if (importId > 0 && outcome.added + outcome.changed > 0) {
            out << FormatMessage(_("The history holds this as import {1}; kestrum-host undo-import "
                                   "{1} reverts it.\n"),
                                 {std::to_string(importId)});
        }
        return kExitDone;
    } catch (...) {
        connection.RollbackAfterFailure();
        throw;
    }
}

// A dry run for an SQLite database that is not there yet: everything would be added.
int DryRunWithoutDatabase(InputFile& input, const Survey& survey, const std::string& label,
                          const std::string& database, std::ostream& out) {
    const StoredTable none;
    Refusals refusals;
    FindLostZeros(survey.codes, none, survey.zeroLed, refusals);
    if (!refusals.Empty()) {
        ReportLostZeros(out, refusals, survey, label);
        return kExitFindings;
    }
    if (survey.anyKept)
        Apply(Pass::Verify, input, survey, none, label, nullptr, refusals, out, nullptr);
    if (!refusals.Empty()) {
        ReportRefusals(out, refusals, survey, label);
        return kExitFindings;
    }
    const Outcome outcome =
        Apply(Pass::DryRun, input, survey, none, label, nullptr, refusals, out, nullptr);
    out << FormatMessage(
        _("Dry run of {1}: the SQLite database {2} is not there yet; {3} to add; nothing was "
          "written.\n"),
        {label, database, std::to_string(outcome.added)});
    return kExitDone;
}

}  // namespace

int RunImport(const Invocation& invocation, std::ostream& out, std::ostream& err,
              bool errIsTerminal) {
    const std::string& file = invocation.tool.file;
    const std::string label = file == "-" ? _("standard input") : file;
    const Settings& settings = invocation.settings;
    const bool sqlite = BackendOf(settings.database) == Backend::Sqlite;
    bool createdFile = false;
    int status = kExitError;
    try {
        InputFile input(file, invocation.tool.maxSize);
        const Survey survey = SurveyFile(input, invocation.tool.encoding);
        if (survey.guessed) {
            out << FormatMessage(_("{1} is not UTF-8 text; it was read as GB18030 (GBK).\n"),
                                 {label});
        }
        if (!survey.refusals.Empty()) {
            ReportRefusals(out, survey.refusals, survey, label);
            return kExitFindings;
        }
        // A database that is not there yet is created for the import, and removed again if
        // the import does not commit; a dry run creates nothing.
        const bool missing = sqlite && !std::filesystem::exists(settings.database);
        if (missing && invocation.tool.dryRun)
            return DryRunWithoutDatabase(input, survey, label, settings.database, out);
        if (missing) {
            const std::filesystem::path folder =
                std::filesystem::path(settings.database).parent_path();
            if (!folder.empty()) std::filesystem::create_directories(folder);
            createdFile = true;
        }
        std::unique_ptr<DbConnection> connection =
            OpenDatabase({settings.database, settings.busyTimeoutMs, settings.graceMs},
                         missing ? OpenMode::CreateIfMissing : OpenMode::Existing);
        status = ImportInto(*connection, input, survey, label, invocation.tool.dryRun, out, err,
                            errIsTerminal);
    } catch (const CsvFileError& error) {
        err << FormatMessage("kestrum-host: import: {1}: {2}\n", {label, error.what()});
    } catch (const DecodeError& error) {
        err << FormatMessage("kestrum-host: import: {1}: {2}\n", {label, error.what()});
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: import: {1}\n", {error.what()});
    }
    // The connection is closed by now.
    if (createdFile && status != kExitDone) RemoveCreatedFile(settings.database);
    return status;
}

}  // namespace kestrum
