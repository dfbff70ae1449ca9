// The recording DataCtl: the log, the scripted failures and answers, and the hand-over to a
// real DataCtl.
#include "tests/support/RecordingDataCtl.h"

#include <stdexcept>

namespace pelmora::test {

// The pre-increment makes the first object of a script number 1, and the count runs on after
// objects are released, so a number is not reused within a script.
RecordingDataCtl::RecordingDataCtl(Script& script, plat::DispatchPtr real)
    : DispatchObject("Kestrum.DataCtl"),
      script_(script),
      real_(std::move(real)),
      id_(++script.created) {
    // The lambdas keep only the pointer, which stays valid after the loop because it points to a
    // string literal.
    for (const char* name : {"CloseSql", "BeginTran", "CommitTran", "RollbackTran"}) {
        Define(name, plat::InvokeKind::Method, 0,
               [this, name](std::span<plat::Variant> args) { return Call(name, args); });
    }
    for (const char* name : {"OpenSql", "ExecSql"}) {
        Define(name, plat::InvokeKind::Method, 1,
               [this, name](std::span<plat::Variant> args) { return Call(name, args); });
    }
}

// This body runs before real_ is destroyed, so the entry precedes anything that letting go of the
// real object sets off.
RecordingDataCtl::~RecordingDataCtl() {
    script_.log.push_back(Prefix() + "released");
}

plat::Variant RecordingDataCtl::Call(const char* member, std::span<plat::Variant> args) {
    std::string entry = Prefix() + member;
    if (!args.empty()) {
        entry += " " + args[0].Deref().AsUtf8();
        if (args[0].Type() != plat::VarType::ByRef) entry += " (by value)";
    }
    // Logged before the call can fail or overwrite the SQL, so a failing call leaves its entry
    // too, with the text as sent.
    script_.log.push_back(entry);
    if (script_.failing.count(member)) {
        throw std::runtime_error(std::string(member) + " failed: disk full");
    }
    plat::Variant result;
    if (real_) {
        result = real_->Invoke(member, plat::InvokeKind::Method, args);
    } else {
        // The caller must not mind a server that writes into the SQL it was given.
        if (!args.empty()) args[0].Deref() = plat::Variant::FromUtf8("written back");
        if (std::string_view(member) == "OpenSql") result = script_.packet;
    }
    // Not reached when the call throws, whether scripted or from the real object.
    if (script_.after) script_.after(member);
    return result;
}

// For "#2 released" the first space is at index 2, giving "released"; later spaces stay, and an
// entry without '#' comes back whole.
std::string CallOf(const std::string& entry) {
    const size_t space = entry.find(' ');
    return entry.starts_with('#') && space != std::string::npos ? entry.substr(space + 1) : entry;
}

}  // namespace pelmora::test
