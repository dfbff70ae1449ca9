// A FuncStorage that records every call, for the tests that must see the window's messages
// and how often it asks the host. Parameters, rights and input codes are set by the test.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

// Stands in for the host's function object by registering one lambda per member in its
// constructor. Each lambda first records the call and then answers from the public fields, so a
// call that goes on to raise is counted too. The fields are read at call time, which lets a test
// change rights, codes or failures while the window is open.
class RecordingFuncStorage : public plat::DispatchObject {
  public:
    RecordingFuncStorage() : DispatchObject("Kestrum.FuncStorage") {
        using plat::InvokeKind;
        using plat::Variant;
        // An unknown name raises instead of yielding an empty value, so a parameter the test did
        // not provide shows up as an error.
        Define("CustomParam", InvokeKind::PropertyGet, 1, [this](std::span<Variant> a) {
            const std::string name = a[0].Deref().AsUtf8();
            Record("CustomParam:" + name);
            auto it = params.find(name);
            if (it == params.end()) throw std::runtime_error("unknown parameter " + name);
            return it->second;
        });
        // The entry in calls carries no text; that goes to alerts. onAlert runs last, so the
        // callback already finds the new message there.
        Define("alert", InvokeKind::Method, 1, [this](std::span<Variant> a) {
            Record("alert");
            alerts.push_back(a[0].Deref().AsUtf8());
            if (onAlert) onAlert();
            return Variant();
        });
        Define("ShowHint", InvokeKind::Method, 1, [this](std::span<Variant> a) {
            Record("ShowHint");
            hints.push_back(a[0].Deref().AsUtf8());
            return Variant();
        });
        Define("getpym", InvokeKind::Method, 1, [this](std::span<Variant> a) {
            Record("getpym:" + a[0].Deref().AsUtf8());
            if (failCodes) throw std::runtime_error("code service down");
            return Variant::FromUtf8(pym);
        });
        // Fails under either flag, while getpym heeds failCodes alone; failWbm thus breaks just
        // one of the two codes.
        Define("getwbm", InvokeKind::Method, 1, [this](std::span<Variant> a) {
            Record("getwbm:" + a[0].Deref().AsUtf8());
            if (failCodes || failWbm) throw std::runtime_error("code service down");
            return Variant::FromUtf8(wbm);
        });
        Define("HelpFile", InvokeKind::Method, 0, [this](std::span<Variant>) {
            Record("HelpFile");
            return Variant::FromUtf8("/help");
        });
        // Both arguments go into one entry, so OpenHelp with "a" and "b" is logged as
        // "OpenHelp:a:b".
        Define("OpenHelp", InvokeKind::Method, 2, [this](std::span<Variant> a) {
            Record("OpenHelp:" + a[0].Deref().AsUtf8() + ":" + a[1].Deref().AsUtf8());
            return Variant();
        });
        Define("rightparam", InvokeKind::Method, 0, [this](std::span<Variant>) {
            Record("rightparam");
            return Variant::FromUtf8(rights);
        });
        // Defaults that a test may overwrite or extend through params before the window asks for
        // them.
        params["AreaCode"] = Variant::FromUtf8("330100");
        params["Color-1"] = plat::Variant(int32_t{0x00C08000});
        params["Color-2"] = plat::Variant(int32_t{0x00F0E0D0});
        params["Color-5"] = plat::Variant(int32_t{0x00FAFAFA});
    }

    // Compares whole entries, not prefixes: Count("getpym:长女") counts the calls made with just
    // that name.
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    std::map<std::string, plat::Variant> params;
    std::string rights = "1";
    // Six bytes, as is wbm, one more than the window keeps: "ZNXYZ1" must appear as "ZNXYZ".
    std::string pym = "ZNXYZ1";
    std::string wbm = "TVABC2";
    bool failCodes = false;
    bool failWbm = false;
    // May stay empty; alert then only records.
    std::function<void()> onAlert;

    // Holds the calls of all members in the order they were made.
    std::vector<std::string> calls;
    std::vector<std::string> alerts;
    std::vector<std::string> hints;

  private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};
