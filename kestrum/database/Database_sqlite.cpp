// The SQLite backend: one sqlite3 connection per DbConnection, in WAL mode with durable
// commits (synchronous=FULL) and a busy timeout. SQLite's own parser decides what one
// statement is: whatever follows the first statement must prepare to nothing.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "kestrum/database/Database.h"
#include "kestrum/system/Files.h"
#include "platform/Exceptions.h"
#include "platform/dataset/DataPacket.h"
#include "platform/text/CodePage.h"

namespace kestrum {

namespace {

constexpr size_t kQuotedStatementLength = 300;

// The statement for a message, cut at a character boundary when it is long.
std::string Quote(std::string_view sql) {
    if (sql.size() <= kQuotedStatementLength) return std::string(sql);
    size_t cut = kQuotedStatementLength;
    while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
    return std::string(sql.substr(0, cut)) + "...";
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The kind of fault an SQLite result code stands for.
DbFault FaultOf(int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbFault::Busy;
        case SQLITE_READONLY:
            return DbFault::ReadOnly;
        case SQLITE_FULL:
            return DbFault::DiskFull;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return DbFault::CannotOpen;
        case SQLITE_CONSTRAINT:
            return DbFault::Constraint;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return DbFault::Corrupt;
        case SQLITE_INTERRUPT:
            return DbFault::Cancelled;
        default:
            return DbFault::Other;
    }
}

DatabaseError Stopped() {
    return DatabaseError("the host is stopping: no statement is started", DbFault::Cancelled);
}

bool HasIntegerAffinity(const char* declaredType) {
    // SQLite's first affinity rule: a declared type containing "INT" has integer affinity.
    std::string upper;
    for (const char* p = declaredType; *p; ++p) {
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    }
    return upper.find("INT") != std::string::npos;
}

class SqliteConnection final : public DbConnection {
  public:
    SqliteConnection(std::string path, int busyTimeoutMs, OpenMode mode)
        : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                          (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
        const int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw DatabaseError(
                "cannot open the SQLite database " + path_ + ": " + message,
                FaultOf(code) == DbFault::Corrupt ? DbFault::Corrupt : DbFault::CannotOpen);
        }
        sqlite3_extended_result_codes(db_, 1);
        // Our own wait instead of sqlite3_busy_timeout, so that a cancel ends it at once.
        sqlite3_busy_handler(db_, &SqliteConnection::BusyWait, this);
        try {
            // WAL lets readers go on while a writer works; FULL makes each commit durable.
            const std::string mode = Scalar("PRAGMA journal_mode = WAL");
            if (mode != "wal") {
                throw DatabaseError("the SQLite database " + path_ +
                                    " cannot use write-ahead logging (journal mode " + mode + ")");
            }
            Execute("PRAGMA synchronous = FULL");
            Execute("PRAGMA foreign_keys = ON");
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
        // From here on, a statement that changes the session keeps the connection from reuse.
        sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
        file_ = FileAt(path_);
        registration_.emplace(this);
    }

    ~SqliteConnection() override {
        registration_.reset();  // no cancel reaches the handle once it is closing
        begin_.reset();
        commit_.reset();
        rollback_.reset();
        queries_.clear();
        sqlite3_close_v2(db_);
    }

    void Cancel() noexcept override {
        cancelled_ = true;
        sqlite3_interrupt(db_);
    }

    Backend Kind() const override { return Backend::Sqlite; }
    std::string Describe() const override { return "SQLite database " + path_; }

    plat::Variant Query(std::string_view sql) override {
        if (StatementsStopped()) throw Stopped();
        KeptQuery once;
        KeptQuery& query = QueryFor(sql, once);
        sqlite3_stmt* st = query.statement.get();
        // A kept statement is left reset however the run ends, holding no lock.
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() { sqlite3_reset(statement); }
        } reset{st};
        // The first row tells the type of a column without a declared type (an expression).
        int rc = Step(st, sql);
        // Counted after the first step: a statement prepared again for a changed schema may
        // give more or fewer columns than it did before.
        const int columns = sqlite3_column_count(st);
        std::vector<plat::FieldDef> fields;
        for (int i = 0; i < columns; ++i) {
            const char* declared = sqlite3_column_decltype(st, i);
            const bool integer =
                declared ? HasIntegerAffinity(declared)
                         : rc == SQLITE_ROW && sqlite3_column_type(st, i) == SQLITE_INTEGER;
            fields.push_back({sqlite3_column_name(st, i),
                              integer ? plat::FieldType::Integer : plat::FieldType::Text});
        }
        plat::DataPacketWriter writer(fields);
        // The room of the last result of the same query and a little more, so that a result
        // of about the same size is not copied while it grows.
        writer.Expect(query.packetBytes + query.packetBytes / 16);
        for (size_t row = 0; rc == SQLITE_ROW; ++row, rc = Step(st, sql)) {
            for (int i = 0; i < columns; ++i) {
                // The value itself, read through sqlite3_value_*: the connection is only ever
                // used by one thread at a time (it is opened without its mutex), and each
                // sqlite3_column_* call would look the column up and check for a failed
                // allocation again.
                sqlite3_value* cell = sqlite3_column_value(st, i);
                switch (sqlite3_value_type(cell)) {
                    case SQLITE_NULL:
                        writer.AddNull();
                        break;
                    case SQLITE_INTEGER:
                        writer.AddInteger(sqlite3_value_int64(cell));
                        break;
                    case SQLITE_BLOB:
                        throw DatabaseError("field " + fields[i].name + " of row " +
                                            std::to_string(row + 1) +
                                            " holds binary data, which a data packet cannot carry");
                    default: {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
                        // No text for a value that is not null: its conversion ran out of
                        // memory. Nothing is passed off as an empty text.
                        if (!text && sqlite3_errcode(db_) == SQLITE_NOMEM) {
                            throw DatabaseError("out of memory reading field " + fields[i].name +
                                                " of row " + std::to_string(row + 1));
                        }
                        const std::string_view value(text ? text : "", sqlite3_value_bytes(cell));
                        // The writer checks the text once; its refusal is told with the
                        // field and the row.
                        try {
                            writer.AddText(value);
                        } catch (const plat::EConvertError&) {
                            ThrowNotUtf8(fields[i].name, row);
                        }
                    }
                }
            }
        }
        plat::ByteArray packet = writer.FinishBytes();
        query.packetBytes = packet.size();
        return plat::Variant(std::move(packet));
    }

    void Execute(std::string_view sql) override {
        if (StatementsStopped()) throw Stopped();
        Run(sql);
    }

    void ExecuteBound(std::string_view sql, std::span<const std::string> values) override {
        CheckNoNulValues(values);
        if (StatementsStopped()) throw Stopped();
        Statement statement = Prepare(sql);
        sqlite3_stmt* st = statement.get();
        // SQLite numbers the parameters by their first appearance; each $N is bound by name.
        if (sqlite3_bind_parameter_count(st) != static_cast<int>(values.size())) {
            throw DatabaseError("the statement takes " +
                                    std::to_string(sqlite3_bind_parameter_count(st)) +
                                    " values, not " + std::to_string(values.size()),
                                DbFault::Other, Quote(sql));
        }
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string name = "$" + std::to_string(i + 1);
            const int index = sqlite3_bind_parameter_index(st, name.c_str());
            if (index == 0) {
                throw DatabaseError("the statement has no parameter " + name, DbFault::Other,
                                    Quote(sql));
            }
            // The values outlive the statement's steps: SQLite need not copy them.
            if (sqlite3_bind_text(st, index, values[i].data(), static_cast<int>(values[i].size()),
                                  SQLITE_STATIC) != SQLITE_OK) {
                throw Error(sql);
            }
        }
        while (Step(st, sql) == SQLITE_ROW) {
        }
    }

    void Begin() override {
        if (InTransaction()) throw DatabaseError("a transaction is already open");
        if (StatementsStopped()) throw Stopped();
        RunKept(begin_, "BEGIN IMMEDIATE");
    }

    void Commit() override {
        if (!InTransaction()) throw DatabaseError("no transaction is open to commit");
        if (StatementsStopped()) throw Stopped();
        RunKept(commit_, "COMMIT");
        // A failing COMMIT raises above and leaves the transaction open for a rollback.
        if (InTransaction()) throw DatabaseError("the transaction was not committed");
    }

    void Rollback() override {
        // SQLite may already have rolled back after an error; then there is nothing to undo.
        // A stopping host still rolls back, which releases the lock at once.
        if (!InTransaction()) return;
        RunKept(rollback_, "ROLLBACK");
    }

    bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

    bool ResetForReuse() noexcept override {
        if (sessionChanged_ || StatementsStopped()) return false;
        try {
            Rollback();
        } catch (...) {
            return false;
        }
        return !InTransaction();
    }

    bool StillSound() noexcept override {
        const std::optional<FileId> now = FileAt(path_);
        return file_ && now && *file_ == *now;
    }

  private:
    // Which file a path names: a file replaced or removed since the connection opened is not
    // the database a new connection would open.
    using FileId = system::FileIdentity;
    static std::optional<FileId> FileAt(const std::string& path) {
        return system::IdentifyFile(system::PathFromUtf8(path));
    }

    // The authorizer, asked while a statement is prepared: a setting (any pragma), an
    // attached database or a temporary object belongs to this connection's session, and a
    // new connection would not have it.
    static int Authorize(void* self, int action, const char*, const char*, const char*,
                         const char*) {
        switch (action) {
            case SQLITE_PRAGMA:
            case SQLITE_ATTACH:
            case SQLITE_DETACH:
            case SQLITE_CREATE_TEMP_INDEX:
            case SQLITE_CREATE_TEMP_TABLE:
            case SQLITE_CREATE_TEMP_TRIGGER:
            case SQLITE_CREATE_TEMP_VIEW:
            case SQLITE_DROP_TEMP_INDEX:
            case SQLITE_DROP_TEMP_TABLE:
            case SQLITE_DROP_TEMP_TRIGGER:
            case SQLITE_DROP_TEMP_VIEW:
                static_cast<SqliteConnection*>(self)->sessionChanged_ = true;
                break;
            default:
                break;
        }
        return SQLITE_OK;
    }

    DatabaseError Error(std::string_view sql) const {
        DbFault fault = FaultOf(sqlite3_extended_errcode(db_));
        // The busy handler gives up at once on a cancel: that wait did not time out.
        if (fault == DbFault::Busy && (cancelled_ || StatementsStopped()))
            fault = DbFault::Cancelled;
        return DatabaseError(sqlite3_errmsg(db_), fault, Quote(sql));
    }

    void Run(std::string_view sql) {
        Statement statement = Prepare(sql);
        while (Step(statement.get(), sql) == SQLITE_ROW) {
        }
    }

    // Runs one of the transaction's own statements, prepared at its first use and kept for
    // the connection's life; it is reset after each run, whatever the outcome.
    void RunKept(Statement& kept, const char* sql) {
        if (!kept) kept = Prepare(sql);
        cancelled_ = false;
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() { sqlite3_reset(statement); }
        } reset{kept.get()};
        while (Step(kept.get(), sql) == SQLITE_ROW) {
        }
    }

    // The busy handler: waits in short steps until the busy timeout has passed since the
    // first call for this lock, or the statement is cancelled. 0 makes the statement fail
    // with SQLITE_BUSY.
    static int BusyWait(void* self, int count) {
        auto* connection = static_cast<SqliteConnection*>(self);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (count == 0) connection->busySince_ = now;
        if (connection->cancelled_ || StatementsStopped()) return 0;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - connection->busySince_);
        const auto left = std::chrono::milliseconds(connection->busyTimeoutMs_) - waited;
        if (left.count() <= 0) return 0;
        // Short steps at first, as SQLite's own handler takes them, then 25 ms at most.
        static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25};
        const int step =
            kSteps[std::min<size_t>(static_cast<size_t>(count), std::size(kSteps) - 1)];
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(step)));
        return 1;
    }

    // Prepares the one statement of the text. The rest of the text may hold only blanks,
    // comments and semicolons: anything that prepares to a statement, or fails to prepare,
    // is a second statement and refused.
    Statement Prepare(std::string_view sql) {
        CheckNoNul(sql);
        cancelled_ = false;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) !=
            SQLITE_OK) {
            throw Error(sql);
        }
        Statement statement(raw);
        if (!statement) throw DatabaseError("the SQL text holds no statement");
        const char* end = sql.data() + sql.size();
        while (tail < end) {
            sqlite3_stmt* next = nullptr;
            const char* nextTail = nullptr;
            const int rc =
                sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &nextTail);
            sqlite3_finalize(next);
            if (rc != SQLITE_OK || next != nullptr || nextTail == tail) {
                throw DatabaseError(
                    "one statement per call: the SQL text holds a second statement at byte " +
                        std::to_string(tail - sql.data()),
                    DbFault::Other, Quote(sql));
            }
            tail = nextTail;
        }
        return statement;
    }

    // A query's statement, kept once prepared for the queries run again and again (a window
    // reloads its list after every save), with the size of its last packet.
    struct KeptQuery {
        std::string sql;
        Statement statement;
        size_t packetBytes = 0;
    };
    static constexpr size_t kKeptQueries = 4;

    // The kept statement of this text, now the most recently used; otherwise the text
    // prepared, refused when it returns no result set before anything runs, and kept when it
    // only reads (in once when it writes, or when it could not be kept).
    KeptQuery& QueryFor(std::string_view sql, KeptQuery& once) {
        const auto kept = std::find_if(queries_.begin(), queries_.end(),
                                       [&](const KeptQuery& query) { return query.sql == sql; });
        if (kept != queries_.end()) {
            std::rotate(queries_.begin(), kept, kept + 1);
            cancelled_ = false;
            return queries_.front();
        }
        Statement statement = Prepare(sql);
        if (sqlite3_column_count(statement.get()) == 0) {
            throw DatabaseError("the statement returns no result set", DbFault::Other, Quote(sql));
        }
        if (!sqlite3_stmt_readonly(statement.get())) {
            once.statement = std::move(statement);
            return once;
        }
        if (queries_.size() == kKeptQueries) queries_.pop_back();
        queries_.insert(queries_.begin(), KeptQuery{std::string(sql), std::move(statement), 0});
        return queries_.front();
    }

    // Steps once; a busy or locked database, like any other failure, raises.
    int Step(sqlite3_stmt* statement, std::string_view sql) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
        throw Error(sql);
    }

    std::string Scalar(std::string_view sql) {
        Statement statement = Prepare(sql);
        if (Step(statement.get(), sql) != SQLITE_ROW) return {};
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        return text ? text : "";
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    int busyTimeoutMs_;
    std::chrono::steady_clock::time_point busySince_;
    std::atomic<bool> cancelled_{false};
    std::optional<CancelRegistration> registration_;
    // The transaction's statements, once prepared.
    Statement begin_, commit_, rollback_;
    // The queries kept, the most recently run first.
    std::vector<KeptQuery> queries_;
    // The file opened, when its path named one.
    std::optional<FileId> file_;
    bool sessionChanged_ = false;
};

}  // namespace

std::unique_ptr<DbConnection> OpenSqliteDatabase(const std::string& path, int busyTimeoutMs,
                                                 OpenMode mode) {
    if (path.empty()) throw DatabaseError("no SQLite database file is set");
    return std::make_unique<SqliteConnection>(path, busyTimeoutMs, mode);
}

}  // namespace kestrum
