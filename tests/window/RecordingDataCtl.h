// A DataCtl that hands every call on to the host's real one and records it, for the tests
// that must see which statements the window sends and in which order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

class RecordingDataCtl : public plat::IDispatch {
public:
    // after, when given and set, runs once each call has completed, with its log entry:
    // another user's work can be slipped in between two calls of the window.
    RecordingDataCtl(plat::DispatchPtr real, std::vector<std::string>* log,
                     const std::function<void(const std::string&)>* after = nullptr)
        : real_(std::move(real)), log_(log), after_(after) {}

    plat::Variant Invoke(std::string_view member, plat::InvokeKind kind,
                         std::span<plat::Variant> args) override {
        std::string entry(member);
        if (!args.empty()) entry += ":" + args[0].Deref().AsUtf8();
        log_->push_back(entry);
        plat::Variant result = real_->Invoke(member, kind, args);
        if (after_ && *after_) (*after_)(entry);
        return result;
    }
    std::string ClassName() const override { return real_->ClassName(); }

private:
    plat::DispatchPtr real_;
    std::vector<std::string>* log_;
    const std::function<void(const std::string&)>* after_;
};
