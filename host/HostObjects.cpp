// Late-bound calls of DataCtl and FuncStorage by member name.
#include "host/HostObjects.h"

namespace pelmora {

using plat::OleCall;
using plat::OleGet;
using plat::Variant;

namespace {
// Calls a member with the SQL text by reference; the text written back is dropped.
OleVariant CallWithSql(const OleVariant& object, const char* member, const AnsiString& sql) {
    // The reference passed below points at this local, so the text needs a name and must live
    // until the call returns.
    Variant text = Variant::FromAnsi(sql);
    return OleCall(object, member, {Variant::Ref(text)});
}
}  // namespace

// CreateOleObject finds the class by its registered name, so an AutomationServer must be alive at
// this point.
HostDataCtl HostDataCtl::Create() {
    return HostDataCtl(plat::CreateOleObject(kDataCtlProgId));
}

OleVariant HostDataCtl::OpenSql(const AnsiString& sql) const {
    return CallWithSql(object_, "OpenSql", sql);
}
// DataCtl answers this without touching its connection, so an open transaction stays open.
void HostDataCtl::CloseSql() const {
    OleCall(object_, "CloseSql");
}
// If DataCtl fails to set up its history claim on SQLite, it rolls the new transaction back before
// the error arrives here.
void HostDataCtl::BeginTran() const {
    OleCall(object_, "BeginTran");
}
void HostDataCtl::CommitTran() const {
    OleCall(object_, "CommitTran");
}
void HostDataCtl::RollbackTran() const {
    OleCall(object_, "RollbackTran");
}
// Outside BeginTran and CommitTran, a row-changing statement on SQLite gets its own transaction
// when the history is enabled.
void HostDataCtl::ExecSql(const AnsiString& sql) const {
    CallWithSql(object_, "ExecSql", sql);
}

HostFuncStorage HostFuncStorage::Create() {
    return HostFuncStorage(plat::CreateOleObject(kFuncStorageProgId));
}

// This goes through OleGet because FuncStorage defines CustomParam as a property get, while its
// other members are methods.
OleVariant HostFuncStorage::CustomParam(const AnsiString& name) const {
    return OleGet(object_, "CustomParam", {Variant::FromAnsi(name)});
}
void HostFuncStorage::Alert(const AnsiString& message) const {
    OleCall(object_, "alert", {Variant::FromAnsi(message)});
}
void HostFuncStorage::ShowHint(const AnsiString& message) const {
    OleCall(object_, "ShowHint", {Variant::FromAnsi(message)});
}
AnsiString HostFuncStorage::GetPym(const AnsiString& name) const {
    return OleCall(object_, "getpym", {Variant::FromAnsi(name)}).AsAnsiString();
}
AnsiString HostFuncStorage::GetWbm(const AnsiString& name) const {
    return OleCall(object_, "getwbm", {Variant::FromAnsi(name)}).AsAnsiString();
}
OleVariant HostFuncStorage::HelpFile() const {
    return OleCall(object_, "HelpFile");
}
// helpFile is passed on as the variant HelpFile returned, and FuncStorage reads it back as the
// folder's text.
void HostFuncStorage::OpenHelp(const OleVariant& helpFile, const AnsiString& topic) const {
    OleCall(object_, "OpenHelp", {helpFile, Variant::FromAnsi(topic)});
}
OleVariant HostFuncStorage::RightParam() const {
    return OleCall(object_, "rightparam");
}

}  // namespace pelmora
