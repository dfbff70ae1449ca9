// A set-up done once, by the first caller it succeeds for: one that throws is tried again by
// the next caller. std::call_once promises the same, but with mingw-w64's threads the call
// after a throwing one never returns, so the host does not rely on it on any platform.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace kestrum {

class RetriedOnce {
  public:
    // Runs setUp unless a run has succeeded; callers wait while another one runs. An
    // exception from setUp reaches this caller and leaves the set-up undone.
    template <class SetUp>
    void Run(SetUp&& setUp) {
        if (done_.load(std::memory_order_acquire)) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (done_.load(std::memory_order_relaxed)) return;
        std::forward<SetUp>(setUp)();
        done_.store(true, std::memory_order_release);
    }

    bool Done() const { return done_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

}  // namespace kestrum
