// Choosing the backend of a connection, and what both backends share: the failure type with
// its user's message, and the list of connections a stopping host cancels.
#include "kestrum/database/Database.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "kestrum/database/ConnectionString.h"

namespace kestrum {

namespace {

// An empty statement leaves the message as it is, so no text ends in an empty "(statement: )".
std::string WithStatement(const std::string& message, const std::string& statement) {
    return statement.empty() ? message : message + " (statement: " + statement + ")";
}

// DbFault::Other and any value outside the enum fall through to the general sentence after the
// switch, so the result is never null.
const char* Sentence(DbFault fault) {
    switch (fault) {
        case DbFault::Busy:
            return "数据库正忙，或这条记录正被其他用户锁定，请稍后再试。";
        case DbFault::ReadOnly:
            return "数据库是只读的，不能写入。";
        case DbFault::DiskFull:
            return "磁盘已满，数据库不能写入。";
        case DbFault::CannotOpen:
            return "无法打开或连接数据库。";
        case DbFault::ConnectionLost:
            return "与数据库的连接已断开。";
        case DbFault::Constraint:
            return "数据库的规则拒绝了这项操作。";
        case DbFault::Corrupt:
            return "数据库文件已损坏。";
        case DbFault::Cancelled:
            return "程序正在退出，数据库操作已取消。";
        case DbFault::NoAnswer:
            return "数据库没有响应：等待超时，操作已中止，修改未能确认保存。请检查数据库服务器是否"
                   "在运行、网络是否畅通，然后再保存一次。";
        case DbFault::Other:
            break;
    }
    return "数据库操作失败。";
}

// The connections StopStatements reaches. Cancel runs under the lock, so a connection is
// never destroyed while it is being cancelled.
struct Registry {
    // Guards the list; the stopped flag is atomic because StatementsStopped reads it without the
    // lock.
    std::mutex mutex;
    std::vector<DbConnection*> connections;
    std::atomic<bool> stopped{false};
};

// Built on the first call, which C++ makes thread-safe, so no initialisation order between source
// files matters.
Registry& Connections() {
    static Registry registry;
    return registry;
}

// The threads waiting for a server, and since when the first of them has waited.
struct Waiting {
    std::mutex mutex;
    int threads = 0;
    // Means something only while threads is above 0.
    std::chrono::steady_clock::time_point since;
};

Waiting& ServerWaits() {
    static Waiting waiting;
    return waiting;
}

}  // namespace

// The base class is initialised first and reads the statement before the last member moves it
// away. With "locked" and "SELECT 1", what() gives "locked (statement: SELECT 1)" while
// DatabaseMessage() stays "locked".
DatabaseError::DatabaseError(const std::string& message, DbFault fault, std::string statement)
    : std::runtime_error(WithStatement(message, statement)),
      fault_(fault),
      databaseMessage_(message),
      statement_(std::move(statement)) {}

DatabaseError::~DatabaseError() = default;

void ThrowNotUtf8(const std::string& field, size_t row) {
    throw DatabaseError("field " + field + " of row " + std::to_string(row + 1) +
                        " is not UTF-8 text");
}
DbConnection::~DbConnection() = default;

void DbConnection::RollbackAfterFailure() noexcept {
    try {
        Rollback();
    } catch (...) {
        // The failure that led here is the one worth reporting.
    }
}

// Built from DatabaseMessage() rather than what(), which would show the statement twice.
std::string UserMessage(const DatabaseError& error) {
    std::string text = Sentence(error.Fault());
    text += "\n数据库的消息：" + error.DatabaseMessage();
    if (!error.Statement().empty()) text += "\n语句：" + error.Statement();
    return text;
}

std::unique_ptr<DbConnection> OpenDatabase(const DatabaseSettings& settings, OpenMode mode) {
    if (BackendOf(settings.connection) == Backend::Postgres) {
        return OpenPostgresDatabase(settings.connection, settings.busyTimeoutMs, settings.graceMs);
    }
    return OpenSqliteDatabase(settings.connection, settings.busyTimeoutMs, mode);
}

// The search covers the view's whole length and the offset counts from 0: a NUL right after "ab"
// is reported at byte 2.
void CheckNoNul(std::string_view sql) {
    const size_t nul = sql.find('\0');
    if (nul != std::string_view::npos) {
        throw DatabaseError("the SQL text holds a NUL character at byte " + std::to_string(nul));
    }
}

// Values are named as the SQL names them, from 1: a NUL in values[0] is reported as $1.
void CheckNoNulValues(std::span<const std::string> values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].find('\0') != std::string::npos) {
            throw DatabaseError("value $" + std::to_string(i + 1) + " holds a NUL character");
        }
    }
}

ServerWait::ServerWait() noexcept {
    Waiting& waiting = ServerWaits();
    std::lock_guard lock(waiting.mutex);
    // Only the step from 0 to 1 sets the time. If one thread waits from second 0 to 5 and another
    // from 3 to 8, the start stays at 0 until second 8, since the waits overlap.
    if (waiting.threads++ == 0) waiting.since = std::chrono::steady_clock::now();
}

ServerWait::~ServerWait() {
    Waiting& waiting = ServerWaits();
    std::lock_guard lock(waiting.mutex);
    --waiting.threads;
}

// The count and the time are read under one lock, so a time left over from an ended wait is never
// returned.
std::optional<std::chrono::steady_clock::time_point> ServerWaitingSince() noexcept {
    Waiting& waiting = ServerWaits();
    std::lock_guard lock(waiting.mutex);
    if (waiting.threads == 0) return std::nullopt;
    return waiting.since;
}

void StopStatements() noexcept {
    Registry& registry = Connections();
    std::lock_guard lock(registry.mutex);
    // Raised before the cancels, so a connection whose statement was just cancelled finds the flag
    // set when it checks before its next one.
    registry.stopped = true;
    // Cancel must return quickly and must not create or destroy a CancelRegistration: the lock is
    // held here and is not recursive.
    for (DbConnection* connection : registry.connections) connection->Cancel();
}

// Only lowers the flag; statements already cancelled stay cancelled.
void ResumeStatements() noexcept {
    Connections().stopped = false;
}

bool StatementsStopped() noexcept {
    return Connections().stopped;
}

// Another thread may call Cancel as soon as the lock is released, so the connection must be ready
// for it by now; PgConnection registers after Connect.
CancelRegistration::CancelRegistration(DbConnection* connection) : connection_(connection) {
    Registry& registry = Connections();
    std::lock_guard lock(registry.mutex);
    registry.connections.push_back(connection_);
}

// Waits for a StopStatements under way, so it must run before anything Cancel uses is torn down.
// Every entry equal to the pointer goes, so a connection registered twice would leave the list at
// the first destruction.
CancelRegistration::~CancelRegistration() {
    Registry& registry = Connections();
    std::lock_guard lock(registry.mutex);
    auto& list = registry.connections;
    list.erase(std::remove(list.begin(), list.end(), connection_), list.end());
}

}  // namespace kestrum
