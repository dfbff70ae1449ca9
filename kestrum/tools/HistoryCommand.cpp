// kestrum-host history [CODE] [--since TIME] [--format json]: the recorded changes of the
// relations, oldest first; history --enable / --disable sets the history up on an existing
// p_qsgx or removes its triggers (the records are kept: they are the dictionary's, and a
// history enabled again goes on from them).
#include <nlohmann/json.hpp>
#include <ostream>

#include "kestrum/database/HistoryTable.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/HistoryRecords.h"
#include "kestrum/tools/RelationRows.h"
#include "kestrum/tools/ShownNames.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

namespace {

// The index into this list is also the index into a record's before and after arrays, so a change
// of order here would put values under the wrong column names.
constexpr const char* kColumns[] = {"relationcode", "relationname", "spell", "fivestrokes"};

// Text is quoted and NULL is not, so an empty value shows as "" and a value that spells NULL
// cannot be mistaken for a missing one.
std::string Shown(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "NULL";
}

// Who made the change, as a reader of the list wants it.
std::string Author(const HistoryRecord& record) {
    // Only when both are missing does the single phrase stand for them. If just one is known, the
    // other is filled in with its own unknown text.
    if (!record.who && !record.program) return _("another program (user unknown)");
    return FormatMessage("{1} ({2})", {record.who.value_or(_("user unknown")),
                                       record.program.value_or(_("program unknown"))});
}

void WriteTable(std::ostream& out, const std::vector<HistoryRecord>& records,
                const std::string& where) {
    // Without records the closing count is left out too; this one sentence is the whole answer.
    if (records.empty()) {
        out << FormatMessage(_("The history of the {1} holds no such records.\n"), {where});
        return;
    }
    for (const HistoryRecord& r : records) {
        // Whole sentences are chosen rather than a verb put into one, so that a translation can
        // order the words of each as its language needs.
        const char* pattern = r.operation == "insert"   ? _("#{1}  {2}  added {3}  by {4}")
                              : r.operation == "delete" ? _("#{1}  {2}  removed {3}  by {4}")
                                                        : _("#{1}  {2}  changed {3}  by {4}");
        std::string line =
            FormatMessage(pattern, {std::to_string(r.id), LocalTime(r.at), r.Code(), Author(r)});
        // Undoes is tested first, because a record that undoes an import can carry an import
        // number too, which is then the number of the undoing run. With undoes 7 and importId 9
        // the line ends in ", undoing import 7 (undo-import 9)"; testing importId first would show
        // it as a plain import 9.
        if (r.undoes) {
            line +=
                FormatMessage(_(", undoing import {1} (undo-import {2})"),
                              {std::to_string(*r.undoes), std::to_string(r.importId.value_or(0))});
        } else if (r.importId) {
            line += FormatMessage(_(", import {1}"), {std::to_string(*r.importId)});
        }
        out << line << '\n';
        // The code stands in the first line; an update that changed it shows it here too.
        for (size_t k = r.operation == "update" ? 0 : 1; k < 4; ++k) {
            // Optionals are compared here, so NULL equals NULL, but NULL and an empty text count
            // as a change and are shown as NULL -> "".
            if (r.operation == "update" && r.before[k] == r.after[k]) continue;
            // An insert has only values after it and a delete only values before it, so each shows
            // one side; an update shows both.
            if (r.operation == "insert") {
                out << "    " << ColumnName(kColumns[k]) << ' ' << Shown(r.after[k]) << '\n';
            } else if (r.operation == "delete") {
                out << "    " << ColumnName(kColumns[k]) << ' ' << Shown(r.before[k]) << '\n';
            } else {
                out << "    " << ColumnName(kColumns[k]) << ' ' << Shown(r.before[k]) << " -> "
                    << Shown(r.after[k]) << '\n';
            }
        }
    }
    out << FormatMessage(_("{1} records of the {2}; times are local.\n"),
                         {std::to_string(records.size()), where});
}

nlohmann::ordered_json Values(const std::array<std::optional<std::string>, 4>& values,
                              bool present) {
    // Null for the whole object says that the row did not exist on that side, as before an insert.
    // A row that existed with an empty column gives an object with null in that column instead.
    if (!present) return nullptr;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (size_t k = 0; k < 4; ++k)
        object[kColumns[k]] = values[k] ? nlohmann::ordered_json(*values[k]) : nullptr;
    return object;
}

void WriteJson(std::ostream& out, const std::vector<HistoryRecord>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // A generic lambda, because it serves both the text fields and the import numbers; a missing
    // value becomes JSON null, so every record has the same keys.
    const auto optional = [](const auto& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    };
    for (const HistoryRecord& r : records) {
        // The time is passed on as the record holds it, while WriteTable turns it into local time.
        list.push_back({{"id", r.id},
                        {"at", r.at},
                        {"operation", r.operation},
                        {"code", r.Code()},
                        {"before", Values(r.before, r.operation != "insert")},
                        {"after", Values(r.after, r.operation != "delete")},
                        {"who", optional(r.who)},
                        {"program", optional(r.program)},
                        {"import", optional(r.importId)},
                        {"undoes", optional(r.undoes)}});
    }
    out << nlohmann::ordered_json{{"records", list}}.dump(2) << '\n';
}

// Makes the change in one transaction, so a failure part of the way leaves neither half the
// triggers nor half a removal behind. The caller's connection must not be inside a transaction
// already.
int SetUp(DbConnection& connection, bool enable, std::ostream& out) {
    const std::string where = DatabaseName(connection.Describe());
    connection.Begin();
    try {
        // The lock belongs to the transaction, so it must come after Begin, and PostgreSQL
        // releases it at commit or rollback without an unlock here. It holds back other
        // transactions that ask for the same lock number until this one ends.
        if (connection.Kind() == Backend::Postgres) {
            connection.Execute("SELECT pg_advisory_xact_lock(" +
                               std::to_string(kRelationTableLock) + ")");
        }
        // Read before the change, because afterwards the answer would only mirror what was just
        // done. It selects the message and nothing else: enabling and disabling run either way,
        // which is why an enabled history has its triggers made again.
        const bool was = HistoryEnabled(connection);
        if (enable) {
            EnableHistory(connection);
        } else {
            DisableHistory(connection);
        }
        // The report follows the commit, so a change that the database refuses at the last step is
        // not announced as done.
        connection.Commit();
        if (enable) {
            out << FormatMessage(was ? _("The history of the {1} was enabled already; its "
                                         "triggers were made again.\n")
                                     : _("The history of the {1} is enabled: every change to "
                                         "p_qsgx is recorded in kestrum_history from now on.\n"),
                                 {where});
        } else {
            out << FormatMessage(was ? _("The history of the {1} is disabled: changes are no "
                                         "longer recorded; the records in kestrum_history are "
                                         "kept.\n")
                                     : _("The history of the {1} was not enabled; nothing was "
                                         "changed.\n"),
                                 {where});
        }
        return kExitDone;
    } catch (...) {
        // The rollback comes before the exception goes on, and RunHistory turns that exception
        // into the error message and the exit code.
        connection.RollbackAfterFailure();
        throw;
    }
}

}  // namespace

int RunHistory(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    const ToolArguments& tool = invocation.tool;
    try {
        // The time is checked before the database is opened, so a mistyped --since is reported
        // even when the database cannot be reached.
        std::optional<std::string> since;
        if (!tool.since.empty()) {
            since = StoredTime(tool.since);
            if (!since) {
                err << FormatMessage(
                    _("kestrum-host: history: --since {1} is not a time; give a date such as "
                      "2026-12-25 or a date and time such as 2026-12-25T08:30.\n"),
                    {tool.since});
                return kExitError;
            }
        }
        std::unique_ptr<DbConnection> connection = OpenRelationDatabase(invocation.settings);
        // This must come before the test for the history table, since enabling is how a database
        // without one gets it. A code or a time given along with these options plays no part.
        if (tool.enableHistory || tool.disableHistory)
            return SetUp(*connection, tool.enableHistory, out);
        const std::string where = DatabaseName(connection->Describe());
        if (!HistoryTableExists(*connection)) {
            err << FormatMessage(
                _("kestrum-host: history: the {1} has no history yet; kestrum-host history "
                  "--enable sets it up.\n"),
                {where});
            return kExitError;
        }
        // Stays empty when neither a code nor a time is given. AND is added only if the code has
        // already put a condition there, so a time alone does not begin with it.
        std::string condition;
        if (!tool.code.empty()) condition = AboutCode(*connection, tool.code);
        if (since) {
            if (!condition.empty()) condition += " AND ";
            condition += SinceTime(*connection, *since);
        }
        const std::vector<HistoryRecord> records = ReadHistory(*connection, condition);
        if (tool.format == ReportFormat::Json) {
            WriteJson(out, records);
        } else {
            // Old records can still be listed while the history is disabled, so the notice warns
            // that the list may have gaps. It is written only for the table, as a line of prose
            // ahead of the JSON would make the output unreadable to a parser.
            if (!HistoryEnabled(*connection)) {
                out << FormatMessage(
                    _("The history of the {1} is disabled: changes made since are not recorded.\n"),
                    {where});
            }
            WriteTable(out, records, where);
        }
        return kExitDone;
    } catch (const DatabaseError& error) {
        err << FormatMessage("kestrum-host: history: {1}\n", {error.what()});
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: history: {1}\n", {error.what()});
    }
    // Both handlers end here, so a failure of the database and any other exception give the same
    // exit code.
    return kExitError;
}

}  // namespace kestrum
