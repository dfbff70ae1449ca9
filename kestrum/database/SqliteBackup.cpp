// The SQLite online backup: sqlite3_backup_step over the whole database in one step, into a
// temporary file that is checked, synced and renamed into place.
#include "kestrum/database/SqliteBackup.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "kestrum/database/Database.h"
#include "kestrum/system/Files.h"
#include "kestrum/system/Process.h"

namespace kestrum {

namespace {

// Makes a checked snapshot of a live SQLite database and puts it under the target name only once
// it is complete. The refusals come first, before a connection is opened; then the pages go into a
// hidden partial file beside the target, which is queried, closed, synced and renamed, and last
// the folder is synced. That order matters: a failure before the rename leaves the target as it
// was. Both connections are owned by handles, so a throw closes them, and failures leave as
// DatabaseError after the partial file is removed.
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, CloseDatabase>;

// SQLite usually hands back a connection even when opening fails, so it is owned before the result
// is tested: it holds the error text and still has to be closed. Without one, the text comes from
// the bare result code.
Handle Open(const std::string& path, int flags, const std::string& what) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Handle db(raw);
    if (rc != SQLITE_OK) {
        throw DatabaseError("cannot open " + what + " " + path + ": " +
                            (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    return db;
}

// The first column of each row of a query on the copy, joined by blanks.
std::string Texts(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw DatabaseError(std::string("cannot check the copy: ") + sqlite3_errmsg(db));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    std::string out;
    int rc = SQLITE_ROW;
    // Ends on SQLITE_DONE or on an error; the test after the loop keeps a half-read result from
    // passing as an answer.
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        if (!out.empty()) out += ' ';
        out += text ? text : "";
    }
    if (rc != SQLITE_DONE) {
        throw DatabaseError(std::string("cannot check the copy: ") + sqlite3_errmsg(db));
    }
    return out;
}

// Raises the failure to make a file's contents, or a rename in the folder, durable.
void SyncFailed(const std::filesystem::path& path, const std::error_code& error) {
    if (error) throw DatabaseError("cannot sync " + path.string() + ": " + error.message());
}

// Also takes the side files SQLite may keep next to a database; one that is not there is no error.
void RemoveCopy(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

}  // namespace

BackupReport BackUpSqliteDatabase(const std::string& source, const std::filesystem::path& target,
                                  int busyTimeoutMs, bool replace) {
    if (source.empty()) throw DatabaseError("no SQLite database file is set");
    std::error_code error;
    // Compares the files themselves, not the spelling of the paths, so a link to the source is
    // caught too. A target not made yet compares as different.
    if (std::filesystem::equivalent(source, target, error)) {
        throw DatabaseError("the backup " + target.string() +
                            " would overwrite the database it copies");
    }
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, error)) {
        throw DatabaseError(
            std::filesystem::exists(folder, error)
                ? "the backup cannot be written into " + folder.string() + ", which is not a folder"
                : "the folder " + folder.string() + " of the backup does not exist");
    }
    const auto refuseExisting = [&target] {
        throw DatabaseError("the file " + target.string() +
                            " exists already; give --force to replace it");
    };
    // symlink_status does not follow links, so a dangling link counts as an existing target.
    if (!replace && std::filesystem::symlink_status(target, error).type() !=
                        std::filesystem::file_type::not_found)
        refuseExisting();
    // Without SQLITE_OPEN_CREATE a mistyped source fails here instead of becoming a new, empty
    // database.
    Handle from = Open(source, SQLITE_OPEN_READWRITE, "the SQLite database");
    sqlite3_busy_timeout(from.get(), busyTimeoutMs);

    // In the target's own folder, so the rename stays within one file system: backup.db in process
    // 1234 gives .backup.db.partial-1234.
    const std::filesystem::path partial = folder / ("." + target.filename().string() + ".partial-" +
                                                    std::to_string(system::ProcessId()));
    // A journal left under this name could otherwise be played back into the new copy.
    RemoveCopy(partial);
    BackupReport report;
    try {
        Handle to =
            Open(partial.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "the backup file");
        sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
        if (!backup) {
            throw DatabaseError("cannot start the backup: " +
                                std::string(sqlite3_errmsg(to.get())));
        }
        // One step over every page: one read transaction, so a consistent snapshot. The
        // source is busy only while another connection recovers its write-ahead log; then
        // the step is tried again within the busy timeout.
        int rc = SQLITE_OK;
        // Counts only the sleeps made here. With a timeout of 120 and SQLITE_BUSY each time, the
        // step runs at 0, 50, 100 and 150, then gives up; a timeout of 0 means one try.
        for (int waited = 0;; waited += 50) {
            rc = sqlite3_backup_step(backup, -1);
            if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= busyTimeoutMs) break;
            sqlite3_sleep(50);
        }
        // Read before sqlite3_backup_finish, which frees the backup object.
        report.pages = sqlite3_backup_pagecount(backup);
        // Called before any throw so that the object is released. Its result alone is not enough:
        // after a busy step it can still be SQLITE_OK, so rc is tested first.
        const int finish = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE || finish != SQLITE_OK) {
            throw DatabaseError("the backup of " + source +
                                " failed: " + sqlite3_errstr(rc != SQLITE_DONE ? rc : finish));
        }
        const std::string check = Texts(to.get(), "PRAGMA integrity_check");
        if (check != "ok") throw DatabaseError("the copy failed its integrity check: " + check);
        const bool hasTable = Texts(to.get(),
                                    "SELECT count(*) FROM sqlite_master "
                                    "WHERE type = 'table' AND name = 'p_qsgx'") != "0";
        // -1 says that the copy has no such table, 0 that the table is empty.
        report.relations =
            hasTable ? std::stoll(Texts(to.get(), "SELECT count(*) FROM p_qsgx")) : -1;
        // Closed first, so that SQLite is done with the file before it is synced and renamed.
        to.reset();
        system::SyncFile(partial, error);
        SyncFailed(partial, error);
        if (replace) {
            system::PutFileInPlace(partial, target, error);
        } else {
            // The earlier look at the target may be out of date by now; this move decides.
            system::MoveFileNoReplace(partial, target, error);
            // A file that came meanwhile is kept as well.
            if (error == std::errc::file_exists) refuseExisting();
        }
        if (error) throw std::filesystem::filesystem_error("rename", partial, target, error);
        // The rename itself lasts through a crash only once the folder is synced. A failure here
        // is raised with the new backup already in place.
        system::SyncFolder(folder, error);
        SyncFailed(folder, error);
    } catch (const std::filesystem::filesystem_error& failure) {
        RemoveCopy(partial);
        throw DatabaseError("cannot write the backup " + target.string() + ": " +
                            failure.code().message());
    } catch (...) {
        RemoveCopy(partial);
        throw;
    }
    return report;
}

}  // namespace kestrum
