#pragma once
// A fixed set of worker threads that run the asynchronous commands.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zp {

class TaskPool {
public:
    explicit TaskPool(unsigned workers = 4);
    // Finishes the queued tasks, then joins the workers. After a stop() that
    // answered false, never destroy the pool: end the process instead.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task. False once the pool has stopped: the task is not run.
    [[nodiscard]] bool post(std::function<void()> task);

    // Takes no new task and drops the queued ones that have not started, then
    // waits up to the bound for the running ones. True when none runs any more.
    bool stop(std::chrono::milliseconds bound);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    unsigned running_ = 0;
    bool stopping_ = false;   // the destructor's: finish the queue, then end
    bool refusing_ = false;   // stop()'s: take nothing more
    std::vector<std::thread> threads_;
};

}  // namespace zp
