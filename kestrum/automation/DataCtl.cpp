// The members of Kestrum.DataCtl. SQL text arrives as automation text (UTF-16) and reaches
// the database as UTF-8; nothing is written back into the by-reference argument.
#include "kestrum/automation/DataCtl.h"

#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"

namespace kestrum {

using plat::InvokeKind;
using plat::Variant;

namespace {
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
            return Variant();
        });
    });
    Define("CommitTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        return Reported("CommitTran", [&] {
            connection_->Commit();
            return Variant();
        });
    });
    Define("RollbackTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        return Reported("RollbackTran", [&] {
            connection_->Rollback();
            return Variant();
        });
    });
    Define("ExecSql", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        return Reported("ExecSql", [&] {
            connection_->Execute(SqlOf(args));
            return Variant();
        });
    });
}

// Closing the connection rolls back a transaction left open, and so does a reset for its
// next user.
DataCtl::~DataCtl() {
    if (release_) release_(std::move(connection_));
}

}  // namespace kestrum
