// The two routines through which the module's windows reach the host's database: a query
// loaded into a client dataset, and one data-changing statement run in a transaction.
#pragma once

#include "platform/automation/Variant.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/text/AnsiString.h"

namespace pelmora {

using plat::AnsiString;
using plat::OleVariant;

// Runs sql through dataCtl's OpenSql, loads the packet into dataSet (its previous rows are
// dropped and it opens on the first row), then calls CloseSql on the same object. Returns 1.
// Nothing is caught: when OpenSql or the load fails, CloseSql is not called and the dataset
// keeps its previous rows. The caller keeps dataCtl; the routine holds a reference of its
// own only while it runs.
int OpenQuery(const OleVariant& dataCtl, plat::TClientDataSet& dataSet, const AnsiString& sql);

// Runs sql in a transaction on a DataCtl of its own, created for this call and released
// before it returns: BeginTran, ExecSql, CommitTran. A failure of any of the three is
// answered with one RollbackTran on the same object, and then reaches the caller as it was
// raised; when the rollback fails as well, the caller gets a plat::EOleError that carries
// both messages. A DataCtl that cannot be created raises before any transaction call.
void ExecuteCommand(const AnsiString& sql);

}  // namespace pelmora
