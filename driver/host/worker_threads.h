#pragma once

// The device host's worker threads, of which there are never more than a set number. A task
// runs at once on an idle worker or on a new one; when every worker is busy at the limit, or
// the system refuses another thread (a process limit), the task is refused instead, so the
// caller can answer for it at once. A worker that has been idle for a while ends.
//
// tryRun may be called from any thread, a worker's task included. A task may wait for things
// outside the pool but never for another task. waitIdle and the destructor must not be called
// from a task.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace devhost {

class WorkerThreads {
public:
    WorkerThreads(std::size_t limit, std::chrono::milliseconds idleTime);
    // Waits for the running tasks; then every worker ends.
    ~WorkerThreads();

    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Starts `task` on a worker and takes it (it is left empty). False when no worker can take
    // it: `task` is then left as it was, for the caller to answer for.
    bool tryRun(std::function<void()> &task);
    // Blocks until no task is running.
    void waitIdle();
    // The workers alive now.
    std::size_t threads() const;

private:
    // Shared with the workers, which are not joined: a worker that ends may still hold it for
    // a moment after the pool has gone.
    struct State;
    static void Work(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace devhost
