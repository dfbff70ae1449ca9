// The module's typed late-bound calls of the host's two automation objects. Every call
// converts its GB2312 arguments to automation text; a call that the server fails raises
// EOleException, and a result that does not convert raises EConvertError.
#pragma once

#include "platform/automation/Variant.h"
#include "platform/text/AnsiString.h"

namespace pelmora {

using plat::AnsiString;
using plat::OleVariant;

inline constexpr const char* kDataCtlProgId = "Kestrum.DataCtl";
inline constexpr const char* kFuncStorageProgId = "Kestrum.FuncStorage";

// Queries, commands and transactions. The SQL text travels by reference; what the server
// writes back into it is discarded.
class HostDataCtl {
  public:
    explicit HostDataCtl(OleVariant object) : object_(std::move(object)) {}
    static HostDataCtl Create();

    const OleVariant& Object() const { return object_; }

    OleVariant OpenSql(const AnsiString& sql) const;
    void CloseSql() const;
    void BeginTran() const;
    void CommitTran() const;
    void RollbackTran() const;
    void ExecSql(const AnsiString& sql) const;

  private:
    OleVariant object_;
};

// Host parameters, messages, input codes, help and the user's rights. Text arguments travel
// by value.
class HostFuncStorage {
  public:
    explicit HostFuncStorage(OleVariant object) : object_(std::move(object)) {}
    static HostFuncStorage Create();

    const OleVariant& Object() const { return object_; }

    OleVariant CustomParam(const AnsiString& name) const;
    void Alert(const AnsiString& message) const;
    void ShowHint(const AnsiString& message) const;
    AnsiString GetPym(const AnsiString& name) const;
    AnsiString GetWbm(const AnsiString& name) const;
    OleVariant HelpFile() const;
    void OpenHelp(const OleVariant& helpFile, const AnsiString& topic) const;
    OleVariant RightParam() const;

  private:
    OleVariant object_;
};

}  // namespace pelmora
