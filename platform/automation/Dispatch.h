// The late-bound dispatch interface of automation objects: a member is invoked by name with
// positional arguments, as a method or as an indexed property get. Objects are reference
// counted; DispatchPtr holds one reference.
#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/PlatformApi.h"

namespace plat {

class Variant;

enum class InvokeKind { Method, PropertyGet };

class PLATFORM_API IDispatch {
  public:
    IDispatch() = default;
    IDispatch(const IDispatch&) = delete;
    IDispatch& operator=(const IDispatch&) = delete;
    virtual ~IDispatch();

    // Invokes a member. An argument passed by reference is a Variant of type ByRef that
    // points at the caller's variant; the object may write through it. Raises EOleError for
    // an unknown member or a wrong argument count, EOleException for a failure of the member.
    virtual Variant Invoke(std::string_view member, InvokeKind kind, std::span<Variant> args) = 0;

    // The class name shown in error messages ("Kestrum.DataCtl").
    virtual std::string ClassName() const = 0;

    void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

  private:
    std::atomic<long> refs_{0};
};

// An owning reference to a dispatch object.
class PLATFORM_API DispatchPtr {
  public:
    DispatchPtr() = default;
    DispatchPtr(IDispatch* object) : p_(object) {  // NOLINT: implicit, as a COM smart pointer
        if (p_) p_->AddRef();
    }
    DispatchPtr(const DispatchPtr& other) : DispatchPtr(other.p_) {}
    DispatchPtr(DispatchPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    DispatchPtr& operator=(DispatchPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~DispatchPtr() {
        if (p_) p_->Release();
    }

    IDispatch* get() const { return p_; }
    IDispatch* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const DispatchPtr& other) const { return p_ == other.p_; }

  private:
    IDispatch* p_ = nullptr;
};

// A dispatch object whose members are a table of functions; hosts derive their automation
// objects from it. Member names are matched without regard to ASCII case, as automation
// does. A member's failure (any exception it raises) reaches the caller as EOleException
// carrying the member's message unchanged.
class PLATFORM_API DispatchObject : public IDispatch {
  public:
    using Member = std::function<Variant(std::span<Variant> args)>;

    explicit DispatchObject(std::string className);
    ~DispatchObject() override;

    Variant Invoke(std::string_view member, InvokeKind kind, std::span<Variant> args) override;
    std::string ClassName() const override { return className_; }

  protected:
    // Defines a member taking exactly argCount arguments.
    void Define(std::string name, InvokeKind kind, int argCount, Member function);

  private:
    struct Entry {
        std::string name;
        InvokeKind kind;
        int argCount;
        Member function;
    };
    std::string className_;
    std::unordered_map<std::string, Entry> members_;  // key: upper-cased name
};

}  // namespace plat
