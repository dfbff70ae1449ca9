// A Kestrum.DataCtl that records every call, with the object it went to, for the tests whose
// behaviour is the order of the calls: the transaction steps of a command, the statements the
// window sends. It stands alone, answering from a script, or in front of a real DataCtl (the
// host's, over a real database), to which it hands every call on.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

namespace pelmora::test {

class RecordingDataCtl : public plat::DispatchObject {
  public:
    // What every object made for one test shares. The test owns it and keeps it alive for as
    // long as any of the objects lives.
    struct Script {
        // "#<object> <member>[ <sql>]" when a call starts, "#<object> released" when an object
        // goes; objects are numbered from 1 in the order they were made. SQL passed by value
        // instead of by reference ends in " (by value)".
        std::vector<std::string> log;
        // Members that raise as a server would, before a real DataCtl sees the call.
        std::set<std::string> failing;
        // What OpenSql answers when no real DataCtl stands behind the object.
        plat::Variant packet;
        int created = 0;
        // When set, runs once a call has completed, with the member's name: another user's
        // work can be slipped in between two calls.
        std::function<void(std::string_view member)> after;
    };

    // With real, every call that does not fail reaches it and answers with its answer;
    // without, OpenSql answers script.packet and the others nothing, and the SQL argument is
    // written into as the host's own DataCtl may write into it.
    explicit RecordingDataCtl(Script& script, plat::DispatchPtr real = {});
    ~RecordingDataCtl() override;

  private:
    plat::Variant Call(const char* member, std::span<plat::Variant> args);
    std::string Prefix() const { return "#" + std::to_string(id_) + " "; }

    Script& script_;
    plat::DispatchPtr real_;
    int id_;
};

// The object's part of a log entry taken off: "OpenSql select ..." for "#2 OpenSql select ...".
std::string CallOf(const std::string& entry);

}  // namespace pelmora::test
