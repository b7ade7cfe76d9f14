#pragma once

// A pool of worker threads that grows whenever every worker is busy, so a task that waits for
// another task can never starve it. Tasks run in the order queued. The destructor lets the
// queued tasks finish and joins the workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kwdm {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Any thread, including a worker.
    void queue(std::function<void()> task);
    // Blocks until nothing is queued or running; never call it from a task.
    void waitEmpty();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_empty;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_workers;
    std::size_t m_idle = 0;
    std::size_t m_running = 0;
    bool m_stop = false;
};

} // namespace kwdm
