// Kestrum.DataCtl: the module's queries, commands and transactions over one database
// connection of its own.
//   OpenSql(sql by reference) -> data packet    CloseSql()
//   BeginTran()  CommitTran()  RollbackTran()   ExecSql(sql by reference)
// A failure reaches the caller as EOleException with the database's message.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "kestrum/database/Database.h"
#include "kestrum/database/HistoryTable.h"
#include "platform/automation/Dispatch.h"

namespace kestrum {

inline constexpr const char* kDataCtlProgId = "Kestrum.DataCtl";

class DataCtl : public plat::DispatchObject {
  public:
    // Takes the connection when the object goes, in place of closing it; must not throw.
    using Release = std::function<void(std::unique_ptr<DbConnection>)>;

    explicit DataCtl(std::unique_ptr<DbConnection> connection, Release release = nullptr);
    ~DataCtl() override;

    DbConnection& Connection() { return *connection_; }

  private:
    // Runs a statement of the module's outside a transaction of its own.
    void ExecuteAlone(const std::string& sql);

    std::unique_ptr<DbConnection> connection_;
    Release release_;
    // On SQLite, the history records of the module's transaction, which the commit names as
    // the host's (the system user, program "kestrum"); PostgreSQL's trigger names them itself.
    std::optional<HistoryClaim> claim_;
};

}  // namespace kestrum
