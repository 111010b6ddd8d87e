/*
 * Runs submitted tasks on worker threads that share one mutex-guarded priority queue. Enqueue
 * pushes a task and wakes one worker, whose loop pops the top entry and runs it with the mutex
 * released, so a task can itself submit more. Pausing holds back the workers but not
 * RunPendingTask, and stopping joins them.
 */
#include "ThreadPool.h"

#include "platform/crash/ExceptionFilter.h"

namespace Vorn {

namespace {
thread_local const ThreadPool* tCurrentPool = nullptr;
}

ThreadPool::ThreadPool(size_t workerCount) {
    mWorkers.reserve(workerCount);
    for (size_t i = 0; i < workerCount; i++) {
        mWorkers.emplace_back([this]() {
            // A stack overflow in a resource factory is reported like one on the main thread.
            Platform::PrepareThreadForCrashes();
            WorkerLoop();
        });
    }
}

ThreadPool::~ThreadPool() {
    Stop();
}

void ThreadPool::Stop() {
    std::priority_queue<Task, std::vector<Task>, TaskOrder> dropped;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        // Unpaused, the queue stays and the workers drain it before they return.
        if (mPaused) {
            std::swap(dropped, mTasks);
        }
    }
    mWake.notify_all();
    for (auto& worker : mWorkers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    // The dropped tasks' promises break here, outside the lock.
}

void ThreadPool::Enqueue(int16_t priority, std::function<void()> run) {
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // Numbering under the lock keeps ties in order: priorities 5, 1, 5 get sequences 0, 1, 2
        // and leave as 0, 2, 1.
        mTasks.push(Task{priority, mNextSequence++, std::move(run)});
    }
    mWake.notify_one();
}

void ThreadPool::Pause() {
    const std::lock_guard<std::mutex> lock(mMutex);
    mPaused = true;
}

void ThreadPool::Resume() {
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mPaused = false;
    }
    mWake.notify_all();
}

bool ThreadPool::IsPaused() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mPaused;
}

size_t ThreadPool::GetWorkerCount() const {
    return mWorkers.size();
}

bool ThreadPool::IsWorkerThread() const {
    return tCurrentPool == this;
}

bool ThreadPool::RunPendingTask() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mTasks.empty()) {
        return false;
    }
    // top() gives only const access, so the cast is needed to move the callable out. Priority and
    // Sequence keep their values for pop().
    Task task = std::move(const_cast<Task&>(mTasks.top()));
    mTasks.pop();
    lock.unlock();
    task.Run();
    return true;
}

void ThreadPool::WorkerLoop() {
    tCurrentPool = this;
    std::unique_lock<std::mutex> lock(mMutex);
    while (true) {
        mWake.wait(lock, [this]() { return mStopping || (!mPaused && !mTasks.empty()); });
        if (mPaused || mTasks.empty()) {
            // Stopping: a paused pool's tasks were taken away by the destructor.
            return;
        }
        Task task = std::move(const_cast<Task&>(mTasks.top()));
        mTasks.pop();
        lock.unlock();
        task.Run();
        // Releases the captures before relocking; a destructor among them that called into the
        // pool would otherwise deadlock.
        task.Run = nullptr;
        lock.lock();
    }
}

} // namespace Vorn
