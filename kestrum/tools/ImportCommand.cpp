// kestrum-host import FILE [--dry-run]: relations from a CSV file of export's form. Every
// line is checked by the relation window's rules first; then new codes are added and
// existing ones rewritten in one transaction that holds the table's write lock from the
// reading of the stored rows to the commit, so no save made meanwhile is overwritten
// unseen. One refused line, or any failure, writes nothing.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/tools/ProgressBar.h"
#include "kestrum/tools/RelationCsv.h"
#include "kestrum/tools/RelationRules.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

namespace {

// Refused lines listed one by one; past this many only their number is told.
constexpr size_t kListedRefusals = 100;

struct Refusal {
    size_t line;
    std::string_view field;  // empty when the line as a whole is refused
    std::string reason;
};

struct FileLine {
    size_t line;
    RelationFields fields;
};

// What the file holds once every line passed the rules.
struct Checked {
    std::vector<FileLine> lines;
    std::vector<Refusal> refusals;
    size_t dataLines = 0;
};

std::string ReadInput(const std::string& file) {
    std::ostringstream text;
    if (file == "-") {
        text << std::cin.rdbuf();
        if (std::cin.bad()) throw std::runtime_error("cannot read standard input");
        return text.str();
    }
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        throw std::runtime_error("cannot read " + file + ": it is a folder");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
    return text.str();
}

Checked CheckFile(std::string_view text) {
    Checked checked;
    bool headerSeen = false;
    std::unordered_map<std::string, size_t> codeLines;
    ReadCsv(text, [&](const CsvRecord& record) {
        if (!headerSeen) {
            CheckRelationCsvHeader(record);
            headerSeen = true;
            return;
        }
        ++checked.dataLines;
        constexpr size_t columns = std::size(kRelationColumns);
        if (record.fields.size() != columns) {
            const std::string count = std::to_string(record.fields.size()) +
                                      " fields where the table has " + std::to_string(columns) +
                                      " (" + std::string(kRelationCsvHeader) + ")";
            if (record.fields.size() < columns) {
                checked.refusals.push_back(
                    {record.line, kRelationColumns[record.fields.size()], "missing: " + count});
            } else {
                checked.refusals.push_back({record.line, {}, count});
            }
            return;
        }
        FileLine line{record.line,
                      {record.fields[0], record.fields[1], record.fields[2], record.fields[3]}};
        std::vector<FieldRefusal> refused = TrimAndCheck(line.fields);
        const bool codeRefused = !refused.empty() && refused.front().field == kRelationColumns[0];
        if (!codeRefused) {
            const auto [first, added] = codeLines.emplace(line.fields.code, record.line);
            if (!added) {
                refused.insert(refused.begin(), {kRelationColumns[0],
                                                 "the code " + line.fields.code + " is on line " +
                                                     std::to_string(first->second) + " already"});
            }
        }
        for (FieldRefusal& r : refused)
            checked.refusals.push_back({record.line, r.field, std::move(r.reason)});
        if (refused.empty()) checked.lines.push_back(std::move(line));
    });
    return checked;
}

// What the file changes in the stored rows.
struct Plan {
    std::vector<const FileLine*> added;
    std::vector<std::pair<const FileLine*, const StoredRelation*>> changed;
    size_t unchanged = 0;
};

Plan PlanChanges(const Checked& checked, const std::vector<StoredRelation>& stored) {
    std::unordered_map<std::string_view, const StoredRelation*> byCode;
    for (const StoredRelation& relation : stored) byCode.emplace(relation.code, &relation);
    Plan plan;
    for (const FileLine& line : checked.lines) {
        const auto found = byCode.find(line.fields.code);
        if (found == byCode.end()) {
            plan.added.push_back(&line);
            continue;
        }
        const StoredRelation& now = *found->second;
        if (now.name == line.fields.name && now.spell == line.fields.spell &&
            now.fivestrokes == line.fields.fivestrokes) {
            ++plan.unchanged;
            continue;
        }
        plan.changed.emplace_back(&line, &now);
    }
    return plan;
}

std::string Shown(const std::optional<std::string>& value) {
    if (!value) return "NULL";
    return "\"" + *value + "\"";
}

void WritePlan(std::ostream& out, const Plan& plan) {
    for (const FileLine* line : plan.added) {
        out << "  add     " << line->fields.code << "  " << line->fields.name << "  "
            << line->fields.spell << "  " << line->fields.fivestrokes << '\n';
    }
    for (const auto& [line, now] : plan.changed) {
        out << "  change  " << line->fields.code << "  " << now->name;
        const std::pair<std::optional<std::string>, const std::string*> fields[] = {
            {now->name, &line->fields.name},
            {now->spell, &line->fields.spell},
            {now->fivestrokes, &line->fields.fivestrokes}};
        for (size_t k = 0; k < std::size(fields); ++k) {
            if (fields[k].first == *fields[k].second) continue;
            out << "  " << kRelationColumns[k + 1] << ' ' << Shown(fields[k].first) << " -> "
                << Shown(*fields[k].second);
        }
        out << '\n';
    }
}

// Lists the refused lines (the first kListedRefusals of them) and says that nothing was
// written.
void ReportRefusals(std::ostream& out, const Checked& checked, const std::string& label) {
    size_t listed = 0;
    for (const Refusal& r : checked.refusals) {
        if (++listed > kListedRefusals) break;
        out << "line " << r.line << (r.field.empty() ? "" : ", ") << r.field << ": " << r.reason
            << '\n';
    }
    if (checked.refusals.size() > kListedRefusals) {
        out << "... and " << checked.refusals.size() - kListedRefusals << " more refusals.\n";
    }
    // A line's refusals are next to each other.
    size_t refusedLines = 0;
    for (size_t i = 0; i < checked.refusals.size(); ++i) {
        refusedLines += i == 0 || checked.refusals[i].line != checked.refusals[i - 1].line;
    }
    out << label << ": " << refusedLines << " of " << checked.dataLines
        << " lines refused; nothing was written.\n";
}

// Adds and rewrites the planned rows, inside the caller's transaction, with the values
// bound apart from the statements.
void WritePlanned(DbConnection& connection, const Plan& plan, ProgressBar& progress) {
    size_t done = 0;
    for (const FileLine* line : plan.added) {
        const std::string values[] = {line->fields.code, line->fields.name, line->fields.spell,
                                      line->fields.fivestrokes};
        connection.ExecuteBound(
            "INSERT INTO p_qsgx (relationcode, relationname, spell, fivestrokes) "
            "VALUES ($1, $2, $3, $4)",
            values);
        progress.Advance(++done);
    }
    for (const auto& [line, now] : plan.changed) {
        const std::string values[] = {line->fields.code, line->fields.name, line->fields.spell,
                                      line->fields.fivestrokes};
        connection.ExecuteBound(
            "UPDATE p_qsgx SET relationname = $2, spell = $3, fivestrokes = $4 "
            "WHERE relationcode = $1",
            values);
        progress.Advance(++done);
    }
}

// Removes an SQLite file that this import created and did not fill.
void RemoveCreatedFile(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix, ignored);
}

}  // namespace

int RunImport(const Invocation& invocation, std::ostream& out, std::ostream& err,
              bool errIsTerminal) {
    const std::string& file = invocation.tool.file;
    const std::string label = file == "-" ? "standard input" : file;
    const Settings& settings = invocation.settings;
    const bool sqlite = BackendOf(settings.database) == Backend::Sqlite;
    bool createdFile = false;
    try {
        const std::string text = ReadInput(file);
        const Checked checked = CheckFile(text);
        if (!checked.refusals.empty()) {
            ReportRefusals(out, checked, label);
            return kExitFindings;
        }

        // A database that is not there yet is created for the import, and removed again if
        // the import does not commit; a dry run creates nothing.
        const bool missing = sqlite && !std::filesystem::exists(settings.database);
        if (missing && invocation.tool.dryRun) {
            const Plan plan = PlanChanges(checked, {});
            WritePlan(out, plan);
            out << "Dry run of " << label << ": the SQLite database " << settings.database
                << " is not there yet; " << plan.added.size() << " to add; nothing was written.\n";
            return kExitDone;
        }
        if (missing) {
            const std::filesystem::path folder =
                std::filesystem::path(settings.database).parent_path();
            if (!folder.empty()) std::filesystem::create_directories(folder);
            createdFile = true;
        }
        std::unique_ptr<DbConnection> connection =
            OpenDatabase({settings.database, settings.busyTimeoutMs},
                         missing ? OpenMode::CreateIfMissing : OpenMode::Existing);
        const std::string where = connection->Describe();
        // SQLite: BEGIN IMMEDIATE takes the write lock. PostgreSQL: the advisory lock keeps
        // a starting host from creating the table meanwhile; the table lock holds off other
        // writers (readers go on) until the commit.
        connection->Begin();
        Plan plan;
        try {
            const bool postgres = connection->Kind() == Backend::Postgres;
            if (postgres) {
                connection->Execute("SELECT pg_advisory_xact_lock(" +
                                    std::to_string(kRelationTableLock) + ")");
            }
            std::vector<StoredRelation> stored;
            if (!RelationTableExists(*connection)) {
                CreateRelationTable(*connection);
            } else {
                if (postgres) connection->Execute("LOCK TABLE p_qsgx IN SHARE ROW EXCLUSIVE MODE");
                stored = ReadRelations(*connection);
            }
            plan = PlanChanges(checked, stored);
            if (invocation.tool.dryRun) {
                connection->Rollback();
                WritePlan(out, plan);
                out << "Dry run of " << label << " on the " << where << ": " << plan.added.size()
                    << " to add, " << plan.changed.size() << " to change, " << plan.unchanged
                    << " unchanged, 0 refused; nothing was written.\n";
                return kExitDone;
            }
            const size_t writes = plan.added.size() + plan.changed.size();
            ProgressBar progress(err, errIsTerminal && checked.dataLines > kProgressLines,
                                 "import: writing", writes);
            WritePlanned(*connection, plan, progress);
            connection->Commit();
            progress.Finish();
        } catch (...) {
            try {
                connection->Rollback();
            } catch (...) {
                // The first failure is the one worth reporting.
            }
            throw;
        }
        createdFile = false;
        out << "Imported " << label << " into the " << where << ": " << plan.added.size()
            << " added, " << plan.changed.size() << " changed, " << plan.unchanged
            << " unchanged, 0 refused.\n";
        return kExitDone;
    } catch (const CsvFileError& error) {
        err << "kestrum-host: import: " << label << ": " << error.what() << '\n';
    } catch (const std::exception& error) {
        err << "kestrum-host: import: " << error.what() << '\n';
    }
    if (createdFile) RemoveCreatedFile(settings.database);
    return kExitError;
}

}  // namespace kestrum
