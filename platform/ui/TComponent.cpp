// Component ownership.
#include "platform/ui/TComponent.h"

#include <cxxabi.h>
#include <algorithm>
#include <typeinfo>

#include "platform/Exceptions.h"

namespace plat {

// Keeps the ownership tree consistent from both ends. A constructor enters the new object in its
// owner's list, and the destructor empties its own list before it leaves its owner's. The list
// deletes what it holds, so an owned component must be made with new.
TObject::~TObject() = default;

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->owned_.emplace_back(this);
}

TComponent::~TComponent() {
    // Destroy the owned components newest first; each finds itself gone from the list.
    while (!owned_.empty()) {
        std::unique_ptr<TComponent> last = std::move(owned_.back());
        owned_.pop_back();
        last.reset();
    }
    if (owner_) {
        auto& list = owner_->owned_;
        auto it = std::find_if(list.begin(), list.end(),
                               [this](const auto& p) { return p.get() == this; });
        if (it != list.end()) {
            // This object is already being destroyed, so the entry must give up its pointer first;
            // erasing it as it is would delete the object twice.
            it->release();
            list.erase(it);
        }
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) {
        throw EListError("component index out of bounds (" + std::to_string(index) + ")");
    }
    return owned_[static_cast<size_t>(index)].get();
}

namespace {
std::string Demangle(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    // Only the part after the last "::" is kept: "plat::TForm" becomes "TForm".
    const auto colon = result.rfind("::");
    return colon == std::string::npos ? result : result.substr(colon + 2);
}
}  // namespace

void ThrowInvalidCast(const TObject* object, const char* className) {
    const std::string from = object ? Demangle(typeid(*object).name()) : "nil";
    throw EInvalidCast("invalid class typecast: " + from + " is not a " + Demangle(className));
}

}  // namespace plat
