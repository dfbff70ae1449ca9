// A DataCtl that records every call, with the object it went to, for the tests whose
// behaviour is the order of the transaction steps. Members named in failing raise as a
// server would; OpenSql answers with the packet it is given.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

class RecordingDataCtl : public plat::DispatchObject {
  public:
    struct Script {
        std::vector<std::string> log;  // "#<object> <member>[ <sql>]" and "#<object> released"
        std::set<std::string> failing;
        plat::Variant packet;  // what OpenSql returns
        int created = 0;
    };

    explicit RecordingDataCtl(Script& script)
        : DispatchObject("Kestrum.DataCtl"), script_(script), id_(++script.created) {
        for (const char* name : {"CloseSql", "BeginTran", "CommitTran", "RollbackTran"}) {
            Define(name, plat::InvokeKind::Method, 0, [this, name](std::span<plat::Variant>) {
                Record(name, "");
                return plat::Variant();
            });
        }
        Define("OpenSql", plat::InvokeKind::Method, 1, [this](std::span<plat::Variant> args) {
            Record("OpenSql", SqlOf(args[0]));
            return script_.packet;
        });
        Define("ExecSql", plat::InvokeKind::Method, 1, [this](std::span<plat::Variant> args) {
            Record("ExecSql", SqlOf(args[0]));
            return plat::Variant();
        });
    }
    ~RecordingDataCtl() override { script_.log.push_back(Prefix() + "released"); }

  private:
    std::string Prefix() const { return "#" + std::to_string(id_) + " "; }

    // The SQL text, marked when it did not come by reference. The server writes into the
    // argument, as the host's own DataCtl may; the caller must not mind.
    static std::string SqlOf(plat::Variant& arg) {
        std::string sql = arg.Deref().AsUtf8();
        if (arg.Type() != plat::VarType::ByRef) sql += " (by value)";
        arg.Deref() = plat::Variant::FromUtf8("written back");
        return sql;
    }

    void Record(const std::string& member, const std::string& sql) {
        script_.log.push_back(Prefix() + member + (sql.empty() ? "" : " " + sql));
        if (script_.failing.count(member)) throw std::runtime_error(member + " failed: disk full");
    }

    Script& script_;
    int id_;
};
