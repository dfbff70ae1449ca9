// A DataCtl that hands every call on to the host's real one and records it, for the tests
// that must see which statements the window sends and in which order.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

class RecordingDataCtl : public plat::IDispatch {
public:
    RecordingDataCtl(plat::DispatchPtr real, std::vector<std::string>* log)
        : real_(std::move(real)), log_(log) {}

    plat::Variant Invoke(std::string_view member, plat::InvokeKind kind,
                         std::span<plat::Variant> args) override {
        std::string entry(member);
        if (!args.empty()) entry += ":" + args[0].Deref().AsUtf8();
        log_->push_back(entry);
        return real_->Invoke(member, kind, args);
    }
    std::string ClassName() const override { return real_->ClassName(); }

private:
    plat::DispatchPtr real_;
    std::vector<std::string>* log_;
};
