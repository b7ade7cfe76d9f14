/*
 * Holds the main window's logic apart from its widgets. FrameCore receives program messages
 * through OnProgramMessage and OnProgramRequest, dispatches each by id to a handler, and acts on
 * the machines its CSetup owns and on the document and view it was given. While it lives it lends
 * adapters as the CurrentMachine and MachineAborter services, so shared code can reach the current
 * machine and abort without the frame. Any reload can replace machine objects, including one run
 * inside a modal alert or a nested event loop, so handlers keep indices and fetch the machine
 * again after anything that runs events.
 */
#include "shell/frame_core.h"

#include "machine/count_prompt.h"
#include "machine/machine_identity.h"
#include "machine/trace.h"
#include "model/debug_log.h"
#include "model/fields.h"
#include "model/job_download.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/push_variable.h"
#include "model/variables.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/user_dialogs.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <optional>

namespace shell {

namespace {

using model::ProgramMessage;

// How often Start Marking looks whether a job it aborted has ended.
constexpr std::chrono::milliseconds kJobEndPoll{5};

// The job download to one machine.
class MachineDownload : public model::DownloadMachine {
public:
    // Holds a reference, so the download must not outlive the machine; restartJob keeps it on its
    // own stack.
    explicit MachineDownload(machine::CMachineBase &machine) : m_machine(machine) {}
    bool AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item,
                 int reserved, const QString &name) override
    {
        // The machine answers with an int; any nonzero value counts as added.
        return m_machine.AddNode(kind, text, length, item, reserved, name) != 0;
    }
    bool IsStandalone() const override { return m_machine.IsStandalone(); }

private:
    machine::CMachineBase &m_machine;
};

// Codes 1 to 7 have fixed texts; any other is shown with its number, e.g. 9 gives "Motor Error:
// Unknown 9".
QString motorEventText(std::int64_t state)
{
    switch (state) {
    case 1: return QStringLiteral("Motor: Stalled");
    case 2: return QStringLiteral("Motor: Soft Limit");
    case 3: return QStringLiteral("Motor: Hard Limit Switch");
    case 4: return QStringLiteral("Motor: Unable to home");
    case 5: return QStringLiteral("Motor paused");
    case 6: return QStringLiteral("Motor E-Stop ");
    case 7: return QStringLiteral("Motor current overload ");
    default: return platform::Format(u"Motor Error: Unknown %d", int(state));
    }
}

} // namespace

// Each call asks the frame for the current machine again, so a change of selection or a reload
// between calls is seen. With no current machine it answers not standalone, 0 for AddNode, or no
// identity.
class FrameCore::CurrentMachineAdapter : public model::CurrentMachine {
public:
    explicit CurrentMachineAdapter(FrameCore &frame) : m_frame(frame) {}
    bool IsStandalone() override
    {
        machine::CMachineBase *machine = m_frame.Current();
        return machine && machine->IsStandalone();
    }
    int AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item, int flag,
                const QString &name) override
    {
        machine::CMachineBase *machine = m_frame.Current();
        return machine ? machine->AddNode(kind, text, length, item, flag, name) : 0;
    }
    const model::MachineIdentity *Identity() override
    {
        machine::CMachineBase *machine = m_frame.Current();
        if (!machine)
            return nullptr;
        // The identity is rebuilt on every call, so what the returned pointer shows changes with
        // the next Identity call and ends with the adapter.
        m_identity.emplace(*machine);
        return &*m_identity;
    }

private:
    FrameCore &m_frame;
    std::optional<machine::MachineIdentityOf> m_identity;
};

class FrameCore::AborterAdapter : public model::MachineAborter {
public:
    explicit AborterAdapter(FrameCore &frame) : m_frame(frame) {}
    void abortMachines() override { m_frame.OnAbortMachines(); }

private:
    FrameCore &m_frame;
};

FrameCore::FrameCore(FrameView &view, model::CKavelDoc &doc, const QString &iniPath,
                     const QString &storePath)
    : m_view(view), m_doc(doc), m_storePath(storePath), m_setup(iniPath),
      m_currentMachine(std::make_unique<CurrentMachineAdapter>(*this)),
      m_aborter(std::make_unique<AborterAdapter>(*this))
{
    m_setup.SetOwner(&m_messages);
    // Shared code reaches the adapters only while these registrations are held.
    m_currentRegistration = platform::Service<model::CurrentMachine>::Lend(*m_currentMachine);
    m_aborterRegistration = platform::Service<model::MachineAborter>::Lend(*m_aborter);
}

FrameCore::~FrameCore()
{
    // The services are withdrawn before the machines close.
    m_currentRegistration.Reset();
    m_aborterRegistration.Reset();
    CloseMachines();
}

// Gives the texts of the remote codes used in this file; any other id is logged as its number.
QString FrameCore::RemoteErrorText(int id)
{
    switch (id) {
    case 32768: return QStringLiteral("Error bits cleared");
    case 32769: return QStringLiteral("E-Stop pressed");
    case 32770: return QStringLiteral("Mark Paused");
    case 32771: return QStringLiteral("Motor Stalled");
    case 32772: return QStringLiteral("Initialize Error - Speed");
    case 32773: return QStringLiteral("Initialize Error - Field");
    case 32774: return QStringLiteral("Homing Error");
    case 32775: return QStringLiteral("Not Ready");
    case 32776: return QStringLiteral("Incorrect Machine Version");
    case 32777: return QStringLiteral("Machine not intialized");
    case 32778: return QStringLiteral("No Communication");
    default: return QString::number(id);
    }
}

void FrameCore::ReportRemoteError(int id)
{
    model::DebugLog(RemoteErrorText(id));
}

// MachineSlot turns a message's index into a slot of the current list, or nothing. The pointer
// stays valid only until a reload replaces the machines.
machine::CMachineBase *FrameCore::machineAt(std::int64_t index) const
{
    const auto &machines = m_setup.Machines();
    const std::optional<int> slot = model::MachineSlot(index, int(machines.size()));
    return slot ? machines[std::size_t(*slot)].get() : nullptr;
}

bool FrameCore::isCurrent(std::int64_t index) const
{
    const std::optional<int> slot = model::MachineSlot(index, int(m_setup.Machines().size()));
    // Compared by slot, not by object, so a machine that a reload put in the current slot stays
    // current.
    return slot && *slot == m_setup.m_nCurrent;
}

// The value goes back to the sender. Handlers with a result return it. Status, cycle count, init,
// machine text and counter reset return 0, and every other id, known or not, returns 1.
std::int64_t FrameCore::OnProgramMessage(const ProgramMessage &m)
{
    switch (m.id) {
    case model::WM_POSITION_XY: return OnPositionXY(int(m.wParam), int(m.lParam));
    // wParam carries W and lParam carries Z.
    case model::WM_POSITION_ZW: OnPositionZW(int(m.wParam), int(m.lParam)); return 1;
    case model::WM_MOTOR_EVENT: OnMotorEvent(m.wParam, m.lParam); return 1;
    case model::WM_IO_UPDATE: OnIoUpdate(m); return 1;
    case model::WM_UPDATE_VIEW: OnUpdateView(m); return 1;
    case model::WM_SET_NODE_TEXT: return OnSetNodeText(m.wParam, m.text) ? 1 : 0;
    case model::WM_TRIGGER: OnTrigger(machine::TriggerStamp(m.lParam)); return 1;
    case model::WM_MOTOR_STALLED: OnMotorStalled(m.wParam, m.lParam); return 1;
    case model::WM_RESET: OnReset(m.wParam, m.lParam); return 1;
    case model::WM_ESTOP: OnEStop(m.wParam, m.lParam); return 1;
    case model::WM_ACKNOWLEDGE: OnAcknowledge(m.lParam); return 1;
    case model::WM_MACHINE_STATUS: OnMachineStatus(m.wParam, m.text, machine::StatusStamp(m.lParam)); return 0;
    case model::WM_CYCLE_COUNT: OnCycleCount(int(m.wParam), int(m.lParam)); return 0;
    case model::WM_COUNT_DIALOG: return OnCountDialog();
    case model::WM_INIT_MACHINES: OnInitMachines(); return 0;
    case model::WM_PROMPT_VARIABLE: return OnPromptVariable(m.text) ? 1 : 0;
    case model::WM_HOMING_ERROR: OnHomingError(m.wParam, m.text); return 1;
    case model::WM_MACHINE_TEXT: OnMachineText(m.wParam); return 0;
    case model::WM_ABORT_MACHINES: OnAbortMachines(); return 1;
    case model::WM_SAY: OnSay(m.text); return 1;
    case model::WM_DEVICE_REMOVED: OnDeviceRemoved(m.wParam, machine::StatusStamp(m.lParam)); return 1;
    case model::WM_USB_FAULT: OnUsbFault(int(m.wParam), int(m.lParam)); return 1;
    case model::WM_RESET_COUNTERS: OnResetCounters(); return 0;
    default: return 1;
    }
}

// The event code becomes the alert text, logged under the "Mark Paused" report, and the machine is
// at fault while the alert is open.
void FrameCore::OnMotorEvent(std::int64_t index, std::int64_t event)
{
    machineAlert(index, motorEventText(event), 32770, true);
}

void FrameCore::OnMotorStalled(std::int64_t index, std::int64_t force)
{
    // The alarm runs its own modal alert before the stall alert. With `force` it shows even when
    // the machine has no audible output set.
    ShowAlarm(force != 0);
    machineAlert(index, QStringLiteral("Motor Stalled"), 32771, true);
}

void FrameCore::OnHomingError(std::int64_t index, const QString &text)
{
    machineAlert(index, text, 32774, true);
}

// Only the current machine's I/O reaches the diagnostic display; OnUpdateView then applies the
// same test before updating the document.
void FrameCore::OnIoUpdate(const ProgramMessage &m)
{
    if (isCurrent(m.wParam))
        m_view.ShowDiagnosticIo(m.outputs, m.inputs);
    OnUpdateView(m);
}

void FrameCore::OnUpdateView(const ProgramMessage &m)
{
    if (!isCurrent(m.wParam))
        return;
    m_doc.SetOutputs(m.outputs);
    m_doc.SetInputs(m.inputs);
    m_view.RepaintPreview();
}

void FrameCore::OnTrigger(machine::TriggerStamp seen)
{
    model::DebugLog(u"Trigger sent");
    // The trigger of a document opened with Auto Execute carries no stamp: it starts that
    // document's job, never marks a part for a job that waits.
    if (seen == 0)
        startMarking(StartBy::Document, machine::StampTrigger());
    else
        startMarking(StartBy::Trigger, seen);
}

// When AskCount gives no count, the sender gets 0.
std::int64_t FrameCore::OnCountDialog()
{
    return machine::AskCount(1).value_or(0);
}

void FrameCore::OnSay(const QString &text)
{
    model::DebugLog(u"Say %s", text);
    m_view.ShowSay(text);
}

// Every message but the variable prompt is answered at once with its handler's result. The prompt
// answers through its callback, 1 for accepted and 0 otherwise, possibly after this returns.
void FrameCore::OnProgramRequest(const ProgramMessage &m, model::ProgramReply reply)
{
    if (m.id != model::WM_PROMPT_VARIABLE) {
        reply(OnProgramMessage(m));
        return;
    }
    OnPromptVariable(m.text, [reply](bool accepted) { reply(accepted ? 1 : 0); });
}

void FrameCore::Invalidate()
{
    m_view.RepaintPreview();
}

// --- loading and homing ------------------------------------------------------------------

void FrameCore::OnInitialize()
{
    m_bMachinesReady = m_setup.LoadMachines(&m_view);
}

void FrameCore::OnInitMachines()
{
    // Homing runs only when the load worked, and its outcome is read back from m_bMachinesReady,
    // which OnHomeAll sets as it goes.
    OnInitialize();
    if (!m_bMachinesReady) {
        ReportRemoteError(32777);
        if (machine::CMachineBase *current = Current())
            OnMachineStatus(current->m_nIndex, QStringLiteral("Disabled"));
    } else {
        ReportRemoteError(32768);
        OnHomeAll();
        if (!m_bMachinesReady)
            ReportRemoteError(32774);
    }
    // The first machine's menu entry is selected whether or not loading succeeded.
    OnSelectMachine(ID_MACHINE_FIRST);
}

void FrameCore::ReloadMachines()
{
    m_setup.LoadMachines(&m_view);
}

// Decides, for one slot, how a start goes on. Go starts it, Skip leaves it out, Rejoined means it
// was reloaded alone, Reloaded means all machines were reloaded, and End stops the whole start.
// Errors are logged or alerted here.
FrameCore::StateCheck FrameCore::checkMachineState(std::size_t index, StartBy by)
{
    machine::CMachineBase &machine = *m_setup.Machines()[index];
    // A unit whose settings were refused waits for a loading that takes them.
    if (machine.m_bSectionRefused) {
        OnMachineStatus(std::int64_t(index), QStringLiteral("Disabled"));
        return StateCheck::Skip;
    }
    std::uint16_t state = 0;
    switch (machine.GetState(&state)) {
    case machine::MACHINE_NO_DEVICE:
        ReportRemoteError(32778);
        // A unit that dropped out is loaded again alone, so that the other units' jobs go on.
        // A trigger tries only once its device is back: nothing would come of it before.
        if (by == StartBy::Trigger && !machine.DeviceAttached())
            return StateCheck::Skip;
        if (!reloadMachine(index, by)) {
            ReportRemoteError(32777);
            return StateCheck::Skip;
        }
        OnMachineStatus(std::int64_t(index), QStringLiteral("Ready"));
        return StateCheck::Rejoined;
    case machine::MACHINE_NOT_INITIALISED:
        // Reloads every machine, which replaces all machine objects, so callers fetch machines
        // again by index after this.
        if (!m_setup.LoadMachines(&m_view)) {
            ReportRemoteError(32777);
            return StateCheck::End;
        }
        return StateCheck::Reloaded;
    case machine::MACHINE_BUSY:
        // A busy machine ends the start, with an alert captioned by its section.
        platform::AlertBox(machine.m_strSection, model::g_language.GetString(339));
        return StateCheck::End;
    case machine::MACHINE_WRONG_VERSION:
        ReportRemoteError(32776);
        platform::AlertBox(machine.m_strSection, model::g_language.GetString(348));
        return StateCheck::End;
    default:
        return StateCheck::Go;
    }
}

bool FrameCore::reloadMachine(std::size_t index, StartBy by)
{
    // The line's trigger must not wait on the operator dismissing why a unit could not be
    // loaded: what the loading would show goes to the unit's status and the debug log.
    std::optional<platform::HeldMessages> held;
    if (by == StartBy::Trigger)
        held.emplace();
    if (m_setup.ReloadMachine(index, &m_view))
        return true;
    QString status = QStringLiteral("Disabled");
    if (held) {
        for (const QString &text : held->Texts())
            model::DebugLog(text);
        // The last held text becomes the status unless the unit's settings were refused, where
        // "Disabled" stays. A reload for the operator held nothing, so it always shows "Disabled".
        if (!held->Texts().isEmpty() && !m_setup.Machines()[index]->m_bSectionRefused)
            status = held->Texts().last();
    }
    // The machine in the unit's place is a new one, and shows why it is not loaded.
    OnMachineStatus(std::int64_t(index), status);
    return false;
}

void FrameCore::OnHomeAll()
{
    // A reload replaces every machine object, so each one is fetched again by its index.
    for (std::size_t i = 0; i < m_setup.Machines().size(); ++i) {
        const StateCheck check = checkMachineState(i, StartBy::Operator);
        if (check == StateCheck::End)
            return;
        if (check == StateCheck::Skip) {
            m_bMachinesReady = false;
            continue;
        }
        // A full reload in checkMachineState can leave fewer machines, so the loop ends rather
        // than index past the list.
        if (i >= m_setup.Machines().size())
            return;
        machine::CMachineBase *machine = m_setup.Machines()[i].get();
        // Stamped before the homing starts, so that what the homing thread shows comes after.
        const machine::StatusStamp stamp = machine::StampStatus();
        const bool homing = machine::CSetup::HomeMachine(machine);
        m_bMachinesReady = homing;
        OnMachineStatus(machine->m_nIndex,
                        homing ? QStringLiteral("Ready") : QStringLiteral("Disabled"), stamp);
    }
}

void FrameCore::OnSelectMachine(int id)
{
    // Example: ID_MACHINE_FIRST + 2 selects slot 2. An id out of range keeps the current slot but
    // still moves the menu check to `id`.
    const int index = id - ID_MACHINE_FIRST;
    if (index >= 0 && std::size_t(index) < m_setup.Machines().size())
        m_setup.m_nCurrent = index;
    if (m_nCheckedItem != 0)
        m_view.CheckMachineMenu(m_nCheckedItem, false);
    m_view.CheckMachineMenu(id, true);
    m_nCheckedItem = id;
    if (machine::CMachineBase *current = Current()) {
        m_doc.SetMachineGeometry(current->m_geometry);
        m_view.ZoomReset();
        m_view.SetPaneText(PANE_STATUS, current->m_strStatus);
    }
}

// --- marking -------------------------------------------------------------------------------

void FrameCore::OnStartMarking()
{
    // The operator's start takes the same path as a line trigger, with a stamp taken now.
    startMarking(StartBy::Operator, machine::StampTrigger());
}

// Returns false when a check ends the start or a restart fails. Otherwise it returns true,
// including early, as soon as one machine's Trigger releases its waiting jobs.
bool FrameCore::startMarking(StartBy by, machine::TriggerStamp armedBefore)
{
    // The units without their device sit this one out; a unit loaded again alone has no job,
    // and is started before the others are released, so that it waits for the next trigger
    // with them: its wait is armed after this trigger came.
    std::set<std::size_t> absent, rejoined;
    for (std::size_t i = 0; i < m_setup.Machines().size(); ++i) {
        switch (checkMachineState(i, by)) {
        case StateCheck::End: return false;
        case StateCheck::Skip: absent.insert(i); break;
        case StateCheck::Rejoined: rejoined.insert(i); break;
        default: break;
        }
    }
    for (const std::size_t i : rejoined) {
        machine::CMachineBase *machine = m_setup.Machines()[i].get();
        // A rejoined unit restarts only when it is enabled and its head is enabled; a failed
        // restart ends the whole start.
        if (!machine->IsDisabled() && machine->IsHeadEnabled() && !restartJob(i))
            return false;
    }
    for (std::size_t i = 0; i < m_setup.Machines().size(); ++i) {
        if (absent.contains(i) || rejoined.contains(i))
            continue;
        machine::CMachineBase *machine = m_setup.Machines()[i].get();
        // A document start never tries Trigger and goes straight to the restart checks.
        if (by != StartBy::Document && machine->Trigger(armedBefore))
            return true; // the jobs waiting for their trigger were released
        if (machine->IsDisabled()) {
            OnMachineStatus(machine->m_nIndex, QStringLiteral("Disabled"));
        } else if (machine->IsHeadEnabled()) {
            // A trigger never cuts short a part being marked, nor a restart in progress: it is a
            // contact that bounced, or another unit's trigger.
            if (by == StartBy::Trigger && (machine->JobRunning() || m_restarting.contains(machine)))
                continue;
            if (!restartJob(i))
                return false;
        } else {
            OnMachineStatus(machine->m_nIndex, QStringLiteral("Not enabled"));
        }
    }
    return true;
}

// Aborts the machine's job, waits for it to end when it is still running, then downloads the
// document's job tree and starts it. m_restarting marks machines in that wait, so a start reached
// again through the nested loop returns false instead of restarting twice.
bool FrameCore::restartJob(std::size_t index)
{
    machine::CMachineBase *machine = m_setup.Machines()[index].get();
    if (m_restarting.contains(machine))
        return false; // the operator's earlier Start Marking is restarting it
    ReportRemoteError(32768);
    // A failed abort ends the restart before the machine is marked as restarting.
    if (!machine->Abort())
        return false;
    if (machine->JobRunning()) {
        m_restarting.insert(machine);
        const bool same = waitForJobEnd(index, machine);
        m_restarting.erase(machine);
        // A reload while the job ended replaced the machine; a closed one starts nothing.
        if (!same || machine->m_bStop)
            return false;
    }
    MachineDownload download(*machine);
    // When RunJob returns false no job starts, yet the restart counts as done, so the start goes
    // on with the other machines.
    if (!model::RunJob(*m_doc.GetTreeView(), download))
        return true;
    // The production log names each part's job by the document it came from.
    machine->m_strJobName = m_doc.GetTitle();
    return machine->StartJob();
}

// Returns whether the slot still holds the same machine object once the loop ends.
bool FrameCore::waitForJobEnd(std::size_t index, const machine::CMachineBase *machine)
{
    const auto same = [&] {
        const auto &machines = m_setup.Machines();
        return index < machines.size() && machines[index].get() == machine;
    };
    // The aborted job may still show an alert or ask the window something on its way out, so
    // the window goes on handling events until it has ended.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kJobEndPoll);
    // Polled every kJobEndPoll. JobRunning is called only while same() holds, so a replaced
    // machine's object is only compared, never used.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!same() || !machine->JobRunning())
            loop.quit();
    });
    poll.start();
    loop.exec();
    return same();
}

void FrameCore::OnStopMarking()
{
    for (const auto &machine : m_setup.Machines())
        machine->Pause(1);
}

void FrameCore::OnAbortMachines()
{
    for (const auto &machine : m_setup.Machines())
        machine->Abort();
}

void FrameCore::CloseMachines()
{
    m_setup.CloseMachines();
}

// --- status --------------------------------------------------------------------------------

void FrameCore::OnMachineStatus(std::int64_t index, const QString &text, machine::StatusStamp stamp)
{
    // A zero stamp means "now" and always wins. Example: with m_statusShown 7, stamp 5 is dropped
    // and stamp 7 is shown, since only a smaller stamp is dropped.
    machine::CMachineBase *machine = machineAt(index);
    if (!machine)
        return;
    // A status of an activity that a later one has replaced, or of a machine object that a
    // reload has replaced, is no longer the machine's state.
    if (stamp == 0)
        stamp = machine::StampStatus();
    else if (stamp < machine->m_statusShown)
        return;
    machine->m_statusShown = stamp;
    machine->m_strStatus = text;
    if (isCurrent(index))
        m_view.SetPaneText(PANE_STATUS, text);
}

bool FrameCore::counterMode() const
{
    const platform::ProcessSwitches switches = platform::Switches();
    return switches.manualResetCounter != 0 || switches.forceSingleCycle != 0;
}

void FrameCore::OnCycleCount(int quantity, int done)
{
    // done is padded to five places, e.g. done 3 of 100 shows "    3 of 100".
    m_view.SetPaneText(PANE_COUNT, platform::Format(u"%5d of %d", done, quantity));
    if (!m_storePath.isEmpty()) {
        // The counter is kept across runs; a store that cannot take it keeps the old count.
        QString reason;
        if (!platform::SaveCycleCounter(platform::SettingsStore(m_storePath), &reason))
            machine::Trace(u"Kavelmark: CycleCounter not saved: %s", reason);
    }
    // In counter mode the fault pane shows cycles, and OnUsbFault leaves it alone.
    if (counterMode())
        m_view.SetPaneText(PANE_FAULT, platform::Format(u"Cycles: %d", platform::CycleCounter()));
}

void FrameCore::OnUsbFault(int faults, int total)
{
    // Zero or fewer faults is normal, 1 to 3 yellow, 4 or more red.
    m_view.SetFaultColour(faults <= 0   ? FaultColour::Normal
                          : faults <= 3 ? FaultColour::Yellow
                                        : FaultColour::Red);
    if (!counterMode())
        m_view.SetPaneText(PANE_FAULT, platform::Format(u"USB fault:%d/%d", faults, total));
}

void FrameCore::OnResetCounters()
{
    // Posts one zero cycle count per machine. These are queued, so with three machines the count
    // pane and the saved counter are updated three times, later.
    for (const auto &machine : m_setup.Machines()) {
        machine->m_nDone = 0;
        m_messages.Post(model::MakeMessage(model::WM_CYCLE_COUNT, 0, 0));
    }
}

// --- head position ---------------------------------------------------------------------------

void FrameCore::OnPositionZW(int w, int z)
{
    m_doc.SetPosW(w);
    m_doc.SetPosZ(z);
    // A pane is rewritten only when its value changed; m_head holds x, y, z, w in that order.
    if (w != m_head[3])
        m_view.SetPaneText(PANE_W, QStringLiteral("W ") + m_doc.MachineToTextW(w));
    if (z != m_head[2])
        m_view.SetPaneText(PANE_Z, QStringLiteral("Z ") + m_doc.MachineToTextZ(z));
    m_head[2] = z;
    m_head[3] = w;
    m_view.MoveHeadMarker(m_head[0], m_head[1], m_head[2], m_head[3]);
}

std::int64_t FrameCore::OnPositionXY(int x, int y)
{
    // Returns 0 when there is no current machine or the position read fails.
    machine::CMachineBase *current = Current();
    if (!current)
        return 0;
    // A standalone machine takes x and y from the message. Any other is asked for its position,
    // and the message's values are not used.
    if (current->IsStandalone()) {
        m_head[0] = x;
        m_head[1] = y;
        m_view.MoveHeadMarker(m_head[0], m_head[1], m_head[2], m_head[3]);
        return 1;
    }
    // GetPosition answers in the order w, x, y, z.
    std::int32_t w = 0, px = 0, py = 0, z = 0;
    if (!current->GetPosition(&w, &px, &py, &z))
        return 0;
    m_head[0] = px;
    m_head[1] = py;
    OnPositionZW(w, z);
    return 1;
}

void FrameCore::readPosition()
{
    machine::CMachineBase *current = Current();
    if (!current || current->IsStandalone())
        return;
    std::int32_t w = 0, x = 0, y = 0, z = 0;
    if (!current->GetPosition(&w, &x, &y, &z))
        return;
    m_head[0] = x;
    m_head[1] = y;
    OnPositionZW(w, z);
}

void FrameCore::moveHead(int x, int y, int z, int w, bool stop)
{
    m_setup.MoveHead(Current(), x, y, z, w, stop);
}

void FrameCore::OnKeyboardJog(int command)
{
    // Steps one unit from the last known head. X and Y never go below 0: a step left at x 0 does
    // nothing, and Up lowers y.
    int x = m_head[0];
    int y = m_head[1];
    switch (command) {
    case ID_JOG_RIGHT: ++x; break;
    case ID_JOG_LEFT:
        if (x == 0)
            return;
        --x;
        break;
    case ID_JOG_UP:
        if (y == 0)
            return;
        --y;
        break;
    case ID_JOG_DOWN: ++y; break;
    default: return;
    }
    machine::CMachineBase *current = Current();
    if (!current)
        return;
    // The head is where the move took it, so that the next step goes on from there.
    if (m_setup.MoveHead(current, x, y, m_head[2], m_head[3], false)) {
        m_head[0] = x;
        m_head[1] = y;
    }
}

// With Ctrl and room before the limit, W steps by one and Z by five. Otherwise the head goes to
// the limit and true is returned. m_head is not changed here; readPosition brings it up to date.
bool FrameCore::OnStatusPanePressed(int pane, bool ctrl)
{
    const model::MachineGeometry &geometry = m_doc.Geometry();
    const int x = m_head[0], y = m_head[1], z = m_head[2], w = m_head[3];
    bool timer = false;
    switch (pane) {
    case PANE_RESET:
        OnResetCounters();
        return false;
    case PANE_CCW:
        if (ctrl && w < geometry.StepW) {
            moveHead(x, y, z, w + 1, false);
        } else {
            moveHead(x, y, z, geometry.StepW, false);
            timer = true;
        }
        break;
    case PANE_CW:
        if (ctrl && w != 0) {
            moveHead(x, y, z, w - 1, false);
        } else {
            moveHead(x, y, z, 0, false);
            timer = true;
        }
        break;
    case PANE_UP:
        if (ctrl && z != 0) {
            moveHead(x, y, z - 5, w, false);
        } else {
            moveHead(x, y, 0, w, false);
            timer = true;
        }
        break;
    case PANE_DN:
        if (ctrl && z < geometry.StepZ) {
            moveHead(x, y, z + 5, w, false);
        } else {
            moveHead(x, y, geometry.StepZ, w, false);
            timer = true;
        }
        break;
    default:
        return false;
    }
    machine::Trace(u" Z %d", m_head[2]);
    return timer;
}

void FrameCore::OnStatusPaneReleased(bool jogging)
{
    // `jogging` sends a move to the last known head with stop set; the position is then read back.
    if (jogging)
        moveHead(m_head[0], m_head[1], m_head[2], m_head[3], true);
    readPosition();
}

void FrameCore::OnJogTimer()
{
    readPosition();
}

// --- alerts ----------------------------------------------------------------------------------

void FrameCore::machineAlert(std::int64_t index, const QString &text, int reportId, bool setFault)
{
    machine::CMachineBase *machine = machineAt(index);
    if (!machine)
        return;
    const QString caption = machine->m_strSection;
    ++m_nAlertDepth;
    m_bAlertOpen = true;
    // Cleared before the alert, so that only an answer arriving during this alert counts.
    m_nAlertResult = 0;
    if (setFault)
        machine->SetFault(true);
    ReportRemoteError(reportId);
    const int answer = m_view.RunAlert(caption, text);
    // The alert's modal loop may have reloaded the machines: the machine is fetched again.
    machine = machineAt(index);
    if (machine && m_nAlertResult == 0) {
        if (answer == platform::IDOK)
            machine->Resume();
        else
            machine->Abort();
    }
    // Logged as "Error bits cleared" once the alert has closed.
    ReportRemoteError(32768);
    if (machine)
        machine->SetFault(false);
    --m_nAlertDepth;
    m_bAlertOpen = false;
}

void FrameCore::ShowAlarm(bool force)
{
    machine::CMachineBase *current = Current();
    if (!current || (!force && current->GetAudibleOutput() == 0))
        return;
    // The slot is kept so that the audible output is switched off on whichever machine holds it
    // after the alert.
    const int index = m_setup.m_nCurrent;
    ++m_nAlertDepth;
    m_bAlertOpen = true;
    current->SetAudible(true);
    m_view.RunAlert(current->m_strSection, QStringLiteral("ALARM: Press Enter\n to silence alarm "));
    if (machine::CMachineBase *machine = machineAt(index))
        machine->SetAudible(false);
    --m_nAlertDepth;
    m_bAlertOpen = false;
}

void FrameCore::OnEStop(std::int64_t index, std::int64_t lParam)
{
    // A second E-Stop while one is being handled is dropped.
    if (m_bEStopOpen)
        return;
    machine::CMachineBase *machine = machineAt(index);
    if (!machine)
        return;
    m_bEStopOpen = true;
    // lParam 0 pauses the machine and sets its fault before the alarm; any other value leaves both
    // as they are.
    if (lParam == 0) {
        machine->Pause(0);
        machine->SetFault(true);
    }
    // The alarm's force flag is the machine's index, as it has always been.
    ShowAlarm(machine->m_nIndex != 0);
    const QString text = QStringLiteral("E-Stop Pressed");
    model::DebugLog(text);
    machineAlert(index, text, 32769, false);
    m_bEStopOpen = false;
}

void FrameCore::OnAcknowledge(std::int64_t answer)
{
    model::DebugLog(u"Acknowledge sent");
    // Ends an open alert as OK. A nonzero answer keeps machineAlert from acting, and answer 0 lets
    // it resume the machine. With no alert open, it is only logged.
    if (m_bAlertOpen) {
        m_nAlertResult = answer;
        m_view.EndAlert(platform::IDOK);
    }
}

void FrameCore::OnReset(std::int64_t index, std::int64_t answer)
{
    model::DebugLog(u"Reset sent");
    // Ends an open alert as Cancel, so machineAlert aborts when `answer` is 0. With no alert open,
    // answer 0 pauses and aborts the machine at once.
    if (m_bAlertOpen) {
        m_nAlertResult = answer;
        m_view.EndAlert(platform::IDCANCEL);
    } else if (answer == 0) {
        if (machine::CMachineBase *machine = machineAt(index)) {
            machine->Pause(0);
            machine->Abort();
        }
    }
}

void FrameCore::OnDeviceRemoved(std::int64_t index, machine::StatusStamp stamp)
{
    model::DebugLog(u"Device remove");
    machine::CMachineBase *machine = machineAt(index);
    // A removal of a machine object that a reload has replaced since says nothing of this one.
    if (!machine || (stamp != 0 && stamp < machine->m_created))
        return;
    // Closed before the alert, so the machine stays closed while the operator reads it.
    machine->Close();
    platform::AlertBox(machine->m_strSection, model::g_language.GetString(349));
}

// --- job model -------------------------------------------------------------------------------

bool FrameCore::OnSetNodeText(std::int64_t item, const QString &text)
{
    machine::CMachineBase *current = Current();
    // The tree changes only while the current machine has a job started; otherwise the sender gets
    // 0.
    if (!current || !current->IsJobStarted())
        return false;
    if (!m_doc.GetTreeView()->SetNodeDataText(model::TreeItem(quint64(item)), text))
        return false;
    m_view.RepaintPreview();
    return true;
}

void FrameCore::OnMachineText(std::int64_t item)
{
    // An entry that is gone, or one without an item, sends nothing.
    if (const model::CItem *node = m_doc.GetTreeView()->GetItemNode(model::TreeItem(quint64(item))))
        model::SendItemText(*m_currentMachine, *node);
}

bool FrameCore::OnPromptVariable(const QString &text, model::VariablePromptAnswer answered)
{
    int error = 0;
    platform::UserMessages messages;
    const model::TreeItem item = model::GetVarField(text, 0, error, messages);
    // Messages from the field lookup are shown before the prompt opens.
    platform::ShowMessages(messages);
    model::CVar *variable = m_doc.GetTreeView()->GetVariable(item);
    // When ShowPrompt refuses, nothing is repainted and the sender gets 0.
    if (!model::CVar::ShowPrompt(variable, text, std::move(answered)))
        return false;
    m_view.RepaintPreview();
    return true;
}

} // namespace shell
