// Reference counting and the member-table dispatch object.
#include "platform/automation/Dispatch.h"

#include "platform/Exceptions.h"
#include "platform/automation/Variant.h"
#include "platform/text/AnsiString.h"

namespace plat {

// An object deletes itself when its last reference is released. DispatchObject answers calls from
// a table that Define fills and Invoke searches, both by upper-cased name.
IDispatch::~IDispatch() = default;

void IDispatch::Release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

DispatchObject::DispatchObject(std::string className) : className_(std::move(className)) {}
DispatchObject::~DispatchObject() = default;

void DispatchObject::Define(std::string name, InvokeKind kind, int argCount, Member function) {
    // The key is built before name is moved from. Defining the same name again replaces the
    // earlier entry.
    std::string key = UpperCase(name);
    members_[key] = Entry{std::move(name), kind, argCount, std::move(function)};
}

Variant DispatchObject::Invoke(std::string_view member, InvokeKind kind, std::span<Variant> args) {
    const auto it = members_.find(UpperCase(member));
    // A method asked for as a property, or the reverse, counts as unknown.
    if (it == members_.end() || it->second.kind != kind) {
        throw EOleError(className_ + ": unknown " +
                        (kind == InvokeKind::Method ? "method" : "property") + " '" +
                        std::string(member) + "'");
    }
    const Entry& entry = it->second;
    if (static_cast<int>(args.size()) != entry.argCount) {
        throw EOleError(className_ + "." + entry.name + ": expects " +
                        std::to_string(entry.argCount) + " argument(s), got " +
                        std::to_string(args.size()));
    }
    try {
        return entry.function(args);
    } catch (const EOleException&) {
        // Rethrown as is, so a nested call's failure keeps its own member name.
        throw;
    } catch (const std::exception& e) {
        throw EOleException(e.what(), entry.name);
    }
}

}  // namespace plat
