#pragma once

#include "machine/setup.h"
#include "machine/trigger_gate.h"
#include "model/abort_machines.h"
#include "model/current_machine.h"
#include "model/program_messages.h"
#include "model/variables.h"
#include "platform/service.h"
#include "platform/ui_bridge.h"
#include "shell/frame_view.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <set>

namespace model {
class CKavelDoc;
}

namespace shell {

// Frame commands that the logic carries out.
enum FrameCommand : int {
    ID_SETUP_INITIALIZE = 2034,
    ID_SETUP_HOME = 2035,
    ID_START_MARKING = 32794,
    ID_STOP_MARKING = 32795,
    ID_INIT_MACHINES = 32836,
    ID_JOG_RIGHT = 32837,
    ID_JOG_LEFT = 32838,
    ID_JOG_UP = 32839,
    ID_JOG_DOWN = 32840,
};

// The main window's logic: it owns the machine configuration and its machines, receives the
// program messages of the workers, views and dialogs, loads, homes, starts and stops the
// machines, jogs the head, runs the machine alerts, and tells the window what to show through
// FrameView. While it exists it is the current machine and the machine aborter of the job
// model. UI thread only; workers reach it through Messages().
//
// Closing: CloseMachines() ends every machine's threads (at most 3 seconds each) before the
// window goes; the destructor closes any machine still open.
class FrameCore : public model::ProgramWindow {
public:
    // `iniPath`: the machine configuration; `storePath`: the settings store that keeps the
    // cycle counter. `view` and `doc` must outlive the frame.
    FrameCore(FrameView &view, model::CKavelDoc &doc, const QString &iniPath,
              const QString &storePath);
    ~FrameCore() override;
    FrameCore(const FrameCore &) = delete;
    FrameCore &operator=(const FrameCore &) = delete;

    machine::CSetup &Setup() { return m_setup; }
    model::ProgramMessages &Messages() { return m_messages; }
    // The current machine, or null when the current index is outside the array.
    machine::CMachineBase *Current() const { return m_setup.Current(); }

    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override;
    // WM_PROMPT_VARIABLE opens the operator's prompt and answers 1 on its OK, 0 on its Cancel;
    // a prompt that cannot be shown drops the reply. Everything else as OnProgramMessage.
    void OnProgramRequest(const model::ProgramMessage &message, model::ProgramReply reply) override;
    // A machine's cycle has ended: the preview shows what its marks read.
    void Invalidate() override;

    // Machine loading (Initialize) and the start-up sequence (Alt+R): load, home, select the
    // first machine.
    void OnInitialize();
    void OnInitMachines();
    void OnHomeAll();
    // Loads the machines again after a setup editor changed the configuration; the result is
    // not used (the operator sees each machine's state).
    void ReloadMachines();
    // Start Marking by the operator (menu, Alt+X): releases the jobs that wait for their
    // trigger, or else starts the document's job on every enabled machine, restarting a job
    // that runs (it is aborted, and started again once it has ended).
    void OnStartMarking();
    void OnStopMarking();
    // Makes the machine of Window-menu command `id` current.
    void OnSelectMachine(int id);
    // Alt+arrows: one step of the current machine's head.
    void OnKeyboardJog(int command);
    // A press on a status pane, with the Ctrl key's state; true when a jog timer is to run.
    bool OnStatusPanePressed(int pane, bool ctrl);
    // The press ended; `jogging`: a jog timer ran and its motion is stopped.
    void OnStatusPaneReleased(bool jogging);
    // A tick of the jog timer: refreshes the head position.
    void OnJogTimer();
    // Closes every machine; the frame then has no machine threads.
    void CloseMachines();

    bool MachinesReady() const { return m_bMachinesReady; }
    bool AlertOpen() const { return m_bAlertOpen; }
    const std::array<int, 4> &Head() const { return m_head; }

    // The message of a string resource id that the frame reports, as the debug log gets it.
    static QString RemoteErrorText(int id);

private:
    // The machine state check's outcome: go on; end the operation; every machine was loaded
    // again; this machine alone was loaded again after it had dropped out; the machine has no
    // device, or its settings were refused, and sits the operation out.
    enum class StateCheck { Go, End, Reloaded, Rejoined, Skip };
    // Who starts marking: the operator; a machine's trigger input, which never cuts short a
    // job that runs; a document opened with Auto Execute, which starts its own job on every
    // machine as the operator's restart does, never releasing a job that waits.
    enum class StartBy { Operator, Trigger, Document };
    class CurrentMachineAdapter;
    class AborterAdapter;

    machine::CMachineBase *machineAt(std::int64_t index) const;
    bool isCurrent(std::int64_t index) const;
    void ReportRemoteError(int id);
    StateCheck checkMachineState(std::size_t index, StartBy by);
    // Loads machine `index` again alone for `by`; false, with the unit's status saying why,
    // when it could not be loaded.
    bool reloadMachine(std::size_t index, StartBy by);
    // Shows `text` as machine `index`'s status unless the state it shows is later than `stamp`
    // (0: the state of now).
    void OnMachineStatus(std::int64_t index, const QString &text, machine::StatusStamp stamp = 0);
    // The bodies of the program messages the switch of OnProgramMessage hands on.
    void OnMotorEvent(std::int64_t index, std::int64_t event);
    void OnMotorStalled(std::int64_t index, std::int64_t force);
    void OnHomingError(std::int64_t index, const QString &text);
    // The current machine's outputs and inputs changed: the document, the diagnostic window
    // (OnIoUpdate only) and the preview follow.
    void OnIoUpdate(const model::ProgramMessage &m);
    void OnUpdateView(const model::ProgramMessage &m);
    // A trigger seen at `seen` (0: now).
    void OnTrigger(machine::TriggerStamp seen);
    // Start Marking as `by` asks, releasing the waits armed before `armedBefore`; false when a
    // machine ended it (its state, an abort that failed, a start it refused).
    bool startMarking(StartBy by, machine::TriggerStamp armedBefore);
    // Aborts the job of machine `index` and starts the document's job on it once the aborted one
    // has ended; false when that did not happen.
    bool restartJob(std::size_t index);
    // Handles events until the job of `machine`, machine `index`, has ended; false when a reload
    // replaced the machine meanwhile.
    bool waitForJobEnd(std::size_t index, const machine::CMachineBase *machine);
    // Asks for the count of parts; 0 when the operator cancels.
    std::int64_t OnCountDialog();
    void OnSay(const QString &text);
    void OnPositionZW(int w, int z);
    std::int64_t OnPositionXY(int x, int y);
    void OnCycleCount(int quantity, int done);
    void OnUsbFault(int faults, int total);
    void OnResetCounters();
    bool counterMode() const;
    void machineAlert(std::int64_t index, const QString &text, int reportId, bool setFault);
    void ShowAlarm(bool force);
    void OnEStop(std::int64_t index, std::int64_t lParam);
    void OnAcknowledge(std::int64_t answer);
    void OnReset(std::int64_t index, std::int64_t answer);
    void OnDeviceRemoved(std::int64_t index, machine::StatusStamp stamp);
    bool OnSetNodeText(std::int64_t item, const QString &text);
    // Sends the parameter text of the entry's item to the current machine.
    void OnMachineText(std::int64_t item);
    bool OnPromptVariable(const QString &text, model::VariablePromptAnswer answered = {});
    void OnAbortMachines();
    void moveHead(int x, int y, int z, int w, bool stop);
    void readPosition();

    FrameView &m_view;
    model::CKavelDoc &m_doc;
    QString m_storePath;
    // The bridge and the messages are made before the configuration, so that they outlive
    // every machine that could still use them.
    platform::UiBridge m_bridge;
    model::ProgramMessages m_messages{m_bridge, *this};
    machine::CSetup m_setup;

    int m_bMachinesReady = 0;
    bool m_bAlertOpen = false;
    int m_nAlertDepth = 0;
    std::int64_t m_nAlertResult = 0;
    bool m_bEStopOpen = false;
    int m_nCheckedItem = 0;
    std::array<int, 4> m_head{}; // X, Y, Z, W in machine steps
    // The machines whose job Start Marking is restarting: aborted, not yet started again.
    std::set<const machine::CMachineBase *> m_restarting;

    std::unique_ptr<CurrentMachineAdapter> m_currentMachine;
    std::unique_ptr<AborterAdapter> m_aborter;
    platform::ServiceRegistration m_currentRegistration;
    platform::ServiceRegistration m_aborterRegistration;
};

} // namespace shell
