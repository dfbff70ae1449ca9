// kestrum-host undo-import [ID]: reverts what one import wrote, as the history recorded it
// (HistoryTable.h): a row it added is removed, a row it rewrote gets its values from before
// the import back. One transaction, holding the table's write lock from the check to the
// commit. A row that anyone changed after the import (a later record in the history, or a
// stored row that differs from what the import wrote, which a change made while the history
// was disabled leaves) is not overwritten: the undo is refused, names each such row, and
// writes nothing. The undo is recorded as an import of its own, so that it can be reverted in
// turn, and its records name the import they revert; an import is undone once.
#include <map>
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

Values StoredValues(const StoredRelation& row) {
    return {row.code, row.name, row.spell, row.fivestrokes};
}

std::string Author(const HistoryRecord& record) {
    if (!record.who && !record.program) return _("another program (user unknown)");
    return FormatMessage("{1} ({2})", {record.who.value_or(_("user unknown")),
                                       record.program.value_or(_("program unknown"))});
}

// Rows reverted by one statement.
constexpr size_t kBatchRows = 1000;

// The reverting statements, a batch of rows each, bound as one JSON value as import writes
// its rows: the rows an import added are removed, those it changed get their values from
// before it back, those it removed are added again. An import writes each code once and never
// changes a code, so the three kinds do not depend on one another's order.
class Reverter {
  public:
    explicit Reverter(DbConnection& connection) : connection_(connection) {
        // Each element: the row's values before the import and the code it has now.
        const std::string rows =
            connection.Kind() == Backend::Postgres
                ? "(SELECT e->>0 AS c, e->>1 AS n, e->>2 AS s, e->>3 AS f, e->>4 AS k "
                  "FROM json_array_elements(CAST($1 AS json)) AS e) AS v"
                : "(SELECT json_extract(value, '$[0]') AS c, json_extract(value, '$[1]') AS n, "
                  "json_extract(value, '$[2]') AS s, json_extract(value, '$[3]') AS f, "
                  "json_extract(value, '$[4]') AS k FROM json_each($1)) AS v";
        remove_ = "DELETE FROM p_qsgx WHERE relationcode IN (SELECT k FROM " + rows + ")";
        restore_ =
            "UPDATE p_qsgx SET relationcode = v.c, relationname = v.n, spell = v.s, "
            "fivestrokes = v.f FROM " +
            rows + " WHERE p_qsgx.relationcode = v.k";
        addBack_ =
            "INSERT INTO p_qsgx (relationcode, relationname, spell, fivestrokes) "
            "SELECT c, n, s, f FROM " +
            rows;
    }

    // Returns which of the three counts the code went to: 0 removed, 1 restored, 2 added back.
    int Revert(const std::string& code, const Touched& t) {
        const int kind = !t.existedBefore ? 0 : t.existsAfter ? 1 : 2;
        nlohmann::json element = nlohmann::json::array();
        for (const std::optional<std::string>& value : t.before)
            element.push_back(value ? nlohmann::json(*value) : nlohmann::json());
        element.push_back(code);
        batches_[kind].push_back(std::move(element));
        if (batches_[kind].size() == kBatchRows) Write(kind);
        return kind;
    }

    void Flush() {
        for (int kind = 0; kind < 3; ++kind) Write(kind);
    }

  private:
    void Write(int kind) {
        if (batches_[kind].empty()) return;
        const std::string* sql[] = {&remove_, &restore_, &addBack_};
        const std::string values[] = {batches_[kind].dump()};
        connection_.ExecuteBound(*sql[kind], values);
        batches_[kind] = nlohmann::json::array();
    }

    DbConnection& connection_;
    std::string remove_;
    std::string restore_;
    std::string addBack_;
    nlohmann::json batches_[3] = {nlohmann::json::array(), nlohmann::json::array(),
                                  nlohmann::json::array()};
};

// Refusals are told one by one up to this many; past it only their number.
constexpr size_t kListedConflicts = 100;

int Undo(DbConnection& connection, const std::optional<int64_t>& requested, std::ostream& out,
         std::ostream& err) {
    const std::string where = DatabaseName(connection.Describe());
    if (!HistoryTableExists(connection)) {
        err << FormatMessage(
            _("kestrum-host: undo-import: the {1} has no history, so there is no import to "
              "undo; kestrum-host history --enable sets it up for the imports to come.\n"),
            {where});
        return kExitError;
    }
    if (!HistoryEnabled(connection)) {
        err << FormatMessage(
            _("kestrum-host: undo-import: the history of the {1} is disabled, so changes made "
              "since an import may be missing from it and an undo could overwrite them; enable "
              "it with kestrum-host history --enable first.\n"),
            {where});
        return kExitError;
    }
    const int64_t id = requested
                           ? *requested
                           : QueryInteger(connection,
                                          "SELECT coalesce(max(import_id), 0) FROM kestrum_history "
                                          "WHERE undoes IS NULL");
    if (id == 0) {
        err << FormatMessage(
            _("kestrum-host: undo-import: the history of the {1} holds no import.\n"), {where});
        return kExitError;
    }
    const std::string number = std::to_string(id);
    const std::vector<HistoryRecord> records = ReadHistory(connection, "import_id = " + number);
    if (records.empty()) {
        err << FormatMessage(
            _("kestrum-host: undo-import: the history of the {1} holds no import {2} "
              "(kestrum-host history lists the imports).\n"),
            {where, number});
        return kExitError;
    }
    const std::vector<HistoryRecord> undone = ReadHistory(connection, "undoes = " + number);
    if (!undone.empty()) {
        out << FormatMessage(
            _("Import {1} was undone already, by undo-import {2} at {3}; nothing was written.\n"),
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
                                FormatMessage(_("changed at {1} by {2} (record #{3})"),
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
            conflicts[code] = {code, _("its stored row is not what the import wrote, a change "
                                       "the history did not record")};
        }
    }
    if (!conflicts.empty()) {
        out << FormatMessage(
            _("Import {1} cannot be undone: {2} of the {3} rows it wrote were changed since; "
              "nothing was written.\n"),
            {number, std::to_string(conflicts.size()), std::to_string(touched.size())});
        size_t listed = 0;
        for (const auto& [code, conflict] : conflicts) {
            if (++listed > kListedConflicts) break;
            out << FormatMessage("  {1}: {2}\n", {code, conflict.reason});
        }
        if (conflicts.size() > kListedConflicts) {
            out << FormatMessage(_("  ... and {1} more.\n"),
                                 {std::to_string(conflicts.size() - kListedConflicts)});
        }
        return kExitFindings;
    }

    HistoryClaim claim(connection, "kestrum undo-import");
    const int64_t undo = claim.StartImport(id);
    size_t counts[3] = {0, 0, 0};
    Reverter reverter(connection);
    for (const auto& [code, t] : touched) ++counts[reverter.Revert(code, t)];
    reverter.Flush();
    const size_t removed = counts[0], restored = counts[1], addedBack = counts[2];
    claim.Claim();
    connection.Commit();
    out << FormatMessage(
        _("Undid import {1} in the {2}: {3} rows it added removed, {4} rows it changed restored, "
          "{5} rows it removed added back.\n"
          "The history holds this undo as import {6}; kestrum-host undo-import {6} reverts it.\n"),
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
            connection->RollbackAfterFailure();
            throw;
        }
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: undo-import: {1}\n", {error.what()});
    }
    return kExitError;
}

}  // namespace kestrum
