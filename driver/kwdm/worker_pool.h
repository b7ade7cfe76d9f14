#pragma once

// A pool of worker threads, of which there are never more than a set number. A task starts at
// once on an idle worker or on a new one. When every worker is busy at the limit, or the system
// refuses another thread (a process limit), queue() leaves the task to wait for the first
// worker that comes free, in the order queued, while tryRun() refuses it so that its caller can
// answer for it at once. Nothing here throws for want of a thread.
//
// A worker that has been idle for a while ends, except the `staying` ones, which the pool
// starts with (when the system lets it; else with a later task) and keeps: a task queued while
// no other thread can be had still runs.
//
// queue and tryRun may be called from any thread, a worker's task included. A task may wait for
// things outside the pool, and for a task queued before it; waitEmpty and the destructor must
// not be called from a task.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kwdm {

class WorkerPool {
public:
    WorkerPool(std::size_t most, std::size_t staying, std::chrono::milliseconds idleTime);
    // Lets the queued and running tasks finish; then every worker ends.
    ~WorkerPool();

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Runs `task` on a worker, at once or once one comes free.
    void queue(std::function<void()> task);
    // Starts `task` on an idle or a new worker (after the tasks still waiting for one) and
    // takes it (it is left empty). False when no worker can take it now: `task` is then left as
    // it was, for the caller to answer for.
    bool tryRun(std::function<void()> &task);
    // Blocks until nothing is queued or running.
    void waitEmpty();

private:
    // Shared with the workers, which are not joined: a worker that ends may still hold it for
    // a moment after the pool has gone.
    struct State;
    static void Work(const std::shared_ptr<State> &state);
    // Starts one more worker, with the state's mutex held; false when the system refuses it.
    static bool StartLocked(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace kwdm
