// The members of Kestrum.DataCtl. SQL text arrives as automation text (UTF-16) and reaches
// the database as UTF-8; nothing is written back into the by-reference argument.
#include "kestrum/automation/DataCtl.h"

#include <cctype>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"

namespace kestrum {

using plat::InvokeKind;
using plat::Variant;

namespace {
// The program the history names for the window's changes, as the host's PostgreSQL
// connections name themselves (application_name).
constexpr const char* kWindowProgram = "kestrum";

std::string SqlOf(std::span<Variant> args) {
    return args[0].Deref().AsUtf8();
}

// A database failure reaches the caller with the message its user reads: a sentence in
// Chinese first, the database's own message and the statement below it.
template <class F>
Variant Reported(const char* member, F&& f) {
    try {
        return f();
    } catch (const DatabaseError& error) {
        throw plat::EOleException(UserMessage(error), member);
    }
}
}  // namespace

DataCtl::DataCtl(std::unique_ptr<DbConnection> connection, Release release)
    : DispatchObject(kDataCtlProgId),
      connection_(std::move(connection)),
      release_(std::move(release)) {
    Define("OpenSql", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        return Reported("OpenSql", [&] { return connection_->Query(SqlOf(args)); });
    });
    // The packet already holds every row; there is no cursor left to close.
    Define("CloseSql", InvokeKind::Method, 0, [](std::span<Variant>) { return Variant(); });
    Define("BeginTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        return Reported("BeginTran", [&] {
            connection_->Begin();
            if (connection_->Kind() == Backend::Sqlite) {
                try {
                    claim_.emplace(*connection_, kWindowProgram);
                } catch (...) {
                    connection_->RollbackAfterFailure();
                    throw;
                }
            }
            return Variant();
        });
    });
    Define("CommitTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        return Reported("CommitTran", [&] {
            if (claim_ && connection_->InTransaction()) claim_->Claim();
            claim_.reset();
            connection_->Commit();
            return Variant();
        });
    });
    Define("RollbackTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        return Reported("RollbackTran", [&] {
            claim_.reset();
            connection_->Rollback();
            return Variant();
        });
    });
    Define("ExecSql", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        return Reported("ExecSql", [&] {
            const std::string sql = SqlOf(args);
            if (connection_->Kind() == Backend::Sqlite && !connection_->InTransaction()) {
                ExecuteAlone(sql);
            } else {
                connection_->Execute(sql);
            }
            return Variant();
        });
    });
}

namespace {
// Whether the statement changes rows (INSERT, UPDATE, DELETE, REPLACE, or WITH before one of
// them), by its first word. Any other statement (a PRAGMA, VACUUM, ATTACH) behaves otherwise
// in a transaction, or not at all, and is never wrapped in one.
bool ChangesRows(std::string_view sql) {
    size_t start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start]))) ++start;
    size_t end = start;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
    std::string word(sql.substr(start, end - start));
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE" ||
           word == "WITH";
}
}  // namespace

// On SQLite a statement that changes rows outside the module's transactions gets one of its
// own when the history is enabled, so that its records are named in the same commit as the
// change.
void DataCtl::ExecuteAlone(const std::string& sql) {
    if (!ChangesRows(sql) || !HistoryEnabled(*connection_)) {
        connection_->Execute(sql);
        return;
    }
    connection_->Begin();
    try {
        HistoryClaim claim(*connection_, kWindowProgram);
        connection_->Execute(sql);
        claim.Claim();
        connection_->Commit();
    } catch (...) {
        connection_->RollbackAfterFailure();
        throw;
    }
}

// Closing the connection rolls back a transaction left open, and so does a reset for its
// next user.
DataCtl::~DataCtl() {
    if (release_) release_(std::move(connection_));
}

}  // namespace kestrum
