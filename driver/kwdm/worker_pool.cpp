/*
 * Keeps all pool state in one shared State guarded by its mutex: `tasks` holds waiting work, and
 * `threads`, `idle` and `running` count the workers that are alive, waiting and busy. queue and
 * tryRun push a task and then either wake an idle worker or start a new one. Each worker takes
 * tasks from the front, runs them with the lock released, and signals `changed` when the pool
 * drains or when it ends.
 */
#include "driver/kwdm/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kwdm {

struct WorkerPool::State {
    State(std::size_t most, std::size_t staying, std::chrono::milliseconds idleTime)
        : most(most)
        , staying(staying)
        , idleTime(idleTime)
    {
    }

    const std::size_t most;
    const std::size_t staying;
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

WorkerPool::WorkerPool(std::size_t most, std::size_t staying, std::chrono::milliseconds idleTime)
    : m_state(std::make_shared<State>(most, staying, idleTime))
{
    std::lock_guard lock(m_state->mutex);
    // Stops early when the system refuses a thread; the missing staying workers then start with
    // later tasks.
    while (m_state->threads < staying && StartLocked(m_state)) {
    }
}

WorkerPool::~WorkerPool()
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    // Drains first and only then sets stop, so no queued task is dropped.
    s.changed.wait(lock, [&] { return s.tasks.empty() && s.running == 0; });
    s.stop = true;
    s.wake.notify_all();
    s.changed.wait(lock, [&] { return s.threads == 0; });
}

bool WorkerPool::StartLocked(const std::shared_ptr<State> &state)
{
    if (state->threads >= state->most)
        return false;
    try {
        std::thread([state] { Work(state); }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    // Counted only once the thread exists; the new worker needs the mutex held here before it can
    // look at the count.
    ++state->threads;
    return true;
}

void WorkerPool::queue(std::function<void()> task)
{
    State &s = *m_state;
    std::lock_guard lock(s.mutex);
    s.tasks.push_back(std::move(task));
    // A task that finds no worker for it waits for the first one that comes free.
    if (s.idle >= s.tasks.size())
        s.wake.notify_one();
    else
        StartLocked(m_state);
}

bool WorkerPool::tryRun(std::function<void()> &task)
{
    State &s = *m_state;
    std::lock_guard lock(s.mutex);
    if (s.stop)
        return false;
    // The test is strictly greater because this task is not pushed yet: with 1 idle worker and 1
    // task waiting, that worker is already taken, so a new one is started.
    if (s.idle > s.tasks.size())
        s.wake.notify_one();
    else if (!StartLocked(m_state))
        return false;
    s.tasks.push_back(std::move(task));
    return true;
}

void WorkerPool::waitEmpty()
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.tasks.empty() && s.running == 0; });
}

void WorkerPool::Work(const std::shared_ptr<State> &state)
{
    State &s = *state;
    std::unique_lock lock(s.mutex);
    const auto ready = [&] { return s.stop || !s.tasks.empty(); };
    for (;;) {
        ++s.idle;
        // Only workers above `staying` time out; the others wait without limit.
        if (s.threads > s.staying)
            s.wake.wait_for(lock, s.idleTime, ready);
        else
            s.wake.wait(lock, ready);
        --s.idle;
        if (s.tasks.empty()) {
            // Idle for long enough, or stopped; the last `staying` workers stay until the stop.
            if (s.stop || s.threads > s.staying)
                break;
            continue;
        }
        std::function<void()> task = std::move(s.tasks.front());
        s.tasks.pop_front();
        ++s.running;
        lock.unlock();
        task();
        // Destroys the task's captures before relocking, so they never run under the mutex.
        task = nullptr;
        lock.lock();
        --s.running;
        if (s.tasks.empty() && s.running == 0)
            s.changed.notify_all();
    }
    --s.threads;
    s.changed.notify_all();
}

} // namespace kwdm
