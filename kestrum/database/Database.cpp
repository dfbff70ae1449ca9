// Choosing the backend of a connection, and what both backends share.
#include "kestrum/database/Database.h"

#include "kestrum/database/ConnectionString.h"

namespace kestrum {

DatabaseError::~DatabaseError() = default;
DbConnection::~DbConnection() = default;

std::unique_ptr<DbConnection> OpenDatabase(const DatabaseSettings& settings, OpenMode mode) {
    if (BackendOf(settings.connection) == Backend::Postgres) {
        return OpenPostgresDatabase(settings.connection);
    }
    return OpenSqliteDatabase(settings.connection, settings.busyTimeoutMs, mode);
}

void CheckNoNul(std::string_view sql) {
    const size_t nul = sql.find('\0');
    if (nul != std::string_view::npos) {
        throw DatabaseError("the SQL text holds a NUL character at byte " + std::to_string(nul));
    }
}

void CheckNoNulValues(std::span<const std::string> values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].find('\0') != std::string::npos) {
            throw DatabaseError("value $" + std::to_string(i + 1) + " holds a NUL character");
        }
    }
}

}  // namespace kestrum
