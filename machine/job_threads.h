#pragma once

#include "machine/exec_node.h"
#include "machine/job_builder.h"
#include "machine/status_stamp.h"
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace machine {

class CMachineBase;

// The worker threads that carry a job on one machine: the job thread, which runs the root
// block cycle by cycle (homing, Ready output, trigger, Complete output; the owner's window is
// repainted after each cycle, and a cycle that an abort or the device's removal cut short ends
// the job without turning Ready on again), the background thread, which runs the Background block for as long as the job runs, and the short homing
// thread. Also holds the download under construction (Builder).
//
// StartJob, HomeAsync, Stop and the builder belong to the thread that owns the machine (the UI
// thread); Reset, Interrupt and Running may be called from any thread. Every wait of the
// threads also ends when the machine closes or loses its device (Interrupt), so Stop joins
// them within its time limit.
class JobThreads {
public:
    // How long Stop waits for the threads before it cancels the device's requests.
    static constexpr std::chrono::milliseconds kJoinLimit{3000};

    explicit JobThreads(CMachineBase &machine);
    ~JobThreads();
    JobThreads(const JobThreads &) = delete;
    JobThreads &operator=(const JobThreads &) = delete;

    JobBuilder &Builder() { return m_builder; }

    // Starts the downloaded job: the job thread and, when the job has a Background block, the
    // background thread; true. Without a downloaded job, or while a job runs, an alert says so,
    // nothing starts and the answer is false. The download is used up: the next start needs a
    // new one.
    bool StartJob();
    // Asks both running blocks to continue at their "RESET" label after their current node.
    void Reset();
    // Homes the machine on a thread of its own and shows "Ready" when that worked. Nothing
    // starts while an earlier homing still runs. True.
    bool HomeAsync();
    // Waits until the background thread has ended (at once when none runs), or until the
    // machine closes.
    void WaitBackground();
    // True from StartJob until the job thread ends.
    bool Running() const { return m_bRunning; }

    // The machine's device is gone: aborts the job and ends every wait of the threads.
    void Interrupt();
    // Asks every thread to end (the machine closes) and returns at once.
    void RequestStop();
    // RequestStop, then waits for each thread; `cancelRequests` is called when one has not
    // ended within kJoinLimit (a device request holds it), after which the wait goes on.
    void Stop(const std::function<void()> &cancelRequests);

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<platform::Event> finished;
        bool Busy() const { return thread.joinable() && !finished->isSet(); }
    };
    // Starts `body` on `worker`'s thread with the machine's stop token installed; the statuses
    // it posts belong to the activity stamped `activity` (0: each is stamped when posted).
    void start(Worker &worker, StatusStamp activity, std::function<void()> body);
    void join(Worker &worker, std::chrono::steady_clock::time_point deadline,
              const std::function<void()> &cancelRequests);

    // The thread bodies; each frees its block when it ends.
    int JobThreadProc(std::shared_ptr<ExecBlock> root);
    void BackgroundThreadProc(std::shared_ptr<ExecBlock> background);
    // The homing thread's body: homes every axis and, when that worked, shows "Ready", or the
    // job's state again when a job runs.
    void HomeThreadProc();
    // Waits for the trigger with the Ready output on; false, with Ready left off, when the
    // machine is no longer ok before the wait or after it.
    bool waitForCycleTrigger();
    void endJob();

    CMachineBase &m_machine;
    JobBuilder m_builder;
    platform::Event m_quit{platform::Event::Reset::Manual};
    platform::Event m_hBackgroundDoneEvent{platform::Event::Reset::Manual, true};
    RunContext m_runMain;
    RunContext m_runBackground;
    std::atomic<bool> m_bRunning{false};
    Worker m_jobWorker;
    Worker m_backgroundWorker;
    Worker m_homeWorker;
};

} // namespace machine
