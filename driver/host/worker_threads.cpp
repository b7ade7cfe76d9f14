/*
 * Keeps a bounded set of detached worker threads around one shared State guarded by a single
 * mutex. tryRun queues a task and either wakes an idle worker or starts a new one. Work takes
 * tasks from the queue, runs each without the lock, and ends once idleTime passes with nothing to
 * do. `changed` tells waiters that the queue has drained or a worker has ended; waitIdle and the
 * destructor wait on it.
 */
#include "driver/host/worker_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace devhost {

struct WorkerThreads::State {
    State(std::size_t limit, std::chrono::milliseconds idleTime)
        : limit(limit)
        , idleTime(idleTime)
    {
    }

    const std::size_t limit;
    const std::chrono::milliseconds idleTime;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t running = 0;
    bool stop = false;
};

WorkerThreads::WorkerThreads(std::size_t limit, std::chrono::milliseconds idleTime)
    : m_state(std::make_shared<State>(limit, idleTime))
{
}

WorkerThreads::~WorkerThreads()
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.tasks.empty() && s.running == 0; });
    s.stop = true;
    s.wake.notify_all();
    s.changed.wait(lock, [&] { return s.threads == 0; });
}

bool WorkerThreads::tryRun(std::function<void()> &task)
{
    State &s = *m_state;
    std::lock_guard lock(s.mutex);
    if (s.stop)
        return false;
    // Idle workers that were already woken for queued tasks are still counted as idle, so a worker
    // is free only when idle workers outnumber queued tasks. With 1 idle and 1 queued, a new
    // thread starts.
    if (s.idle > s.tasks.size()) {
        s.wake.notify_one();
    } else {
        if (s.threads >= s.limit)
            return false;
        try {
            // The new worker blocks on the mutex held here until the task is queued. A refused
            // thread returns before the push, so `task` is left as it was.
            std::thread([state = m_state] { Work(state); }).detach();
        } catch (const std::system_error &) {
            return false;
        }
        ++s.threads;
    }
    s.tasks.push_back(std::move(task));
    return true;
}

void WorkerThreads::waitIdle()
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.tasks.empty() && s.running == 0; });
}

std::size_t WorkerThreads::threads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

void WorkerThreads::Work(const std::shared_ptr<State> &state)
{
    State &s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        ++s.idle;
        // wait_for returns on stop, on a queued task or on the timeout. An empty queue afterwards
        // means timeout or stop, and the worker ends.
        s.wake.wait_for(lock, s.idleTime, [&] { return s.stop || !s.tasks.empty(); });
        --s.idle;
        if (s.tasks.empty())
            break;
        std::function<void()> task = std::move(s.tasks.front());
        s.tasks.pop_front();
        ++s.running;
        lock.unlock();
        task();
        // The task is destroyed before the lock is taken again, so what it captured is freed
        // without holding the mutex.
        task = nullptr;
        lock.lock();
        --s.running;
        if (s.tasks.empty() && s.running == 0)
            s.changed.notify_all();
    }
    // The worker's own shared_ptr keeps State alive past this notify, after which the destructor
    // may return.
    --s.threads;
    s.changed.notify_all();
}

} // namespace devhost
