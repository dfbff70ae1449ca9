// The history table and its triggers on both backends.
#include "kestrum/database/HistoryTable.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "kestrum/database/RelationTable.h"
#include "kestrum/system/Process.h"
#include "platform/dataset/DataPacket.h"

namespace kestrum {

namespace {

// The values are kept as text on both backends, so that a site's own table, whose columns may
// be wider or of another type than the host's, fits too.
constexpr const char* kSqliteTable =
    "CREATE TABLE IF NOT EXISTS kestrum_history ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), "
    "operation TEXT NOT NULL CHECK (operation IN ('insert', 'update', 'delete')), "
    "relationcode_before TEXT, relationname_before TEXT, spell_before TEXT, "
    "fivestrokes_before TEXT, "
    "relationcode_after TEXT, relationname_after TEXT, spell_after TEXT, fivestrokes_after TEXT, "
    "who TEXT, program TEXT, import_id INTEGER, undoes INTEGER)";
// The column names match the SQLite table's, so kImportIndex, kBefore and kAfter serve both
// backends. The CHECK admits three operations only, which is why the trigger function records a
// TRUNCATE as 'delete' rows.
constexpr const char* kPostgresTable =
    "CREATE TABLE IF NOT EXISTS kestrum_history ("
    "id bigserial PRIMARY KEY, "
    "at timestamptz NOT NULL DEFAULT now(), "
    "operation text NOT NULL CHECK (operation IN ('insert', 'update', 'delete')), "
    "relationcode_before text, relationname_before text, spell_before text, "
    "fivestrokes_before text, "
    "relationcode_after text, relationname_after text, spell_after text, fivestrokes_after text, "
    "who text, program text, import_id bigint, undoes bigint)";
// Besides finding one import's records, this lets the SQLite query for the largest import_id in
// StartImport read the end of the index instead of the whole table.
constexpr const char* kImportIndex =
    "CREATE INDEX IF NOT EXISTS kestrum_history_import ON kestrum_history (import_id)";

// The order here must match the OLD and NEW value lists in both sets of triggers. All the columns
// are text, so a swapped pair would raise no error and simply file values under the wrong name.
constexpr const char* kBefore =
    "relationcode_before, relationname_before, spell_before, fivestrokes_before";
constexpr const char* kAfter =
    "relationcode_after, relationname_after, spell_after, fivestrokes_after";

// EnableHistory and DisableHistory drop triggers by this list. The names must agree with those
// created in SqliteTriggers and those counted in HistoryEnabled, which also expects exactly three.
constexpr std::array<const char*, 3> kSqliteTriggers = {
    "kestrum_history_insert", "kestrum_history_update", "kestrum_history_delete"};

// An insert names only the after columns and a delete only the before columns, so the other side
// stays NULL. Who, program, import_id and undoes are NULL as well until HistoryClaim::Claim fills
// them in.
std::vector<std::string> SqliteTriggers() {
    const std::string old = "OLD.relationcode, OLD.relationname, OLD.spell, OLD.fivestrokes";
    const std::string now = "NEW.relationcode, NEW.relationname, NEW.spell, NEW.fivestrokes";
    // The update trigger compares with IS NOT because <> yields NULL when either side is NULL. A
    // spell going from NULL to 'ab' would then count as no change and leave no record.
    return {
        std::string("CREATE TRIGGER kestrum_history_insert AFTER INSERT ON p_qsgx BEGIN "
                    "INSERT INTO kestrum_history (operation, ") +
            kAfter + ") VALUES ('insert', " + now + "); END",
        std::string("CREATE TRIGGER kestrum_history_update AFTER UPDATE ON p_qsgx "
                    "WHEN OLD.relationcode IS NOT NEW.relationcode "
                    "OR OLD.relationname IS NOT NEW.relationname OR OLD.spell IS NOT NEW.spell "
                    "OR OLD.fivestrokes IS NOT NEW.fivestrokes BEGIN "
                    "INSERT INTO kestrum_history (operation, ") +
            kBefore + ", " + kAfter + ") VALUES ('update', " + old + ", " + now + "); END",
        std::string("CREATE TRIGGER kestrum_history_delete AFTER DELETE ON p_qsgx BEGIN "
                    "INSERT INTO kestrum_history (operation, ") +
            kBefore + ") VALUES ('delete', " + old + "); END",
    };
}

// The functions run as their owner (SECURITY DEFINER), so that a login that may change p_qsgx
// needs no right on the history to have its change recorded, and with a search path fixed to
// the table's schema, so that no other table of that name is written instead.
std::vector<std::string> PostgresFunctions(const std::string& schema) {
    // pg_temp is listed last on purpose: when it is left out, PostgreSQL searches the temporary
    // schema first, and a caller's temporary table named kestrum_history would receive the
    // records.
    const std::string header = " SECURITY DEFINER SET search_path = " + schema + ", pg_temp";
    const std::string common = "who, program, import_id, undoes";
    // These expressions pair by position with the columns in common: session_user goes to who,
    // application_name to program, v_import to import_id and v_undoes to undoes. A change to one
    // list needs the same change in the other.
    const std::string whoEtc =
        "session_user, current_setting('application_name'), v_import, v_undoes";
    // The sequence comes first because the function after it names it. In the trigger function,
    // current_setting with true gives NULL for a setting never made, and NULLIF turns an empty one
    // into NULL too, since casting '' to bigint would fail and take the caller's change down with
    // it.
    return {
        "CREATE SEQUENCE IF NOT EXISTS kestrum_import_ids",
        "CREATE OR REPLACE FUNCTION kestrum_next_import_id() RETURNS bigint LANGUAGE sql" + header +
            " AS $f$ SELECT nextval('kestrum_import_ids') $f$",
        "CREATE OR REPLACE FUNCTION kestrum_history_record() RETURNS trigger "
        "LANGUAGE plpgsql" +
            header +
            " AS $f$\n"
            "DECLARE\n"
            "  v_import bigint := NULLIF(current_setting('kestrum.import_id', true), '')::bigint;\n"
            "  v_undoes bigint := NULLIF(current_setting('kestrum.undoes', true), '')::bigint;\n"
            "BEGIN\n"
            "  IF TG_OP = 'INSERT' THEN\n"
            "    INSERT INTO kestrum_history (operation, " +
            kAfter + ", " + common +
            ")\n"
            "    VALUES ('insert', NEW.relationcode, NEW.relationname, NEW.spell, "
            "NEW.fivestrokes, " +
            whoEtc +
            ");\n"
            "  ELSIF TG_OP = 'UPDATE' THEN\n"
            "    IF (OLD.relationcode, OLD.relationname, OLD.spell, OLD.fivestrokes) IS NOT "
            "DISTINCT FROM (NEW.relationcode, NEW.relationname, NEW.spell, NEW.fivestrokes) THEN\n"
            "      RETURN NULL;\n"
            "    END IF;\n"
            "    INSERT INTO kestrum_history (operation, " +
            kBefore + ", " + kAfter + ", " + common +
            ")\n"
            "    VALUES ('update', OLD.relationcode, OLD.relationname, OLD.spell, "
            "OLD.fivestrokes, NEW.relationcode, NEW.relationname, NEW.spell, NEW.fivestrokes, " +
            whoEtc +
            ");\n"
            "  ELSIF TG_OP = 'DELETE' THEN\n"
            "    INSERT INTO kestrum_history (operation, " +
            kBefore + ", " + common +
            ")\n"
            "    VALUES ('delete', OLD.relationcode, OLD.relationname, OLD.spell, "
            "OLD.fivestrokes, " +
            whoEtc +
            ");\n"
            // TRUNCATE removes rows without row triggers: each is recorded as removed first.
            "  ELSE\n"
            "    INSERT INTO kestrum_history (operation, " +
            kBefore + ", " + common +
            ")\n"
            "    SELECT 'delete', relationcode, relationname, spell, fivestrokes, " +
            whoEtc +
            " FROM p_qsgx ORDER BY relationcode;\n"
            "  END IF;\n"
            "  RETURN NULL;\n"
            "END\n"
            "$f$",
    };
}

// The row trigger runs after the change, so it sees the values as stored and its NULL result is
// ignored. The truncate trigger has to run before, while the rows can still be read; its TG_OP
// matches none of the three named operations and so reaches the function's ELSE branch.
constexpr const char* kPostgresTriggers[] = {
    "CREATE TRIGGER kestrum_history AFTER INSERT OR UPDATE OR DELETE ON p_qsgx "
    "FOR EACH ROW EXECUTE FUNCTION kestrum_history_record()",
    "CREATE TRIGGER kestrum_history_truncate BEFORE TRUNCATE ON p_qsgx "
    "FOR EACH STATEMENT EXECUTE FUNCTION kestrum_history_record()",
};

// Reads the first cell of a one-row result as text, whichever of integer or text the backend
// delivers. No row or several rows raise DatabaseError; further columns are ignored.
std::string QueryText(DbConnection& connection, const std::string& sql) {
    const plat::Variant packet = connection.Query(sql);
    const plat::DataPacket rows(packet.ShareByteArray());
    if (rows.RowCount() != 1 || rows.Fields().empty()) {
        throw DatabaseError("expected one value from: " + sql);
    }
    const plat::DataPacket::Cell& cell = rows.At(0, 0);
    if (cell.tag == plat::DataPacket::Tag::Integer) return std::to_string(rows.Integer(cell));
    if (cell.tag == plat::DataPacket::Tag::Text) return std::string(rows.Text(cell));
    // NULL, like any other type of cell, becomes empty text, which QueryInteger then reads as 0.
    return {};
}

// The result is spliced into SQL unquoted: 7 gives 7, and no value gives the keyword NULL, so the
// column is really set to NULL and not to a word.
std::string NumberOrNull(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : "NULL";
}

}  // namespace

int64_t QueryInteger(DbConnection& connection, const std::string& sql) {
    const std::string text = QueryText(connection, sql);
    return text.empty() ? 0 : std::stoll(text);
}

bool HistoryTableExists(DbConnection& connection) {
    if (connection.Kind() == Backend::Sqlite) {
        return QueryInteger(connection,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                            "name = 'kestrum_history'") > 0;
    }
    // Only the current schema counts; a history table in another schema of the same database is
    // not this one.
    return QueryInteger(connection,
                        "SELECT count(*) FROM information_schema.tables "
                        "WHERE table_schema = current_schema() AND "
                        "table_name = 'kestrum_history'") > 0;
}

bool HistoryEnabled(DbConnection& connection) {
    if (connection.Kind() == Backend::Sqlite) {
        // All three must be there. With one missing, some kind of change would go unrecorded, so
        // the history counts as not enabled.
        return QueryInteger(connection,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                            "tbl_name = 'p_qsgx' AND name IN ('kestrum_history_insert', "
                            "'kestrum_history_update', 'kestrum_history_delete')") == 3;
    }
    // to_regclass gives NULL for a missing table instead of an error, so without p_qsgx the count
    // is 0 and the answer is false.
    return QueryInteger(connection,
                        "SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass('p_qsgx') "
                        "AND tgname = 'kestrum_history' AND NOT tgisinternal") == 1;
}

void EnableHistory(DbConnection& connection) {
    if (connection.Kind() == Backend::Sqlite) {
        connection.Execute(kSqliteTable);
        connection.Execute(kImportIndex);
        // CREATE TRIGGER fails on a name already taken, so the old triggers go first. This also
        // lets a repeated call replace them with the current text.
        for (const char* name : kSqliteTriggers)
            connection.Execute(std::string("DROP TRIGGER IF EXISTS ") + name);
        for (const std::string& trigger : SqliteTriggers()) connection.Execute(trigger);
        return;
    }
    // Only the table's owner may put triggers on it; said plainly before PostgreSQL's own
    // "must be owner" would.
    const std::string owner = QueryText(
        connection,
        "SELECT CASE WHEN pg_has_role(current_user, relowner, 'USAGE') THEN '' "
        "ELSE pg_get_userbyid(relowner) END FROM pg_class WHERE oid = to_regclass('p_qsgx')");
    // Empty text means the login has the owner's rights, directly or through a role; otherwise the
    // text is the owner's name. A missing p_qsgx gives no row, and QueryText has already thrown.
    if (!owner.empty()) {
        throw DatabaseError("the history can only be set up by the owner of p_qsgx, " + owner +
                                ", and this connection's login is " +
                                QueryText(connection, "SELECT current_user::text") +
                                "; connect as " + owner + " to set it up",
                            DbFault::Other);
    }
    // Quoted by the server because PostgresFunctions puts the name into its SQL as it stands; a
    // schema with capitals or a space would otherwise be misread.
    const std::string schema = QueryText(connection, "SELECT quote_ident(current_schema())");
    connection.Execute(kPostgresTable);
    connection.Execute(kImportIndex);
    // The functions must exist before the triggers below that execute them.
    for (const std::string& statement : PostgresFunctions(schema)) connection.Execute(statement);
    connection.Execute("DROP TRIGGER IF EXISTS kestrum_history ON p_qsgx");
    connection.Execute("DROP TRIGGER IF EXISTS kestrum_history_truncate ON p_qsgx");
    for (const char* trigger : kPostgresTriggers) connection.Execute(trigger);
    // The records are the dictionary's, not secret: every login that works on it may read
    // them (undo-import and history read them). Writing stays with the triggers.
    connection.Execute("GRANT SELECT ON kestrum_history TO PUBLIC");
}

void DisableHistory(DbConnection& connection) {
    if (connection.Kind() == Backend::Sqlite) {
        for (const char* name : kSqliteTriggers)
            connection.Execute(std::string("DROP TRIGGER IF EXISTS ") + name);
        return;
    }
    connection.Execute("DROP TRIGGER IF EXISTS kestrum_history ON p_qsgx");
    connection.Execute("DROP TRIGGER IF EXISTS kestrum_history_truncate ON p_qsgx");
    // The functions go after the triggers, since PostgreSQL refuses to drop a function that a
    // trigger still uses. The sequence kestrum_import_ids stays, so numbering continues if the
    // history is enabled again.
    connection.Execute("DROP FUNCTION IF EXISTS kestrum_history_record()");
    connection.Execute("DROP FUNCTION IF EXISTS kestrum_next_import_id()");
}

std::string SystemUser() {
    return system::UserName();
}

// The connection is held by reference and must outlive the claim.
HistoryClaim::HistoryClaim(DbConnection& connection, std::string program)
    : connection_(connection), program_(std::move(program)) {
    enabled_ = HistoryEnabled(connection_);
    // Read only when enabled, since the table may not exist otherwise. With a largest id of 40,
    // this transaction's records are those from 41 on.
    if (enabled_ && connection_.Kind() == Backend::Sqlite)
        boundary_ = QueryInteger(connection_, "SELECT coalesce(max(id), 0) FROM kestrum_history");
}

// On SQLite the number is only remembered here and reaches the records in Claim. With 6 as the
// largest import_id the result is 7, and an empty history gives 1.
int64_t HistoryClaim::StartImport(std::optional<int64_t> undoes) {
    undoes_ = undoes;
    if (connection_.Kind() == Backend::Sqlite) {
        // The write lock is held, so no other import takes the same number meanwhile.
        importId_ = QueryInteger(connection_,
                                 "SELECT coalesce(max(import_id), 0) + 1 FROM kestrum_history");
        return *importId_;
    }
    // A sequence never hands the same number to two sessions, even when they import at once. It
    // does not roll back either, so a failed import leaves a gap.
    importId_ = QueryInteger(connection_, "SELECT kestrum_next_import_id()");
    // The final true limits the setting to this transaction, so later changes on the same
    // connection are not credited to this import.
    connection_.Execute("SELECT set_config('kestrum.import_id', '" + std::to_string(*importId_) +
                        "', true)");
    // Without an import to undo, the setting becomes empty text, which the trigger function reads
    // as NULL.
    connection_.Execute("SELECT set_config('kestrum.undoes', '" +
                        (undoes ? std::to_string(*undoes) : std::string()) + "', true)");
    // The program for the transaction's records; the connection's own name comes back after.
    connection_.ExecuteBound("SELECT set_config('application_name', $1, true)",
                             std::array<std::string, 1>{program_});
    return *importId_;
}

void HistoryClaim::Claim() {
    if (!enabled_ || connection_.Kind() != Backend::Sqlite) return;
    // Nothing to name when the transaction recorded nothing (and then nothing is written).
    if (QueryInteger(connection_, "SELECT coalesce(max(id), 0) FROM kestrum_history") <= boundary_)
        return;
    // These two are bound because a user or program name may contain a quote; the numbers in the
    // statement below are digits or NULL and can be joined in directly.
    const std::array<std::string, 2> values = {SystemUser(), program_};
    // With boundary 40, import 7 and nothing undone, this sets import_id = 7 and undoes = NULL
    // where id > 40. Without StartImport both are NULL, and the records still get who and program.
    connection_.ExecuteBound("UPDATE kestrum_history SET who = $1, program = $2, import_id = " +
                                 NumberOrNull(importId_) + ", undoes = " + NumberOrNull(undoes_) +
                                 " WHERE id > " + std::to_string(boundary_),
                             values);
}

}  // namespace kestrum
