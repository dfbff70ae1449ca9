// The task queue of the host's user-interface thread. The thread that calls Run is the
// user-interface thread: it runs every task, one at a time, in the order they were posted.
// Any thread may post; a thread that needs the answer waits for it with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrum::screen {

class UiQueue {
  public:
    UiQueue();
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    // Runs the tasks on the calling thread until Quit. The tasks still waiting then are
    // dropped without running.
    void Run();
    // Ends Run once the task that is running (if any) has finished. Any thread, any time;
    // afterwards Post refuses new tasks.
    void Quit();

    // Queues a task; false (and the task dropped) once the queue has quit.
    bool Post(std::function<void()> task);

    enum class Failure { TimedOut, Stopped };
    template <class R>
    struct Answer {
        std::optional<R> value;  // set when the task ran
        Failure failure = Failure::Stopped;
    };
    // Runs f on the user-interface thread and waits at most timeout for its result. An
    // exception of f is raised here. After a time-out f may still run later: it must own
    // (or share) everything it touches, and its result is then dropped.
    template <class R>
    Answer<R> Call(std::function<R()> f, std::chrono::milliseconds timeout) {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> result = task->get_future();
        Answer<R> answer;
        if (!Post([task] { (*task)(); })) return answer;
        if (result.wait_for(timeout) != std::future_status::ready) {
            answer.failure = Failure::TimedOut;
            return answer;
        }
        try {
            answer.value = result.get();
        } catch (const std::future_error&) {
            // The task was dropped unrun: the queue quit.
            answer.failure = Failure::Stopped;
        }
        return answer;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
};

}  // namespace kestrum::screen
