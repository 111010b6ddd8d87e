#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <type_traits>
#include <vector>

namespace Vorn {

// A fixed set of worker threads that take tasks from one priority queue: a
// free worker always takes the task with the highest priority value, equal
// priorities in the order they were submitted. Each task fulfils a promise;
// an exception escaping the task is stored in it. While paused no worker
// takes a task and submitted tasks accumulate.
class ThreadPool {
public:
    explicit ThreadPool(size_t workerCount);
    // Waits for the running tasks and, unless paused, for every queued one;
    // tasks still queued in a paused pool are dropped (their futures report a
    // broken promise).
    ~ThreadPool();

    // What the destructor does, while the pool object stays in place for the
    // tasks that still run and may reach it; safe to call twice. Never call it
    // from one of the pool's own workers.
    void Stop();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    template <class F> std::shared_future<std::invoke_result_t<F>> Submit(int16_t priority, F&& function) {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(function));
        std::shared_future<Result> future = task->get_future().share();
        Enqueue(priority, [task]() { (*task)(); });
        return future;
    }

    void Pause();
    void Resume();
    bool IsPaused() const;
    size_t GetWorkerCount() const;
    // True on the threads of this pool: a task that waited there for another
    // task of the same pool could wait for itself.
    bool IsWorkerThread() const;
    // Runs the queued task of highest priority on the calling thread, paused
    // or not; false when nothing is queued. Lets a task that waits for tasks
    // it queued help them along instead of holding a worker idle.
    bool RunPendingTask();

private:
    struct Task {
        int16_t Priority;
        uint64_t Sequence;
        std::function<void()> Run;
    };
    struct TaskOrder {
        bool operator()(const Task& a, const Task& b) const {
            return a.Priority != b.Priority ? a.Priority < b.Priority : a.Sequence > b.Sequence;
        }
    };

    void Enqueue(int16_t priority, std::function<void()> run);
    void WorkerLoop();

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::priority_queue<Task, std::vector<Task>, TaskOrder> mTasks;
    uint64_t mNextSequence = 0;
    bool mPaused = false;
    bool mStopping = false;
    std::vector<std::thread> mWorkers;
};

} // namespace Vorn
