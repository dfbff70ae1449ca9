// The dictionary's history: the table kestrum_history beside p_qsgx, in which database
// triggers record every added, changed and removed row of p_qsgx in the change's own
// transaction, whoever makes it.
//
// One record per row changed: its operation (insert, update, delete), the row's four values
// before (NULL for an insert) and after (NULL for a delete), when (UTC), who and which program,
// and the import it belongs to (NULL for a change no import made). An update that changes no
// value leaves no record.
//
// Who and the program:
//   - PostgreSQL: the trigger reads them itself: the session's login (session_user, so that
//     the trigger function, which runs as the table's owner, still names the caller) and the
//     session's application_name. The host's connections are "kestrum"; import and undo-import
//     set theirs for their transaction.
//   - SQLite: a trigger can call only SQL functions, and one that the host registered would be
//     missing for any other program, whose change must be recorded, not refused. So the
//     triggers use built-in SQL alone and leave who and the program NULL: for another program
//     (the sqlite3 tool, a script) nothing in the database can know them, and the history
//     says "unknown". The host fills them in for its own changes (the system user and its
//     program) in the same transaction, through HistoryClaim.
//
// The import id: the import that made a change, so that undo-import can revert it. On
// PostgreSQL the import takes the next number from kestrum_import_ids and sets it for its
// transaction as kestrum.import_id, which the trigger reads; on SQLite it is the next number
// after the history's largest, under the write lock, and HistoryClaim writes it. An undo is
// itself numbered as an import, and its records also name the import they revert (undoes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrum/database/Database.h"

namespace kestrum {

inline constexpr const char* kHistoryTable = "kestrum_history";

// Whether the connection's database holds the history table, and whether its triggers on
// p_qsgx are in place (the history is enabled).
bool HistoryTableExists(DbConnection& connection);
bool HistoryEnabled(DbConnection& connection);

// Creates the history table when it is missing and (re)creates the triggers on p_qsgx, which
// must exist. Within the caller's transaction. On PostgreSQL the connection's login must own
// p_qsgx; EnableHistory raises DatabaseError saying so otherwise.
void EnableHistory(DbConnection& connection);
// Removes the triggers (and on PostgreSQL their functions); the history table and its
// records are kept. Within the caller's transaction.
void DisableHistory(DbConnection& connection);

// The login or system user a record of the host's own names on SQLite.
std::string SystemUser();

// The host's own changes of one transaction, attributed on SQLite (on PostgreSQL the trigger
// attributes them and Claim does nothing). Made after the transaction began and before its
// first change; Claim after its last change and before its commit.
class HistoryClaim {
  public:
    HistoryClaim(DbConnection& connection, std::string program);

    // Whether the history is enabled, as seen when the claim was made.
    bool Enabled() const { return enabled_; }

    // Numbers this transaction as an import (undoing `undoes`, when given): on PostgreSQL the
    // trigger reads the number from then on. Returns the number; only when Enabled().
    int64_t StartImport(std::optional<int64_t> undoes = std::nullopt);

    // Writes who, the program and the import's number into the records this transaction
    // made since the claim (SQLite).
    void Claim();

  private:
    DbConnection& connection_;
    std::string program_;
    bool enabled_ = false;
    int64_t boundary_ = 0;  // SQLite: the largest record id before this transaction's first
    std::optional<int64_t> importId_;
    std::optional<int64_t> undoes_;
};

// The first integer of a one-row result (0 for NULL). Raises DatabaseError for any other shape.
int64_t QueryInteger(DbConnection& connection, const std::string& sql);

}  // namespace kestrum
