// kestrum-host undo-import [ID]: reverts what one import wrote, as the history recorded it
// (HistoryTable.h): a row it added is removed, a row it rewrote gets its values from before
// the import back. One transaction, holding the table's write lock from the check to the
// commit. A row that anyone changed after the import (a later record in the history, or a
// stored row that differs from what the import wrote, which a change made while the history
// was disabled leaves) is not overwritten: the undo is refused, names each such row, and
// writes nothing. The undo is recorded as an import of its own, so that it can be reverted in
// turn, and its records name the import they revert; an import is undone once.
#include <algorithm>
#include <map>
#include <ostream>

#include "kestrum/database/HistoryTable.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/tools/HistoryRecords.h"
#include "kestrum/tools/MessageFormat.h"
#include "kestrum/tools/RelationRows.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

namespace {

using Values = std::array<std::optional<std::string>, 4>;

// What the import did to one code: the row before its first record and after its last.
struct Touched {
    bool existedBefore = false;
    bool existsAfter = false;
    Values before;
    Values after;
    int64_t lastRecord = 0;
};

struct Conflict {
    std::string code;
    std::string reason;
};

std::string Literal(const std::optional<std::string>& value) {
    return value ? SqlLiteral(*value) : "NULL";
}

Values StoredValues(const StoredRelation& row) {
    return {row.code, row.name, row.spell, row.fivestrokes};
}

std::string Author(const HistoryRecord& record) {
    if (!record.who && !record.program) return "another program (user unknown)";
    return FormatMessage("{1} ({2})", {record.who.value_or("user unknown"),
                                       record.program.value_or("program unknown")});
}

// The statement that puts the code's row back as it was before the import.
std::string Revert(const std::string& code, const Touched& t) {
    if (!t.existedBefore) return "DELETE FROM p_qsgx WHERE relationcode = " + SqlLiteral(code);
    if (!t.existsAfter) {
        return "INSERT INTO p_qsgx (relationcode, relationname, spell, fivestrokes) VALUES (" +
               Literal(t.before[0]) + ", " + Literal(t.before[1]) + ", " + Literal(t.before[2]) +
               ", " + Literal(t.before[3]) + ")";
    }
    return "UPDATE p_qsgx SET relationcode = " + Literal(t.before[0]) +
           ", relationname = " + Literal(t.before[1]) + ", spell = " + Literal(t.before[2]) +
           ", fivestrokes = " + Literal(t.before[3]) + " WHERE relationcode = " + SqlLiteral(code);
}

// Refusals are told one by one up to this many; past it only their number.
constexpr size_t kListedConflicts = 100;

int Undo(DbConnection& connection, const std::optional<int64_t>& requested, std::ostream& out,
         std::ostream& err) {
    const std::string where = connection.Describe();
    if (!HistoryTableExists(connection)) {
        err << FormatMessage(
            "kestrum-host: undo-import: the {1} has no history, so there is no import to "
            "undo; kestrum-host history --enable sets it up for the imports to come.\n",
            {where});
        return kExitError;
    }
    if (!HistoryEnabled(connection)) {
        err << FormatMessage(
            "kestrum-host: undo-import: the history of the {1} is disabled, so changes made "
            "since an import may be missing from it and an undo could overwrite them; enable "
            "it with kestrum-host history --enable first.\n",
            {where});
        return kExitError;
    }
    const int64_t id = requested
                           ? *requested
                           : QueryInteger(connection,
                                          "SELECT coalesce(max(import_id), 0) FROM kestrum_history "
                                          "WHERE undoes IS NULL");
    if (id == 0) {
        err << FormatMessage("kestrum-host: undo-import: the history of the {1} holds no import.\n",
                             {where});
        return kExitError;
    }
    const std::string number = std::to_string(id);
    const std::vector<HistoryRecord> records = ReadHistory(connection, "import_id = " + number);
    if (records.empty()) {
        err << FormatMessage(
            "kestrum-host: undo-import: the history of the {1} holds no import {2} "
            "(kestrum-host history lists the imports).\n",
            {where, number});
        return kExitError;
    }
    const std::vector<HistoryRecord> undone = ReadHistory(connection, "undoes = " + number);
    if (!undone.empty()) {
        out << FormatMessage(
            "Import {1} was undone already, by undo-import {2} at {3}; nothing was written.\n",
            {number, std::to_string(undone.front().importId.value_or(0)),
             LocalTime(undone.front().at)});
        return kExitFindings;
    }

    std::map<std::string, Touched> touched;
    for (const HistoryRecord& r : records) {
        auto [entry, first] = touched.try_emplace(r.Code());
        Touched& t = entry->second;
        if (first) {
            t.existedBefore = r.operation != "insert";
            t.before = r.before;
        }
        t.existsAfter = r.operation != "delete";
        t.after = r.after;
        t.lastRecord = r.id;
    }

    // Changes made after the import's own record of a code, by anyone.
    std::map<std::string, Conflict> conflicts;
    for (const HistoryRecord& r :
         ReadHistory(connection, "id > " + std::to_string(records.front().id) +
                                     " AND (import_id IS NULL OR import_id <> " + number + ")")) {
        for (const std::optional<std::string>& code : {r.before[0], r.after[0]}) {
            if (!code) continue;
            const auto t = touched.find(*code);
            if (t == touched.end() || r.id < t->second.lastRecord || conflicts.count(*code))
                continue;
            conflicts[*code] = {*code,
                                FormatMessage("changed at {1} by {2} (record #{3})",
                                              {LocalTime(r.at), Author(r), std::to_string(r.id)})};
        }
    }
    // A stored row that is not what the import left, though the history shows no change.
    std::map<std::string, Values> stored;
    for (const StoredRelation& row : ReadRelations(connection))
        stored[row.code] = StoredValues(row);
    for (const auto& [code, t] : touched) {
        if (conflicts.count(code)) continue;
        const auto now = stored.find(code);
        const bool same =
            t.existsAfter ? now != stored.end() && now->second == t.after : now == stored.end();
        if (!same) {
            conflicts[code] = {code,
                               "its stored row is not what the import wrote, a change "
                               "the history did not record"};
        }
    }
    if (!conflicts.empty()) {
        out << FormatMessage(
            "Import {1} cannot be undone: {2} of the {3} rows it wrote were changed since; "
            "nothing was written.\n",
            {number, std::to_string(conflicts.size()), std::to_string(touched.size())});
        size_t listed = 0;
        for (const auto& [code, conflict] : conflicts) {
            if (++listed > kListedConflicts) break;
            out << FormatMessage("  {1}: {2}\n", {code, conflict.reason});
        }
        if (conflicts.size() > kListedConflicts) {
            out << FormatMessage("  ... and {1} more.\n",
                                 {std::to_string(conflicts.size() - kListedConflicts)});
        }
        return kExitFindings;
    }

    HistoryClaim claim(connection, "kestrum undo-import");
    const int64_t undo = claim.StartImport(id);
    // The latest first, so that a code the import wrote twice comes back to its first state.
    std::vector<std::pair<int64_t, const std::string*>> order;
    for (const auto& [code, t] : touched) order.emplace_back(t.lastRecord, &code);
    std::sort(order.rbegin(), order.rend());
    size_t removed = 0, restored = 0, addedBack = 0;
    for (const auto& [last, code] : order) {
        const Touched& t = touched.at(*code);
        connection.Execute(Revert(*code, t));
        (!t.existedBefore ? removed : !t.existsAfter ? addedBack : restored) += 1;
    }
    claim.Claim();
    connection.Commit();
    out << FormatMessage(
        "Undid import {1} in the {2}: {3} rows it added removed, {4} rows it changed restored, "
        "{5} rows it removed added back.\n"
        "The history holds this undo as import {6}; kestrum-host undo-import {6} reverts it.\n",
        {number, where, std::to_string(removed), std::to_string(restored),
         std::to_string(addedBack), std::to_string(undo)});
    return kExitDone;
}

}  // namespace

int RunUndoImport(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    try {
        std::unique_ptr<DbConnection> connection = OpenRelationDatabase(invocation.settings);
        // SQLite: BEGIN IMMEDIATE takes the write lock. PostgreSQL: the table lock holds off
        // other writers (readers go on) from the check to the commit.
        connection->Begin();
        try {
            if (connection->Kind() == Backend::Postgres) {
                connection->Execute("SELECT pg_advisory_xact_lock(" +
                                    std::to_string(kRelationTableLock) + ")");
                connection->Execute("LOCK TABLE p_qsgx IN SHARE ROW EXCLUSIVE MODE");
            }
            const int status = Undo(*connection, invocation.tool.importId, out, err);
            if (connection->InTransaction()) connection->Rollback();
            return status;
        } catch (...) {
            try {
                connection->Rollback();
            } catch (...) {
                // The first failure is the one worth reporting.
            }
            throw;
        }
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: undo-import: {1}\n", {error.what()});
    }
    return kExitError;
}

}  // namespace kestrum
