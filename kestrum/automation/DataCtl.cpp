// The members of Kestrum.DataCtl. SQL text arrives as automation text (UTF-16) and reaches
// the database as UTF-8; nothing is written back into the by-reference argument.
#include "kestrum/automation/DataCtl.h"

#include "platform/automation/Variant.h"

namespace kestrum {

using plat::InvokeKind;
using plat::Variant;

namespace {
std::string SqlOf(std::span<Variant> args) {
    return args[0].Deref().AsUtf8();
}
}  // namespace

DataCtl::DataCtl(std::unique_ptr<DbConnection> connection)
    : DispatchObject(kDataCtlProgId), connection_(std::move(connection)) {
    Define("OpenSql", InvokeKind::Method, 1,
           [this](std::span<Variant> args) { return connection_->Query(SqlOf(args)); });
    // The packet already holds every row; there is no cursor left to close.
    Define("CloseSql", InvokeKind::Method, 0, [](std::span<Variant>) { return Variant(); });
    Define("BeginTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        connection_->Begin();
        return Variant();
    });
    Define("CommitTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        connection_->Commit();
        return Variant();
    });
    Define("RollbackTran", InvokeKind::Method, 0, [this](std::span<Variant>) {
        connection_->Rollback();
        return Variant();
    });
    Define("ExecSql", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        connection_->Execute(SqlOf(args));
        return Variant();
    });
}

// Closing the connection rolls back a transaction left open.
DataCtl::~DataCtl() = default;

}  // namespace kestrum
