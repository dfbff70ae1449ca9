// Queries and commands through the host's DataCtl. A command never shares the module-wide
// DataCtl: each one runs its whole transaction on an object that lives only for the call.
#include "toolkit/DataAccess.h"

#include <exception>
#include <string>

#include "host/HostObjects.h"
#include "platform/Exceptions.h"

namespace pelmora {

int OpenQuery(const OleVariant& dataCtl, plat::TClientDataSet& dataSet, const AnsiString& sql) {
    const HostDataCtl query(dataCtl);
    const OleVariant packet = query.OpenSql(sql);
    dataSet.SetData(packet);
    query.CloseSql();
    return 1;
}

void ExecuteCommand(const AnsiString& sql) {
    // Declared first, so that it is released on every way out, after the rollback and before
    // the failure reaches the caller.
    const HostDataCtl command = HostDataCtl::Create();

    std::exception_ptr failure;
    try {
        command.BeginTran();
        command.ExecSql(sql);
        command.CommitTran();
        return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A failed step must not pass for a success: roll back once, then raise the failure.
    try {
        command.RollbackTran();
    } catch (...) {
        throw plat::EOleError(
            "the command failed: " + plat::MessageOf(failure) +
            "; rolling it back failed as well: " + plat::MessageOf(std::current_exception()));
    }
    std::rethrow_exception(failure);
}

}  // namespace pelmora
