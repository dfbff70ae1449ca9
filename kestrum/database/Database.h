// A connection to the host's database, the one interface over its two backends: an SQLite
// file (Database_sqlite.cpp) and a PostgreSQL server (Database_pq.cpp). Every call runs
// exactly one statement; SQL text is UTF-8.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/automation/Variant.h"

namespace kestrum {

// What kind of fault a database failure is, as far as the user can act on it.
enum class DbFault {
    Other,
    Busy,      // locked by another connection, or waited too long for a lock
    ReadOnly,  // the database or the file takes no writes
    DiskFull,
    CannotOpen,      // the file cannot be opened, or the server cannot be reached
    ConnectionLost,  // the server dropped the connection
    Constraint,      // a check, key or not-null rule refused the statement
    Corrupt,         // the database file is damaged
    Cancelled,       // the host is stopping and cancelled the statement
    NoAnswer,        // the server did not answer in time: the statement or the connection
                     // was given up, and whether a commit under way took effect is unknown
};

// A failure of the database or of a statement. The message holds the database's own
// message, followed by the statement when there is one; it never holds a password.
class DatabaseError : public std::runtime_error {
  public:
    explicit DatabaseError(const std::string& message, DbFault fault = DbFault::Other,
                           std::string statement = {});
    ~DatabaseError() override;

    DbFault Fault() const { return fault_; }
    // The database's own message, without the statement.
    const std::string& DatabaseMessage() const { return databaseMessage_; }
    // The statement that failed, possibly cut short; empty when none was running.
    const std::string& Statement() const { return statement_; }

  private:
    DbFault fault_;
    std::string databaseMessage_;
    std::string statement_;
};

// The message a user reads: first a sentence in Chinese that says what went wrong in the
// terms of the fault, then the database's own message, then the statement. UTF-8.
std::string UserMessage(const DatabaseError& error);

// The refusal of a result's text that is not UTF-8, naming its field and its row (from 0).
[[noreturn]] void ThrowNotUtf8(const std::string& field, size_t row);

enum class Backend { Sqlite, Postgres };

struct DatabaseSettings {
    // An SQLite file path, or a PostgreSQL connection string (see ConnectionString.h).
    std::string connection;
    // How long a statement waits for another connection's lock before it fails as busy
    // (SQLite's busy timeout; PostgreSQL's lock_timeout).
    int busyTimeoutMs = 5000;
    // PostgreSQL: what a statement, or the opening of a connection, may take beyond the busy
    // timeout. The server cancels a statement itself at the busy timeout and half the grace
    // (statement_timeout); the host gives up on a server that has not answered at the busy
    // timeout and the whole grace (a stopped server, a dead network), cancels the statement
    // and closes the connection. SQLite ignores it.
    int graceMs = 5000;
};

// The grace of the default settings. The longest a statement keeps its caller is
// busyTimeoutMs + graceMs.
inline constexpr int kStatementGraceMs = 5000;

class DbConnection {
  public:
    virtual ~DbConnection();

    virtual Backend Kind() const = 0;
    // Where the connection leads, for messages: the file, or the connection string with its
    // password hidden.
    virtual std::string Describe() const = 0;

    // Runs a query and returns its rows as a data packet (a byte-array variant, texts UTF-8).
    // Raises DatabaseError for a failing statement, for text holding more than one
    // statement, and for a statement that returns no result set.
    virtual plat::Variant Query(std::string_view sql) = 0;
    // Runs a statement; rows it may return are dropped. Raises as Query does.
    virtual void Execute(std::string_view sql) = 0;
    // Runs a statement whose values travel apart from its text: $1, $2 ... in the SQL stand
    // for values[0], values[1] ..., each bound as text, so that no value is ever read as SQL.
    // Raises as Execute does, and when a value holds a NUL character or the statement's
    // parameters are not exactly $1 to $N for N values.
    virtual void ExecuteBound(std::string_view sql, std::span<const std::string> values) = 0;

    // Transactions. Begin takes the write lock at once (SQLite: BEGIN IMMEDIATE), so a busy
    // database fails here rather than at the first write. Begin raises when a transaction is
    // open, Commit when none is open or when the database did not commit it; Rollback with
    // no transaction open does nothing.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // Rolls back on the way out of a failure: a failure of the rollback itself is dropped, so
    // that the failure that led here is the one reported (the connection then ends the
    // transaction when it is closed or reset).
    void RollbackAfterFailure() noexcept;

    // Cancels the statement running on this connection, if any: it fails with
    // DbFault::Cancelled. Any thread; the connection stays usable.
    virtual void Cancel() noexcept = 0;

    // ---- Reuse by another user (IdleConnections)

    // Brings the connection back to the state of a newly opened one: a transaction left open
    // is rolled back, and what a statement changed in the session is undone. Returns false
    // when that cannot be done or cannot be known to be done; the connection must then be
    // closed. Not while the host is stopping.
    virtual bool ResetForReuse() noexcept = 0;
    // Whether an idle connection still leads where a newly opened one would: the same file
    // at the path, a server connection that has not been dropped. Runs no statement.
    virtual bool StillSound() noexcept = 0;
};

// ---- Stopping the host during a statement

// Cancels the statement of every open connection and makes every later statement fail at
// once with DbFault::Cancelled, until ResumeStatements; a rollback still runs. Any thread.
void StopStatements() noexcept;
void ResumeStatements() noexcept;
bool StatementsStopped() noexcept;

// Keeps a connection in the list StopStatements cancels, from construction to destruction.
class CancelRegistration {
  public:
    explicit CancelRegistration(DbConnection* connection);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

  private:
    DbConnection* connection_;
};

// Whether opening an SQLite database may create its file. Only setting up the database
// creates it; an object that merely works on it would otherwise leave an empty file behind
// a mistyped path.
enum class OpenMode { Existing, CreateIfMissing };

// Opens a connection as the settings say. Raises DatabaseError when it cannot be opened.
std::unique_ptr<DbConnection> OpenDatabase(const DatabaseSettings& settings,
                                           OpenMode mode = OpenMode::Existing);

// The two backends, for OpenDatabase.
std::unique_ptr<DbConnection> OpenSqliteDatabase(const std::string& path, int busyTimeoutMs,
                                                 OpenMode mode);
std::unique_ptr<DbConnection> OpenPostgresDatabase(const std::string& connection,
                                                   int busyTimeoutMs = 5000,
                                                   int graceMs = kStatementGraceMs);

// ---- Waiting for a server

// Marks, from construction to destruction, that the calling thread waits for a database
// server's answer (a statement's, or a new connection's).
class ServerWait {
  public:
    ServerWait() noexcept;
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;
};

// Since when some thread has been waiting for a database server without a break, or nullopt
// when none waits now. Any thread.
std::optional<std::chrono::steady_clock::time_point> ServerWaitingSince() noexcept;

// Raises DatabaseError when the text holds a NUL character, which would cut the statement
// short in both databases' interfaces.
void CheckNoNul(std::string_view sql);
// The same for the values bound to a statement.
void CheckNoNulValues(std::span<const std::string> values);

}  // namespace kestrum
