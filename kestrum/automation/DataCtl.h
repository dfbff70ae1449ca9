// Kestrum.DataCtl: the module's queries, commands and transactions over one database
// connection of its own.
//   OpenSql(sql by reference) -> data packet    CloseSql()
//   BeginTran()  CommitTran()  RollbackTran()   ExecSql(sql by reference)
// A failure reaches the caller as EOleException with the database's message.
#pragma once

#include <functional>
#include <memory>

#include "kestrum/database/Database.h"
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
    std::unique_ptr<DbConnection> connection_;
    Release release_;
};

}  // namespace kestrum
