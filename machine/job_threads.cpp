#include "machine/job_threads.h"

#include "machine/machine_base.h"
#include "machine/root_executor.h"
#include "machine/run_status.h"
#include "machine/trace.h"
#include "model/expression.h"
#include "model/language.h"
#include "model/program_messages.h"
#include "platform/muldiv.h"
#include "platform/user_dialogs.h"
#include "platform/worker_stop.h"

#include <cstdlib>
#include <vector>

namespace machine {

namespace {

constexpr int kTextNoJob = 338;
constexpr int kTextJobRunning = 339;
// State bit: the machine is not homed before each cycle.
constexpr std::uint16_t kNoPreRunHome = 0x0020;

void postFaults(CMachineBase &machine)
{
    if (!machine.m_pOwner)
        return;
    model::ProgramMessage faults;
    faults.id = model::WM_USB_FAULT;
    faults.lParam = machine.m_nFaultsTotal;
    machine.m_pOwner->Post(std::move(faults));
}

// The Z target of the homing before each cycle: the Root's Z idle position (field 4) in
// steps, 0 on a machine without Z field.
std::int32_t zIdleSteps(const QString &rootText, const model::MachineGeometry &geometry)
{
    const int field = std::abs(geometry.FieldZ);
    if (field == 0)
        return 0;
    int error = 0;
    return platform::MulDiv(model::GetNumber(rootText, 4, error), std::abs(geometry.StepZ), field);
}

} // namespace

JobThreads::JobThreads(CMachineBase &machine)
    : m_machine(machine),
      m_builder(machine.m_strSection),
      m_runMain(machine, m_quit),
      m_runBackground(machine, m_quit)
{
}

JobThreads::~JobThreads()
{
    Stop([] {});
}

void JobThreads::start(Worker &worker, StatusStamp activity, std::function<void()> body)
{
    if (worker.thread.joinable())
        worker.thread.join();
    worker.finished = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    worker.thread = std::jthread(
        [this, activity, body = std::move(body), finished = worker.finished](std::stop_token stop) {
            const platform::ScopedWorkerStop workerStop(stop);
            const std::stop_callback wake(stop, [this] { m_quit.set(); });
            const StatusStampScope statuses(activity);
            body();
            finished->set();
        });
}

bool JobThreads::StartJob()
{
    if (!m_builder.Root() || m_bRunning) {
        platform::AlertBox(m_machine.m_strSection,
                           model::g_language.GetString(m_bRunning ? kTextJobRunning : kTextNoJob));
        return false;
    }
    DownloadedJob job = m_builder.Take();
    // The background of a job that ended on an abort may still sit in a long node: it is told
    // to end now rather than block this start until its node is done.
    if (m_jobWorker.Busy() || m_backgroundWorker.Busy()) {
        m_quit.set();
        for (Worker *worker : {&m_jobWorker, &m_backgroundWorker})
            if (worker->thread.joinable())
                worker->thread.join();
    }
    if (!m_machine.m_bStop)
        m_quit.reset();
    for (RunContext *context : {&m_runMain, &m_runBackground}) {
        context->resetRequest = false;
        context->elseWithoutIfShown = false;
    }
    m_bRunning = true;
    m_machine.m_bAbort = false;
    m_machine.m_bJobStarted = true;
    if (m_machine.m_strJobName.isEmpty())
        m_machine.m_strJobName = QStringLiteral("UNTITLED");

    // Marked busy before either thread runs, so that the job thread's wait at its end always
    // waits for a background thread that is still to come.
    if (job.background)
        m_hBackgroundDoneEvent.reset();
    // Each state the job shows is the unit's state from when it is posted (no activity stamp).
    start(m_jobWorker, 0,
          [this, root = std::shared_ptr<ExecBlock>(std::move(job.root))] { JobThreadProc(root); });
    if (job.background)
        start(m_backgroundWorker, 0, [this, background = std::shared_ptr<ExecBlock>(std::move(job.background))] {
            BackgroundThreadProc(background);
        });
    return true;
}

void JobThreads::Reset()
{
    m_runMain.resetRequest = true;
    m_runBackground.resetRequest = true;
}

bool JobThreads::HomeAsync()
{
    if (m_homeWorker.Busy())
        return true;
    start(m_homeWorker, StampStatus(), [this] { HomeThreadProc(); });
    return true;
}

void JobThreads::HomeThreadProc()
{
    if (!m_machine.Home(0, 0, 0, 0, 0))
        return;
    // Beside a running job the unit is in the job's state again.
    if (m_bRunning)
        RepostMachineStatus(m_machine);
    else
        PostMachineStatus(m_machine, QStringLiteral("Ready"));
}

void JobThreads::WaitBackground()
{
    const std::vector<platform::Event> waits{m_hBackgroundDoneEvent, m_quit};
    platform::Event::waitAny(waits, std::chrono::milliseconds(-1));
}

void JobThreads::Interrupt()
{
    m_machine.RaiseAbort();
    m_quit.set();
}

void JobThreads::RequestStop()
{
    m_quit.set();
    for (Worker *worker : {&m_jobWorker, &m_backgroundWorker, &m_homeWorker})
        worker->thread.request_stop();
}

void JobThreads::join(Worker &worker, std::chrono::steady_clock::time_point deadline,
                      const std::function<void()> &cancelRequests)
{
    if (!worker.thread.joinable())
        return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!worker.finished->wait(std::max(left, std::chrono::milliseconds(0)))) {
        Trace(u"Kavelmark: a job thread of %s did not end in time", m_machine.m_strSection);
        cancelRequests();
    }
    worker.thread.join();
}

void JobThreads::Stop(const std::function<void()> &cancelRequests)
{
    RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + kJoinLimit;
    for (Worker *worker : {&m_jobWorker, &m_backgroundWorker, &m_homeWorker})
        join(*worker, deadline, cancelRequests);
}

bool JobThreads::waitForCycleTrigger()
{
    // A cycle that an abort or the device's removal cut short ends the job here: Ready stays
    // off, so a line controller does not pass the next part on to be marked.
    if (!m_machine.IsOk())
        return false;
    m_machine.SetReady(true);
    WaitForTrigger(m_runMain);
    m_machine.SetReady(false);
    if (!m_machine.IsOk())
        return false;
    m_machine.SetHotInput(0, m_machine.m_hotMask);
    return true;
}

int JobThreads::JobThreadProc(std::shared_ptr<ExecBlock> root)
{
    CMachineBase &m = m_machine;
    m_runMain.block = root.get();
    m_runMain.current = root.get();
    int last = -1;
    // How the job ends: closing the machine skips the background and the end steps.
    enum class End { Finished, NotReady, Closing } end = End::Finished;
    std::uint16_t state = 0;
    if (m.GetState(&state) == MACHINE_READY) {
        m_runMain.home = {0, 0, zIdleSteps(root->text, m.ConfigSnapshot().geometry), 0};
        m.SetHotInput(0, m.m_hotMask);
        for (;;) {
            if (!(state & kNoPreRunHome) &&
                !m.Home(1, m_runMain.home[0], m_runMain.home[1], m_runMain.home[2], m_runMain.home[3]))
                break;
            if (m.GetReadyOutput() != 0 && !waitForCycleTrigger()) {
                end = End::NotReady;
                break;
            }
            m.SetComplete(false);
            PostMachineStatus(m, QStringLiteral("Executing..."));
            postFaults(m);
            last = root->executor(m_runMain);
            if (m.m_bStop) {
                end = End::Closing;
                break;
            }
            // The job view shows what the cycle's marks read and counted.
            if (m.m_pOwner)
                m.m_pOwner->Invalidate();
            m.SetComplete(true);
            if (m.GetReadyOutput() == 0)
                break;
        }
    }
    if (end == End::Finished) {
        m.RaiseAbort();
        WaitBackground();
    }
    if (end != End::Closing) {
        PostMachineStatus(m, QStringLiteral("Ready"));
        m.SetHotInput(0, m.m_triggerMask);
    }
    m_runMain.block = nullptr;
    m_runMain.current = nullptr;
    m_runMain.partConfig.reset();
    m_bRunning = false;
    return last;
}

void JobThreads::BackgroundThreadProc(std::shared_ptr<ExecBlock> background)
{
    m_runBackground.block = background.get();
    m_runBackground.current = background.get();
    m_runBackground.partConfig = m_machine.ConfigSnapshot();
    background->executor(m_runBackground);
    m_runBackground.block = nullptr;
    m_runBackground.current = nullptr;
    m_runBackground.partConfig.reset();
    if (!m_machine.m_bStop)
        m_hBackgroundDoneEvent.set();
}

} // namespace machine
