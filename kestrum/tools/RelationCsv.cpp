// Writing and reading the relation table's CSV form.
#include "kestrum/tools/RelationCsv.h"

#include "kestrum/tools/RelationRules.h"
#include "platform/text/AnsiString.h"
#include "platform/text/CodePage.h"

namespace kestrum {

CsvFileError::~CsvFileError() = default;

namespace {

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

size_t LineOf(std::string_view text, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset; ++i) line += text[i] == '\n';
    return line;
}

// The first line that is not UTF-8, for the message.
[[noreturn]] void NotUtf8(std::string_view text) {
    size_t start = 0;
    for (size_t line = 1;; ++line) {
        const size_t end = text.find('\n', start);
        const std::string_view content = text.substr(start, end - start);
        if (!plat::IsValidUtf8(content) || end == std::string_view::npos) {
            throw CsvFileError("line " + std::to_string(line) +
                               " is not UTF-8 text: the file must be UTF-8 (one in GB2312 or "
                               "GBK converts with iconv -f GBK -t UTF-8)");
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

}  // namespace

std::string RelationsCsv(std::span<const StoredRelation> relations) {
    std::string out(kRelationCsvHeader);
    out += "\r\n";
    for (const StoredRelation& relation : relations) {
        AppendField(out, relation.code);
        out += ',';
        AppendField(out, relation.name);
        out += ',';
        AppendField(out, relation.spell.value_or(std::string()));
        out += ',';
        AppendField(out, relation.fivestrokes.value_or(std::string()));
        out += "\r\n";
    }
    return out;
}

void ReadCsv(std::string_view text, const std::function<void(const CsvRecord&)>& record) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!plat::IsValidUtf8(text)) NotUtf8(text);
    CsvRecord current;
    size_t line = 1;
    size_t records = 0;
    size_t i = 0;
    while (i < text.size()) {
        // At the start of a line: an empty one is skipped.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
            i += text[i] == '\r' && i + 1 < text.size() ? 2 : 1;
            ++line;
            continue;
        }
        current.line = line;
        current.fields.clear();
        // Fields until the end of the line (or of the text).
        for (;;) {
            std::string& field = current.fields.emplace_back();
            if (i < text.size() && text[i] == '"') {
                const size_t opened = i++;
                for (;;) {
                    if (i >= text.size()) {
                        throw CsvFileError("line " + std::to_string(LineOf(text, opened)) +
                                           ": a quoted field is not closed");
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    line += text[i] == '\n';
                    field += text[i++];
                }
                const bool atEnd =
                    i >= text.size() || text[i] == ',' || text[i] == '\n' ||
                    (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'));
                if (!atEnd) {
                    throw CsvFileError("line " + std::to_string(line) +
                                       ": text follows the closing quote of a field (a quote "
                                       "inside a quoted field is written twice)");
                }
            } else {
                const size_t end = text.find_first_of(",\n", i);
                std::string_view bare = text.substr(i, end - i);
                if ((end == std::string_view::npos || text[end] == '\n') && !bare.empty() &&
                    bare.back() == '\r')
                    bare.remove_suffix(1);
                field.assign(bare);
                i = end == std::string_view::npos ? text.size() : i + bare.size();
            }
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') {
            ++i;
            ++line;
        }
        ++records;
        record(current);
    }
    if (records == 0) {
        throw CsvFileError("the file is empty: it must begin with the header line " +
                           std::string(kRelationCsvHeader));
    }
}

void CheckRelationCsvHeader(const CsvRecord& header) {
    std::vector<std::string> names;
    for (const std::string& field : header.fields)
        names.push_back(plat::UpperCase(plat::Trim(field)));
    bool matches = names.size() == std::size(kRelationColumns);
    for (size_t i = 0; matches && i < names.size(); ++i)
        matches = names[i] == plat::UpperCase(kRelationColumns[i]);
    if (matches) return;
    throw CsvFileError("line " + std::to_string(header.line) + " is not the header line " +
                       std::string(kRelationCsvHeader) + " of the relation table (it reads \"" +
                       Printable(header.fields) + "\")");
}

}  // namespace kestrum
