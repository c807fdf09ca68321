#include "host/task_pool.h"

#include <pthread.h>

namespace zp {

TaskPool::TaskPool(unsigned workers) {
    if (workers == 0) workers = 1;
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

bool TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (refusing_) return false;
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
}

bool TaskPool::stop(std::chrono::milliseconds bound) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(mutex_);
    refusing_ = true;
    dropped.swap(queue_);
    const bool idle = idle_.wait_for(lock, bound, [this] { return running_ == 0; });
    lock.unlock();
    // The dropped tasks are destroyed here, outside the lock, without running.
    return idle;
}

void TaskPool::work() {
    // Named so that a command's work can be told from the window's own in
    // the system's tools (top, perf, /proc).
    pthread_setname_np(pthread_self(), "zp-commands");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        task();
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

}  // namespace zp
