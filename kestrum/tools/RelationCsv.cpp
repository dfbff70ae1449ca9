// Writing and reading the relation table's CSV form.
#include "kestrum/tools/RelationCsv.h"

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/RelationRules.h"
#include "platform/text/AnsiString.h"
#include "platform/text/CodePage.h"

namespace kestrum {

// Turns stored relations into CSV text and CSV text back into records. Writing goes from
// RelationsCsv through AppendCell, which guards formula-like values if asked, to AppendField,
// which quotes. Reading whole text starts with ReadCsv, which drops a byte-order mark and checks
// the encoding before CsvReader splits the text; CsvReader can also be fed directly, in pieces.
// RelationColumnsOf maps a header record to column places. Guards stay on the fields a reader
// returns, so removing them is left to the caller.
CsvFileError::~CsvFileError() = default;

namespace {

bool IsFormulaStart(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

void AppendField(std::string& out, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendCell(std::string& out, std::string_view value, CellText cells) {
    // Guarding comes before quoting, so the added quote lands inside the quoted field: =1,2
    // becomes '=1,2 and is written as "'=1,2".
    if (cells == CellText::Guarded && (StartsAsFormula(value) || IsGuardedCell(value))) {
        AppendField(out, GuardedCell(value));
        return;
    }
    AppendField(out, value);
}

// The first line that is not UTF-8, for the message.
[[noreturn]] void NotUtf8(std::string_view text) {
    size_t start = 0;
    for (size_t line = 1;; ++line) {
        const size_t end = text.find('\n', start);
        const std::string_view content = text.substr(start, end - start);
        // The caller has found the text invalid, so if no earlier line fails, the last one is
        // named; this also ends the loop.
        if (!plat::IsValidUtf8(content) || end == std::string_view::npos) {
            throw CsvFileError(
                FormatMessage(_("line {1} is not UTF-8 text"), {std::to_string(line)}));
        }
        start = end + 1;
    }
}

std::string Printable(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += fields[i];
    }
    return out.size() > 80 ? out.substr(0, 80) + "..." : out;
}

// The column of the table a header's field names, or kNone.
constexpr size_t kNone = SIZE_MAX;
size_t ColumnNamed(std::string_view field) {
    const std::string name = plat::Trim(field);
    const std::string upper = plat::UpperCase(name);
    for (size_t k = 0; k < std::size(kRelationColumns); ++k) {
        if (upper == plat::UpperCase(kRelationColumns[k]) || name == kRelationCaptions[k]) return k;
    }
    return kNone;
}

}  // namespace

bool StartsAsFormula(std::string_view value) {
    return !value.empty() && IsFormulaStart(value[0]);
}

bool IsGuardedCell(std::string_view text) {
    // The place of the first character that is not a single quote, which is also the number of
    // leading quotes: 2 for ''=1, which is guarded, 0 for =1, which is not, and npos for empty
    // text or quotes alone.
    const size_t quotes = text.find_first_not_of('\'');
    return quotes != 0 && quotes != std::string_view::npos && IsFormulaStart(text[quotes]);
}

std::string GuardedCell(std::string_view value) {
    if (!StartsAsFormula(value) && !IsGuardedCell(value)) return std::string(value);
    return "'" + std::string(value);
}

std::string RelationsCsv(std::span<const StoredRelation> relations, CellText cells) {
    std::string out(kRelationCsvHeader);
    out += "\r\n";
    for (const StoredRelation& relation : relations) {
        AppendCell(out, relation.code, cells);
        out += ',';
        AppendCell(out, relation.name, cells);
        out += ',';
        // A NULL code and an empty one are both written as an empty field, so the CSV does not
        // tell them apart.
        AppendCell(out, relation.spell.value_or(std::string()), cells);
        out += ',';
        AppendCell(out, relation.fivestrokes.value_or(std::string()), cells);
        out += "\r\n";
    }
    return out;
}

CsvReader::CsvReader(Source source) : source_(std::move(source)) {}

// Moves to the next piece and returns false at the end. Once an empty piece has come, ended_ keeps
// the source from being called again. The old piece may be gone after this call, so nothing may
// step back into it.
bool CsvReader::Refill() {
    while (!ended_) {
        piece_ = source_();
        at_ = 0;
        if (piece_.empty()) {
            ended_ = true;
            break;
        }
        return true;
    }
    return false;
}

int CsvReader::Peek() {
    if (pushed_ >= 0) return pushed_;
    if (at_ == piece_.size() && !Refill()) return -1;
    return static_cast<unsigned char>(piece_[at_]);
}

int CsvReader::Get() {
    if (pushed_ >= 0) {
        const int c = pushed_;
        pushed_ = -1;
        return c;
    }
    const int c = Peek();
    if (c >= 0) ++at_;
    return c;
}

bool CsvReader::Next(CsvRecord& record) {
    // Empty lines are skipped; a CR ends a line only before an LF or at the end.
    for (;;) {
        const int c = Get();
        if (c < 0) return false;
        if (c == '\n') {
            ++line_;
            continue;
        }
        if (c == '\r') {
            const int after = Peek();
            if (after < 0) return false;
            if (after == '\n') continue;
        }
        // Peek above may already have replaced the piece that held this byte, so it is given back
        // through pushed_ instead of by lowering at_.
        pushed_ = c;
        break;
    }
    // Taken before the fields are read, because a quoted field may hold line breaks and move line_
    // on.
    record.line = line_;
    record.fields.clear();
    for (;;) {
        // Each round adds a field before looking at the text, so a comma at the end of a line
        // yields a last empty field: "a," gives two.
        std::string& field = record.fields.emplace_back();
        // Only a quote as the very first byte opens a quoted field; later in a bare field it is
        // kept as an ordinary character.
        if (Peek() == '"') {
            const size_t opened = line_;
            Get();
            for (;;) {
                const int c = Get();
                if (c < 0) {
                    throw CsvFileError(FormatMessage(_("line {1}: a quoted field is not closed"),
                                                     {std::to_string(opened)}));
                }
                if (c == '"') {
                    // Two quotes in a row stand for one and the field goes on; a single one closes
                    // it.
                    if (Peek() != '"') break;
                    Get();
                }
                line_ += c == '\n';
                field += static_cast<char>(c);
            }
            int c = Get();
            if (c == '\r') {
                c = Get();
                if (c != '\n' && c >= 0) TextAfterQuote();
            }
            if (c == ',') continue;
            if (c == '\n') ++line_;
            if (c == '\n' || c < 0) return true;
            TextAfterQuote();
        }
        // A bare field runs to the next comma or line end; a CR before an LF or at the end
        // of the text is part of the line end.
        for (;;) {
            const int c = Get();
            if (c < 0) return true;
            if (c == ',') break;
            if (c == '\n') {
                ++line_;
                return true;
            }
            if (c == '\r') {
                const int after = Peek();
                if (after < 0) return true;
                if (after == '\n') {
                    Get();
                    ++line_;
                    return true;
                }
            }
            field += static_cast<char>(c);
        }
    }
}

void CsvReader::TextAfterQuote() const {
    throw CsvFileError(
        FormatMessage(_("line {1}: text follows the closing quote of a field (a quote inside a "
                        "quoted field is written twice)"),
                      {std::to_string(line_)}));
}

void ReadCsv(std::string_view text, const std::function<void(const CsvRecord&)>& record) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!plat::IsValidUtf8(text)) NotUtf8(text);
    bool given = false;
    CsvReader reader([&]() {
        // The whole text is handed over as a single piece; the second call returns the empty piece
        // that marks the end.
        if (given) return std::string_view();
        given = true;
        return text;
    });
    CsvRecord current;
    size_t records = 0;
    while (reader.Next(current)) {
        ++records;
        record(current);
    }
    if (records == 0) ThrowEmptyCsv();
}

void ThrowEmptyCsv() {
    throw CsvFileError(
        FormatMessage(_("the file is empty: it must begin with the header line {1}, or with the "
                        "window's captions of those columns"),
                      {kRelationCsvHeader}));
}

RelationColumns RelationColumnsOf(const CsvRecord& header) {
    RelationColumns columns;
    columns.count = header.fields.size();
    columns.field.fill(kNone);
    const std::string line = std::to_string(header.line);
    for (size_t i = 0; i < header.fields.size(); ++i) {
        const size_t k = ColumnNamed(header.fields[i]);
        if (k == kNone) {
            throw CsvFileError(FormatMessage(
                _("line {1} is not a header line of the relation table: its column \"{2}\" is "
                  "none of relationcode, relationname, spell, fivestrokes (or the window's "
                  "captions 亲属编码, 亲属名称, 拼音码, 五笔码); the line reads \"{3}\""),
                {line, plat::Trim(header.fields[i]), Printable(header.fields)}));
        }
        // kNone doubles as the mark of a column not seen yet, so another value means an earlier
        // field named it. Places count from 0 and are shown from 1.
        if (columns.field[k] != kNone) {
            throw CsvFileError(FormatMessage(
                _("line {1}: the header names the column {2} twice (columns {3} and {4})"),
                {line, kRelationColumns[k], std::to_string(columns.field[k] + 1),
                 std::to_string(i + 1)}));
        }
        columns.field[k] = i;
    }
    // Unknown and repeated names are already refused, so a header that passes here too names each
    // column exactly once, and count equals the number of columns.
    for (size_t k = 0; k < std::size(kRelationColumns); ++k) {
        if (columns.field[k] != kNone) continue;
        throw CsvFileError(FormatMessage(
            _("line {1}: the header line has no column {2} ({3}); it names the columns "
              "relationcode, relationname, spell and fivestrokes, in any order (it reads \"{4}\")"),
            {line, kRelationColumns[k], kRelationCaptions[k], Printable(header.fields)}));
    }
    return columns;
}

}  // namespace kestrum
