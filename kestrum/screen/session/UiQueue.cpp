// The user-interface thread's task loop.
#include "kestrum/screen/session/UiQueue.h"

#include <iostream>

namespace kestrum::screen {

UiQueue::UiQueue() = default;

UiQueue::~UiQueue() = default;

void UiQueue::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
            if (quit_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& error) {
            // Call's tasks keep their errors for the caller; a posted task has no one to
            // tell, and the loop must go on.
            std::cerr << "kestrum: a task of the user-interface thread failed: " << error.what()
                      << '\n';
        } catch (...) {
            std::cerr << "kestrum: a task of the user-interface thread failed\n";
        }
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
    }
    // Destroyed outside the lock: a dropped Call's waiter wakes up at once.
}

void UiQueue::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

bool UiQueue::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (quit_) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

}  // namespace kestrum::screen
