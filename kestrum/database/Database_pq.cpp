// The PostgreSQL backend over libpq, which the first connection loads (Libpq.h): one server
// connection per DbConnection, with the client encoding UTF8 and standard-conforming strings.
// Statements go through the extended query protocol, which takes one statement only; the text is
// checked first so that a second statement is refused with the same message as on SQLite.
//
// Every wait for the server has a deadline: the connection is nonblocking, each statement is
// sent and its answer awaited on the socket (SocketWait.h), and a new connection is polled
// the same way. A server that has not answered at the busy timeout and the grace (a stopped
// server, a dead network: the server's own statement_timeout never fires then) is given up:
// the statement is cancelled on a thread of its own, since PQcancel itself waits for the
// server, and the connection is closed, so that the next statement opens a fresh one. TCP
// keepalives find a dead peer of a connection that waits between two statements.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/Database.h"
#include "kestrum/database/Libpq.h"
#include "kestrum/database/PgStatementText.h"
#include "kestrum/database/SocketWait.h"
#include "platform/Exceptions.h"
#include "platform/dataset/DataPacket.h"
#include "platform/text/CodePage.h"

namespace kestrum {

namespace {

constexpr size_t kQuotedStatementLength = 300;

// Type OIDs of the integer types (pg_type.h): they travel as integers, all else as text.
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

std::string Quote(std::string_view sql) {
    if (sql.size() <= kQuotedStatementLength) return std::string(sql);
    size_t cut = kQuotedStatementLength;
    while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
    return std::string(sql.substr(0, cut)) + "...";
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Notices (such as "relation already exists, skipping") are not errors; libpq would print
// them on standard error.
void IgnoreNotice(void*, const char*) {}

// The kind of fault a server's SQLSTATE stands for.
DbFault FaultOf(std::string_view state, bool cancelledByUs) {
    if (state == "57014") return cancelledByUs ? DbFault::Cancelled : DbFault::Busy;
    if (state == "55P03" || state == "40P01" || state == "40001") return DbFault::Busy;
    if (state == "25006") return DbFault::ReadOnly;
    if (state == "53100") return DbFault::DiskFull;
    if (state == "XX001" || state == "XX002") return DbFault::Corrupt;
    if (state.starts_with("08") || state.starts_with("57P")) return DbFault::ConnectionLost;
    if (state.starts_with("23")) return DbFault::Constraint;
    if (state.starts_with("28") || state == "3D000") return DbFault::CannotOpen;
    return DbFault::Other;
}

// The TCP keepalives a connection gets unless its string names them (libpq ignores them on a
// Unix-domain socket): an idle connection's dead peer is found in about half a minute, and
// data the server does not acknowledge for as long ends the connection.
constexpr std::pair<const char*, const char*> kKeepalives[] = {
    {"keepalives", "1"},       {"keepalives_idle", "15"},     {"keepalives_interval", "5"},
    {"keepalives_count", "3"}, {"tcp_user_timeout", "30000"},
};

using Clock = std::chrono::steady_clock;

// The servers that did not answer a statement or a new connection in time, by connection
// string, until one of them answers again. Until then every wait for such a server is short:
// a save that failed so checks at once, on a new connection, whether it was stored, and
// need not wait out a whole patience again for a server known to be silent; one that is
// back answers well within the short wait and is no longer silent.
struct SilentServers {
    std::mutex mutex;
    std::set<std::string> servers;
    std::atomic<size_t> count{0};  // read without the lock on every statement
};

SilentServers& Silent() {
    static SilentServers silent;
    return silent;
}

constexpr std::chrono::milliseconds kSilentPatience{250};
// How often a statement's wait looks for a cancel, and how long the server then has to answer.
constexpr std::chrono::milliseconds kCancelLook{100};
constexpr std::chrono::milliseconds kCancelPatience{2000};

bool IsSilent(const std::string& connection) {
    SilentServers& silent = Silent();
    if (silent.count == 0) return false;
    std::lock_guard lock(silent.mutex);
    return silent.servers.count(connection) > 0;
}

void SetSilent(const std::string& connection, bool on) {
    SilentServers& silent = Silent();
    if (!on && silent.count == 0) return;
    std::lock_guard lock(silent.mutex);
    if (on) {
        silent.servers.insert(connection);
    } else {
        silent.servers.erase(connection);
    }
    silent.count = silent.servers.size();
}

DatabaseError Stopped() {
    return DatabaseError("the host is stopping: no statement is started", DbFault::Cancelled);
}

class PgConnection final : public DbConnection {
  public:
    PgConnection(std::string connection, int busyTimeoutMs, int graceMs)
        : connection_(std::move(connection)), busyTimeoutMs_(busyTimeoutMs), graceMs_(graceMs) {
        Connect();
        registration_.emplace(this);
    }

    ~PgConnection() override {
        registration_.reset();  // no cancel reaches the connection once it is closing
        if (conn_) PQfinish(conn_);
    }

    // The thread that waits for the statement sees the flag within a tenth of a second and
    // sends the cancel request itself (WaitFor): PQcancel waits for the server, which must
    // keep neither this caller nor, when the server is silent, the statement's thread.
    void Cancel() noexcept override { cancelled_ = true; }

    Backend Kind() const override { return Backend::Postgres; }
    std::string Describe() const override {
        return "PostgreSQL database " + RedactConnection(connection_);
    }

    plat::Variant Query(std::string_view sql) override {
        const std::string text = Checked(sql);
        Result result = RunQuery(text, sql);
        PGresult* r = result.get();
        const int columns = PQnfields(r);
        std::vector<plat::FieldDef> fields;
        std::vector<bool> integer;
        for (int i = 0; i < columns; ++i) {
            const Oid type = PQftype(r, i);
            integer.push_back(type == kInt8Oid || type == kInt2Oid || type == kInt4Oid);
            fields.push_back(
                {PQfname(r, i), integer.back() ? plat::FieldType::Integer : plat::FieldType::Text});
        }
        plat::DataPacketWriter writer(fields);
        const int rows = PQntuples(r);
        // The packet is written into room of about its own size, judged from its first row
        // and a quarter more: a text takes its tag, its length and its bytes, an integer nine
        // bytes.
        size_t firstRow = 0;
        for (int i = 0; rows > 0 && i < columns; ++i) {
            firstRow +=
                integer[i] ? 9 : plat::packet::TextBytes(static_cast<size_t>(PQgetlength(r, 0, i)));
        }
        writer.Expect(static_cast<size_t>(rows) * firstRow / 4 * 5);
        for (int row = 0; row < rows; ++row) {
            for (int i = 0; i < columns; ++i) {
                // libpq gives a null as an empty text: only an empty value can be one.
                const int length = PQgetlength(r, row, i);
                if (length == 0 && PQgetisnull(r, row, i)) {
                    writer.AddNull();
                    continue;
                }
                const std::string_view value(PQgetvalue(r, row, i), static_cast<size_t>(length));
                if (integer[i]) {
                    int64_t number = 0;
                    std::from_chars(value.data(), value.data() + value.size(), number);
                    writer.AddInteger(number);
                    continue;
                }
                // The writer checks the text once; its refusal is told with the field and the
                // row.
                try {
                    writer.AddText(value);
                } catch (const plat::EConvertError&) {
                    ThrowNotUtf8(fields[i].name, row);
                }
            }
        }
        return writer.Finish();
    }

    void Execute(std::string_view sql) override {
        const std::string text = Checked(sql);
        Result result = Await(sql, [&] {
            return PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        });
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw Error(result.get(), sql);
    }

    void ExecuteBound(std::string_view sql, std::span<const std::string> values) override {
        CheckNoNulValues(values);
        const std::string text = Checked(sql);
        std::vector<const char*> pointers;
        for (const std::string& value : values) pointers.push_back(value.c_str());
        // Text-format values, NUL-terminated; the server infers each parameter's type.
        Result result = Await(sql, [&] {
            return PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                     pointers.data(), nullptr, nullptr, 0);
        });
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw Error(result.get(), sql);
    }

    void Begin() override {
        if (InTransaction()) throw DatabaseError("a transaction is already open");
        Command("BEGIN");
        transactionOpen_ = true;
    }

    void Commit() override {
        const PGTransactionStatusType status = PQtransactionStatus(conn_);
        if (status == PQTRANS_IDLE) throw DatabaseError("no transaction is open to commit");
        if (status == PQTRANS_INERROR) {
            throw DatabaseError(
                "the transaction cannot be committed: a statement in it failed; roll it back");
        }
        // The server answers COMMIT of a failed transaction with ROLLBACK: that is no commit.
        const std::string tag = Command("COMMIT");
        transactionOpen_ = false;
        if (tag != "COMMIT")
            throw DatabaseError("the database rolled the transaction back (" + tag + ")");
    }

    void Rollback() override {
        if (!InTransaction()) {
            transactionOpen_ = false;
            return;
        }
        // A stopping host still rolls back, which releases the locks at once.
        Command("ROLLBACK", Stopping::Run);
        transactionOpen_ = false;
    }

    bool InTransaction() const override {
        const PGTransactionStatusType status = PQtransactionStatus(conn_);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }

    // DISCARD ALL undoes every change to the session (settings, prepared statements,
    // temporary tables, advisory locks); what this connection needs is set up again.
    bool ResetForReuse() noexcept override {
        if (StatementsStopped()) return false;
        try {
            Rollback();
            if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
            Command("DISCARD ALL", Stopping::Run);
            Prepare();
        } catch (...) {
            return false;
        }
        return !InTransaction();
    }

    bool StillSound() noexcept override {
        if (!conn_) return false;
        Probe();
        return PQstatus(conn_) == CONNECTION_OK;
    }

  private:
    // The longest a statement or a new connection waits for the server: the busy timeout and
    // the grace, or a short while for a server that has been silent.
    Clock::duration Patience() const {
        const std::chrono::milliseconds full(std::max(busyTimeoutMs_, 1) + graceMs_);
        return IsSilent(connection_) ? std::min<Clock::duration>(full, kSilentPatience) : full;
    }

    void Connect() {
        // The user's string comes after the defaults and before what this connection needs:
        // with expand_dbname, later keywords win. A keepalive the string names is its own.
        std::vector<const char*> keywords = {"application_name", "connect_timeout"};
        std::vector<const char*> values = {"kestrum", "10"};
        const auto named = ConnectionKeywords(connection_);
        for (const auto& [keyword, value] : kKeepalives) {
            if (named && named->count(keyword)) continue;
            keywords.push_back(keyword);
            values.push_back(value);
        }
        keywords.insert(keywords.end(), {"dbname", "client_encoding", nullptr});
        values.insert(values.end(), {connection_.c_str(), "UTF8", nullptr});
        const Clock::duration patience = Patience();
        const Clock::time_point deadline = Clock::now() + patience;
        conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
        if (!conn_) throw DatabaseError("cannot connect to the " + Describe() + ": out of memory");
        // libpq's own connect_timeout bounds each address it tries, not its wait for a server
        // that accepted the connection and then stopped answering.
        {
            const ServerWait waiting;
            PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
            while (PQstatus(conn_) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
                   polled != PGRES_POLLING_FAILED) {
                // In slices, so that a host that is stopping gives the connection up at once.
                const database::SocketWaitResult ready =
                    database::WaitForSocket(PQsocket(conn_), polled == PGRES_POLLING_READING,
                                            std::min(deadline, Clock::now() + kCancelLook));
                if (StatementsStopped()) {
                    Abandon(/*cancel=*/false);
                    throw Stopped();
                }
                if (ready == database::SocketWaitResult::TimedOut && Clock::now() < deadline)
                    continue;
                if (ready == database::SocketWaitResult::TimedOut) {
                    Abandon(/*cancel=*/false);
                    SetSilent(connection_, true);
                    throw DatabaseError("cannot connect to the " + Describe() +
                                            ": the server did not answer within " +
                                            std::to_string(Milliseconds(patience)) + " ms",
                                        DbFault::NoAnswer);
                }
                polled = PQconnectPoll(conn_);
            }
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string message = TrimEnd(ScrubPasswords(PQerrorMessage(conn_), connection_));
            PQfinish(conn_);
            conn_ = nullptr;
            throw DatabaseError("cannot connect to the " + Describe() + ": " + message,
                                DbFault::CannotOpen);
        }
        SetSilent(connection_, false);
        try {
            if (PQsetnonblocking(conn_, 1) != 0) throw Error(nullptr, "");
            Prepare();
        } catch (...) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
    }

    // What every fresh or reset connection needs before the first statement. A locked row
    // makes a statement fail as busy after the busy timeout, as on SQLite; 0 still waits a
    // millisecond, since PostgreSQL reads 0 as no limit.
    void Prepare() {
        PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
        Command("SET standard_conforming_strings = on", Stopping::Run);
        const int lockMs = std::max(busyTimeoutMs_, 1);
        Command(("SET lock_timeout = " + std::to_string(lockMs)).c_str(), Stopping::Run);
        Command(("SET statement_timeout = " + std::to_string(lockMs + std::max(graceMs_ / 2, 1)))
                    .c_str(),
                Stopping::Run);
        const char* encoding = pg_encoding_to_char(PQclientEncoding(conn_));
        if (std::string_view(encoding) != "UTF8") {
            throw DatabaseError("the " + Describe() + " did not accept the client encoding UTF8 (" +
                                encoding + ")");
        }
    }

    // Reads what the server sent while the connection was idle, without waiting. A server
    // that stopped or restarted has sent its last message and closed the connection: reading
    // finds the end, and the connection's status becomes bad.
    void Probe() {
        for (int reads = 0; reads < 4 && PQstatus(conn_) == CONNECTION_OK; ++reads) {
            const auto now = std::chrono::steady_clock::now();
            if (database::WaitForSocket(PQsocket(conn_), true, now) !=
                database::SocketWaitResult::Ready)
                return;
            if (!PQconsumeInput(conn_)) return;
        }
    }

    // A connection found broken before a statement is opened again, once, unless a
    // transaction was open on it: that transaction is lost and the statement must fail.
    void Reconnect() {
        if (!transactionOpen_) Probe();
        if (PQstatus(conn_) == CONNECTION_OK) return;
        const std::string lost = conn_ ? TrimEnd(ScrubPasswords(PQerrorMessage(conn_), connection_))
                                       : "it was closed when the server did not answer in time";
        if (transactionOpen_) {
            throw DatabaseError("the connection to the " + Describe() +
                                    " was lost inside a transaction, which is gone: " + lost,
                                DbFault::ConnectionLost);
        }
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        try {
            Connect();
        } catch (const DatabaseError& error) {
            if (error.Fault() == DbFault::NoAnswer) throw;
            throw DatabaseError("the connection to the " + Describe() + " was lost (" + lost +
                                    "), and opening it again failed: " + error.DatabaseMessage(),
                                DbFault::ConnectionLost);
        }
    }

    static long long Milliseconds(Clock::duration duration) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }

    // Gives the connection up: the statement it runs, if any, is cancelled on a thread of its
    // own (PQcancel waits for the server to take the request, which a stopped server never
    // does), and the connection is closed. The next statement opens a new one.
    void Abandon(bool cancel) {
        if (cancel) CancelInBackground();
        PQfinish(conn_);
        conn_ = nullptr;
    }

    // Asks the server to cancel the statement under way, from a thread of its own that ends
    // when the server has taken the request (or refused it).
    void CancelInBackground() {
        PGcancel* request = PQgetCancel(conn_);
        if (!request) return;
        std::thread([request] {
            char error[256];
            PQcancel(request, error, sizeof error);
            PQfreeCancel(request);
        }).detach();
    }

    // The refusal of a statement the server did not answer in time; the connection is given up.
    DatabaseError NoAnswer(std::string_view sql) {
        // A transaction open on it stays marked open: the server rolls it back when it sees
        // the connection gone, and the next statement but a rollback fails as lost.
        Abandon(/*cancel=*/true);
        SetSilent(connection_, true);
        return DatabaseError("the " + Describe() + " did not answer within " +
                                 std::to_string(Milliseconds(patience_)) +
                                 " ms; the statement was cancelled and the connection closed",
                             DbFault::NoAnswer, ScrubPasswords(Quote(sql), connection_));
    }

    // Sends a statement with send (a PQsend... call) and waits, at most the patience, for the
    // server's answer. Returns the statement's result (the first failure of several), or
    // null when libpq gave none; raises when the server does not answer or the connection
    // breaks.
    template <class Send>
    Result Await(std::string_view sql, Send&& send) {
        patience_ = Patience();
        Clock::time_point deadline = Clock::now() + patience_;
        // A cancel meant for an earlier statement is not sent for this one.
        cancelSent_ = cancelled_;
        const ServerWait waiting;
        if (!send()) throw Error(nullptr, sql);
        // The statement may not fit in the socket's buffer at once.
        for (int flushed = PQflush(conn_); flushed != 0; flushed = PQflush(conn_)) {
            if (flushed < 0) throw Error(nullptr, sql);
            WaitFor(false, deadline, sql);
            if (!PQconsumeInput(conn_)) throw Error(nullptr, sql);
        }
        Result kept;
        for (;;) {
            while (PQisBusy(conn_)) {
                WaitFor(true, deadline, sql);
                if (!PQconsumeInput(conn_)) throw Error(nullptr, sql);
            }
            Result next(PQgetResult(conn_));
            if (!next) break;
            const bool failed = kept && PQresultStatus(kept.get()) == PGRES_FATAL_ERROR;
            if (!failed) kept = std::move(next);
        }
        SetSilent(connection_, false);
        return kept;
    }

    // Waits for the socket until the deadline, in slices, so that a stopping host's cancel
    // (Cancel) is sent soon; the server then has a little while left to answer it.
    void WaitFor(bool forRead, Clock::time_point& deadline, std::string_view sql) {
        for (;;) {
            if (cancelled_ && !cancelSent_) {
                CancelInBackground();
                cancelSent_ = true;
                deadline = std::min(deadline, Clock::now() + kCancelPatience);
            }
            const Clock::time_point until =
                cancelSent_ ? deadline : std::min(deadline, Clock::now() + kCancelLook);
            switch (database::WaitForSocket(PQsocket(conn_), forRead, until)) {
                case database::SocketWaitResult::Ready:
                    return;
                case database::SocketWaitResult::Failed:
                    throw Error(nullptr, sql);
                case database::SocketWaitResult::TimedOut:
                    if (Clock::now() >= deadline) throw NoAnswer(sql);
                    break;
            }
        }
    }

    std::string Checked(std::string_view sql) {
        CheckNoNul(sql);
        if (IsEmptyStatement(sql)) throw DatabaseError("the SQL text holds no statement");
        if (const auto second = SecondStatementOffset(sql)) {
            throw DatabaseError(
                "one statement per call: the SQL text holds a second statement at byte " +
                    std::to_string(*second),
                DbFault::Other, Quote(sql));
        }
        Starting();
        return std::string(sql);
    }

    // Before each statement: a stopping host starts none; a dropped connection is opened
    // again; a cancel meant for an earlier statement is forgotten.
    void Starting() {
        if (StatementsStopped()) throw Stopped();
        Reconnect();
        cancelled_ = false;
    }

    enum class Stopping { Refuse, Run };
    // Runs a fixed command and returns its command tag.
    std::string Command(const char* sql, Stopping stopping = Stopping::Refuse) {
        if (stopping == Stopping::Refuse) Starting();
        Result result = Await(sql, [&] { return PQsendQuery(conn_, sql); });
        if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw Error(result.get(), sql);
        return PQcmdStatus(result.get());
    }

    Result Expect(Result result, ExecStatusType expected, std::string_view sql) {
        if (!result || PQresultStatus(result.get()) != expected) throw Error(result.get(), sql);
        return result;
    }

    // Runs a query and returns its rows. A statement whose words show that it returns rows
    // goes to the server in one round trip (parse, bind, describe and execute sent at once);
    // any other is prepared and described first, so that a statement without a result set is
    // refused before it has run. No statement is kept prepared: a query run again costs the
    // server its parse and plan, which is less than a round trip would.
    Result RunQuery(const std::string& text, std::string_view sql) {
        if (ReturnsRowsSurely(text)) {
            Result result = Await(sql, [&] {
                return PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                         0);
            });
            // A select of no columns returns a result set no data packet can carry.
            if (result && PQresultStatus(result.get()) == PGRES_TUPLES_OK &&
                PQnfields(result.get()) == 0) {
                throw NoResultSet(sql);
            }
            return Expect(std::move(result), PGRES_TUPLES_OK, sql);
        }
        Expect(Await(sql, [&] { return PQsendPrepare(conn_, "", text.c_str(), 0, nullptr); }),
               PGRES_COMMAND_OK, sql);
        Result description = Expect(Await(sql, [&] { return PQsendDescribePrepared(conn_, ""); }),
                                    PGRES_COMMAND_OK, sql);
        if (PQnfields(description.get()) == 0) throw NoResultSet(sql);
        return Expect(
            Await(sql,
                  [&] { return PQsendQueryPrepared(conn_, "", 0, nullptr, nullptr, nullptr, 0); }),
            PGRES_TUPLES_OK, sql);
    }

    static DatabaseError NoResultSet(std::string_view sql) {
        return DatabaseError("the statement returns no result set", DbFault::Other, Quote(sql));
    }

    // The server's message, with its detail, or libpq's when there is no result.
    DatabaseError Error(const PGresult* result, std::string_view sql) const {
        std::string message;
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        DbFault fault = state ? FaultOf(state, cancelled_) : DbFault::Other;
        if (PQstatus(conn_) != CONNECTION_OK) fault = DbFault::ConnectionLost;
        if (const char* primary =
                result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr) {
            message = primary;
            if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
                message += std::string(" (") + detail + ")";
            }
        } else {
            message = TrimEnd(PQerrorMessage(conn_));
            if (message.empty() && result) message = PQresStatus(PQresultStatus(result));
        }
        return DatabaseError(ScrubPasswords(message, connection_), fault,
                             ScrubPasswords(Quote(sql), connection_));
    }

    std::string connection_;
    int busyTimeoutMs_;
    int graceMs_;
    Clock::duration patience_{};  // of the statement under way
    PGconn* conn_ = nullptr;
    // Cancel was called (any thread) since the statement began; the cancel was sent.
    std::atomic<bool> cancelled_{false};
    bool cancelSent_ = false;
    std::optional<CancelRegistration> registration_;
    // Begin succeeded and neither Commit nor Rollback has ended it: the server may have
    // dropped the connection meanwhile, and with it the transaction.
    bool transactionOpen_ = false;
};

}  // namespace

std::unique_ptr<DbConnection> OpenPostgresDatabase(const std::string& connection, int busyTimeoutMs,
                                                   int graceMs) {
    LoadLibpq();
    return std::make_unique<PgConnection>(connection, busyTimeoutMs, graceMs);
}

}  // namespace kestrum
