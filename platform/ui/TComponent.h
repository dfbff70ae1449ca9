// Components and their owners. An owner holds what it owns and destroys it with itself; a
// component destroyed early takes itself out of its owner's list.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/text/AnsiString.h"

namespace plat {

class PLATFORM_API TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();
};

// Kind test: is the object's class T or derived from it (false for no object).
template <class T>
bool InheritsFrom(const TObject* object) {
    return dynamic_cast<const T*>(object) != nullptr;
}

// Checked conversion; raises EInvalidCast for no object or another class.
template <class T>
T* As(TObject* object);

class PLATFORM_API TComponent : public TObject {
  public:
    // Registers the component with its owner (none for a free component), which then
    // destroys it with itself.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(owned_.size()); }
    // Raises EListError for an index outside the list.
    TComponent* Components(int index) const;

    AnsiString Name;
    // A free integer; forms use it for their own purposes.
    int Tag = 0;

  private:
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> owned_;
};

[[noreturn]] PLATFORM_API void ThrowInvalidCast(const TObject* object, const char* className);

template <class T>
T* As(TObject* object) {
    if (T* p = dynamic_cast<T*>(object)) return p;
    ThrowInvalidCast(object, typeid(T).name());
}

}  // namespace plat
