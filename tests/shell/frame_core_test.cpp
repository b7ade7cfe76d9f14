// The main window's logic with recording machines and a recording window.

#include "shell/frame_core.h"

#include "machine/count_prompt.h"
#include "model/item.h"
#include "model/kavel_doc.h"
#include "platform/service.h"
#include "platform/process_settings.h"
#include "platform/ui_bridge.h"
#include "tests/shell/recording_view.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace shell;
using model::MakeMessage;
using shell_testing::RecordingView;

// A machine that records the operations the frame calls, with a scripted state.
class ScriptedMachine : public machine::CMachineBase {
public:
    // The section is set again here because record prefixes every log entry with it.
    ScriptedMachine(const QString &section, std::vector<std::string> &log)
        : CMachineBase(nullptr, section), m_log(log)
    {
        m_strSection = section;
    }

    // The out-argument is left untouched; only the scripted state is returned.
    int GetState(std::uint16_t *) override { return state; }
    bool Jog(const machine::JogRequest &r) override
    {
        record("Jog " + std::to_string(r.mode) + " " + std::to_string(r.x) + "," + std::to_string(r.y) + ","
               + std::to_string(r.z) + "," + std::to_string(r.w));
        return true;
    }
    bool HomeAsync() override { return record("Home"), true; }
    // Returns waitingForTrigger: a true answer means a waiting job was released, and the frame
    // then starts nothing new.
    bool Trigger(machine::TriggerStamp) override { return record("Trigger"), waitingForTrigger; }
    bool IsDisabled() override { return disabled; }
    bool IsHeadEnabled() override { return true; }
    bool Abort() override { return record("Abort"), true; }
    bool Resume() override { return record("Resume"), true; }
    bool Pause(std::uint32_t notify) override { return record("Pause " + std::to_string(notify)), true; }
    // A refused start answers false.
    bool StartJob() override { return record("StartJob"), !startRefused; }
    bool JobRunning() const override { return running; }
    // Keeps the last node's arguments for the machine text test and answers 1.
    int AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item, int flag,
                const QString &) override
    {
        record("Node " + std::to_string(kind));
        lastNode = {text, length, item, flag};
        return 1;
    }
    void SetFault(bool on) override { record(on ? "Fault on" : "Fault off"); }
    void SetAudible(bool on) override { record(on ? "Audible on" : "Audible off"); }
    int GetAudibleOutput() override { return audible; }
    // The array is ordered X, Y, Z, W while the out-arguments come as W, X, Y, Z.
    bool GetPosition(std::int32_t *w, std::int32_t *x, std::int32_t *y, std::int32_t *z) override
    {
        *w = position[3];
        *x = position[0];
        *y = position[1];
        *z = position[2];
        return true;
    }

    int state = machine::MACHINE_READY;
    bool waitingForTrigger = false;
    bool disabled = false;
    bool running = false;
    bool startRefused = false;
    int audible = 0;
    std::array<int, 4> position{}; // X, Y, Z, W
    struct Node {
        QString text;
        unsigned length = 0;
        model::TreeItem item;
        int flag = 0;
    } lastNode;

private:
    // One log shared by all machines, so the order of calls across machines can be checked.
    void record(const std::string &call) { m_log.push_back(m_strSection.toStdString() + ": " + call); }
    std::vector<std::string> &m_log;
};

class FrameCoreTest : public ::testing::Test {
protected:
    // The INI file lives in the test's temporary folder. m_frame is declared last, so view,
    // document and log already exist when it is built and it is destroyed first.
    FrameCoreTest() : m_frame(m_view, m_doc, m_folder.filePath("KAVELMARK.INI"), QString()) {}
    // Undoes the switches and cycle counter that tests set through the process settings.
    ~FrameCoreTest() override { platform::ResetProcessSettings(); }

    // Replaces the configuration's machines with scripted ones named as given.
    void useMachines(const QStringList &names)
    {
        // Replaces every configured machine; m_nIndex is set to the machine's position in the
        // list.
        auto &machines = m_frame.Setup().Machines();
        machines.clear();
        for (const QString &name : names) {
            machines.push_back(std::make_unique<ScriptedMachine>(name, m_log));
            machines.back()->m_nIndex = int(machines.size() - 1);
        }
    }
    // The cast holds only for machines put in by useMachines.
    ScriptedMachine &machineAt(std::size_t i)
    {
        return static_cast<ScriptedMachine &>(*m_frame.Setup().Machines()[i]);
    }
    // Sends one program message with w, l and text and returns the frame's answer.
    std::int64_t send(model::ProgramMessageId id, std::int64_t w = 0, std::int64_t l = 0, QString text = {})
    {
        return m_frame.OnProgramMessage(MakeMessage(id, w, l, std::move(text)));
    }

    testing_support::TempFolder m_folder;
    testing_support::RecordingDialogs m_dialogs;
    model::CKavelDoc m_doc;
    RecordingView m_view;
    std::vector<std::string> m_log;
    FrameCore m_frame;
};

TEST_F(FrameCoreTest, AStatusNeverOverwritesALaterState)
{
    // Stamps are taken in order, beforeTheMachines before homing before job; a status is shown
    // only if its stamp is not older than the one of the state shown.
    const machine::StatusStamp beforeTheMachines = machine::StampStatus();
    useMachines({"A"});
    const machine::StatusStamp homing = machine::StampStatus();
    const machine::StatusStamp job = machine::StampStatus();
    const auto status = [&](machine::StatusStamp stamp, const char *text) {
        // The stamp goes in l and the text in the message's text.
        send(model::WM_MACHINE_STATUS, 0, std::int64_t(stamp), QString::fromLatin1(text));
        return m_view.panes[PANE_STATUS];
    };
    EXPECT_EQ(status(homing, "Homing"), u"Homing");
    EXPECT_EQ(status(job, "Wait Trigger..."), u"Wait Trigger...");
    // The homing's result comes after the job has begun to wait: the job's state stays.
    EXPECT_EQ(status(homing, "Ready"), u"Wait Trigger...");
    EXPECT_EQ(machineAt(0).m_strStatus, u"Wait Trigger...");
    // Statuses of one activity follow each other as they come.
    EXPECT_EQ(status(job, "Executing..."), u"Executing...");
    // A status of a machine that this one replaced says nothing of it.
    EXPECT_EQ(status(beforeTheMachines, "Removed"), u"Executing...");
    // The window's own statuses are those of now.
    EXPECT_EQ(status(0, "Disabled"), u"Disabled");
    // Stamp 0 counts as now, so the job's later status is older and is dropped.
    EXPECT_EQ(status(job, "Wait Trigger..."), u"Disabled");
}

TEST_F(FrameCoreTest, MachineMessagesAddressTheMachineModuloTheCountAndPanesOfTheCurrentOne)
{
    useMachines({"A", "B"});
    // w = 3 with two machines addresses machine 3 mod 2 = 1; w = 2 addresses machine 0, the
    // current one.
    send(model::WM_MACHINE_STATUS, 3, 0, QStringLiteral("Homing"));
    EXPECT_EQ(machineAt(1).m_strStatus, u"Homing");
    EXPECT_FALSE(m_view.panes.contains(PANE_STATUS)) << "machine 1 is not the current one";
    send(model::WM_MACHINE_STATUS, 2, 0, QStringLiteral("Ready"));
    EXPECT_EQ(m_view.panes[PANE_STATUS], u"Ready");

    // Machine 1 is not the current one, so its I/O update is ignored.
    send(model::WM_IO_UPDATE, 1, 0);
    EXPECT_EQ(m_view.repaints, 0) << "I/O of another machine changes nothing";
    model::ProgramMessage io = MakeMessage(model::WM_IO_UPDATE, 0);
    io.outputs = 0x12;
    io.inputs = 0x34;
    // The message's output and input bits go to the document and the diagnostic view, with one
    // repaint.
    m_frame.OnProgramMessage(io);
    EXPECT_EQ(m_doc.Outputs(), 0x12u);
    EXPECT_EQ(m_doc.Inputs(), 0x34u);
    EXPECT_EQ(m_view.diagnosticIo, (std::pair<std::uint32_t, std::uint32_t>{0x12, 0x34}));
    EXPECT_EQ(m_view.repaints, 1);
}

TEST_F(FrameCoreTest, StatusPanesForCountsFaultsAndPositions)
{
    useMachines({"A"});
    send(model::WM_CYCLE_COUNT, 10, 3);
    // The pane shows l of w, padded: l = 3, w = 10 gives "    3 of 10".
    EXPECT_EQ(m_view.panes[PANE_COUNT], u"    3 of 10");

    const struct {
        int faults, total;
        FaultColour colour;
        const char16_t *text;
    } faults[] = {
        {0, 5, FaultColour::Normal, u"USB fault:0/5"},
        {3, 7, FaultColour::Yellow, u"USB fault:3/7"},
        {4, 9, FaultColour::Red, u"USB fault:4/9"},
    };
    for (const auto &f : faults) {
        send(model::WM_USB_FAULT, f.faults, f.total);
        EXPECT_EQ(m_view.colour, f.colour) << f.faults;
        EXPECT_EQ(m_view.panes[PANE_FAULT], QString::fromUtf16(f.text));
    }

    // In a counter mode the pane shows the cycle counter and faults only change the colour.
    platform::ProcessSwitches switches;
    // A non-zero manualResetCounter selects the counter mode.
    switches.manualResetCounter = 1;
    platform::SetSwitches(switches);
    platform::SetCycleCounter(42);
    // A cycle-count message refreshes the pane from the process's cycle counter, 42 here.
    send(model::WM_CYCLE_COUNT, 0, 0);
    EXPECT_EQ(m_view.panes[PANE_FAULT], u"Cycles: 42");
    send(model::WM_USB_FAULT, 1, 10);
    EXPECT_EQ(m_view.panes[PANE_FAULT], u"Cycles: 42");
    // One fault in ten still sets the colour, though the text stays the counter's.
    EXPECT_EQ(m_view.colour, FaultColour::Yellow);

    // W changed, Z unchanged: only the W pane is written.
    m_view.panes.clear();
    // w = 100 is the new W and l = 0 the Z already held.
    send(model::WM_POSITION_ZW, 100, 0);
    EXPECT_TRUE(m_view.panes.contains(PANE_W));
    EXPECT_FALSE(m_view.panes.contains(PANE_Z));
    EXPECT_EQ(m_doc.PosW(), 100);
}

TEST_F(FrameCoreTest, StartMarkingReleasesAWaitingJobOrDownloadsAndStarts)
{
    useMachines({"A", "B"});
    machineAt(0).waitingForTrigger = true;
    m_frame.OnStartMarking();
    // B is not touched: the released job ends the command.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Trigger"})) << "the trigger only, nothing new starts";

    m_log.clear();
    machineAt(0).waitingForTrigger = false;
    machineAt(0).disabled = true;
    // A, disabled, is marked as such and skipped; B's trigger releases nothing, so B is aborted,
    // sent the job and started.
    m_frame.OnStartMarking();
    EXPECT_EQ(machineAt(0).m_strStatus, u"Disabled");
    // A job with only the Root: its record and the two end records, then the start.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Trigger", "B: Trigger", "B: Abort", "B: Node 1", "B: Node 0",
                                               "B: Node 0", "B: StartJob"}));
}

TEST_F(FrameCoreTest, ATriggerStartsOnlyIdleMachinesAndARefusedStartEndsStartMarking)
{
    useMachines({"A", "B"});
    const std::vector<std::string> startsB{"B: Abort", "B: Node 1", "B: Node 0", "B: Node 0", "B: StartJob"};

    // A trigger input's edge while A marks a part: A is left alone, idle B starts.
    machineAt(0).running = true;
    // The trigger's stamp goes in l; A, running, gets only the trigger.
    send(model::WM_TRIGGER, 0, std::int64_t(machine::StampTrigger()));
    std::vector<std::string> expected{"A: Trigger", "B: Trigger"};
    expected.insert(expected.end(), startsB.begin(), startsB.end());
    EXPECT_EQ(m_log, expected);

    // A refused start (the alert says why) ends the command: B is not started.
    m_log.clear();
    machineAt(0).running = false;
    machineAt(0).startRefused = true;
    m_frame.OnStartMarking();
    // After A's refused start, B is never triggered.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Trigger", "A: Abort", "A: Node 1", "A: Node 0", "A: Node 0",
                                               "A: StartJob"}));
}

TEST_F(FrameCoreTest, StateCheckEndsHomeAtABusyOrWrongVersionMachine)
{
    const struct {
        int state;
        int text;
    } cases[] = {{machine::MACHINE_BUSY, 339}, {machine::MACHINE_WRONG_VERSION, 348}};
    for (const auto &c : cases) {
        useMachines({"A", "B"});
        m_log.clear();
        // Only the alert of this round is counted.
        m_dialogs.clear();
        machineAt(0).state = c.state;
        m_frame.OnHomeAll();
        EXPECT_TRUE(m_log.empty()) << "no machine is homed";
        ASSERT_EQ(m_dialogs.messages().size(), 1);
        // The single alert carries the caption of the machine that failed the check.
        EXPECT_TRUE(m_dialogs.messages()[0].startsWith(u"A|")) << m_dialogs.messages()[0].toStdString();
    }

    useMachines({"A", "B"});
    m_log.clear();
    m_frame.OnHomeAll();
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Home", "B: Home"}));
    // With both machines ready they are homed in order and reported ready.
    EXPECT_TRUE(m_frame.MachinesReady());
    EXPECT_EQ(machineAt(1).m_strStatus, u"Ready");
}

TEST_F(FrameCoreTest, AcknowledgeAndResetAnswerTheOpenAlert)
{
    const struct {
        model::ProgramMessageId input;
        const char *ending;
    } cases[] = {{model::WM_ACKNOWLEDGE, "A: Resume"}, {model::WM_RESET, "A: Abort"}};
    for (const auto &c : cases) {
        useMachines({"A"});
        m_log.clear();
        m_view.alerts.clear();
        // Runs while the E-Stop alert is open, so the input answers that alert.
        m_view.duringAlert = [&] { send(c.input, 0, 0); };
        send(model::WM_ESTOP, 0, 0);
        EXPECT_EQ(m_view.alerts, QStringList{QStringLiteral("A|E-Stop Pressed")});
        // The machine is paused and faulted before the alert, then resumed or aborted and
        // unfaulted once the input has answered it.
        EXPECT_EQ(m_log, (std::vector<std::string>{"A: Pause 0", "A: Fault on", c.ending, "A: Fault off"}));
        EXPECT_FALSE(m_frame.AlertOpen());
    }

    // An E-Stop while the E-Stop alert is open is ignored; a motor event nests its own alert.
    m_view.alerts.clear();
    // The second E-Stop adds no alert; the motor event with l = 3 opens its own.
    m_view.duringAlert = [&] {
        send(model::WM_ESTOP, 0, 0);
        send(model::WM_MOTOR_EVENT, 0, 3);
    };
    send(model::WM_ESTOP, 0, 0);
    EXPECT_EQ(m_view.alerts, (QStringList{QStringLiteral("A|E-Stop Pressed"),
                                          QStringLiteral("A|Motor: Hard Limit Switch")}));
}

// The string table of the reported errors, as the debug log shows each of them.
TEST(FrameCoreRemoteErrors, EveryReportedIdHasItsText)
{
    const char *const texts[] = {"Error bits cleared",       "E-Stop pressed", "Mark Paused",
                                 "Motor Stalled",            "Initialize Error - Speed",
                                 "Initialize Error - Field", "Homing Error",   "Not Ready",
                                 "Incorrect Machine Version", "Machine not intialized", "No Communication"};
    // The ids run consecutively from 32768, one text for each.
    int id = 32768;
    for (const char *text : texts) {
        EXPECT_EQ(FrameCore::RemoteErrorText(id), QString::fromLatin1(text)) << id;
        ++id;
    }
}

TEST_F(FrameCoreTest, ResetWithoutAnAlertPausesAndAborts)
{
    useMachines({"A"});
    send(model::WM_RESET, 0, 0);
    // Without an open alert a reset pauses and aborts, with no fault toggled.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Pause 0", "A: Abort"}));
}

TEST_F(FrameCoreTest, WindowMenuSelectsTheCurrentMachine)
{
    useMachines({"A", "B"});
    machineAt(1).m_strStatus = QStringLiteral("Homing");
    // ID_MACHINE_FIRST + i selects machine i; only the latest choice keeps its check mark.
    m_frame.OnSelectMachine(ID_MACHINE_FIRST);
    m_frame.OnSelectMachine(ID_MACHINE_FIRST + 1);
    EXPECT_EQ(m_frame.Setup().m_nCurrent, 1);
    EXPECT_FALSE(m_view.checks[ID_MACHINE_FIRST]);
    EXPECT_TRUE(m_view.checks[ID_MACHINE_FIRST + 1]);
    // The status pane shows the status of the newly chosen machine.
    EXPECT_EQ(m_view.panes[PANE_STATUS], u"Homing");
}

TEST_F(FrameCoreTest, KeyboardAndStatusBarJog)
{
    useMachines({"A"});
    model::MachineGeometry geometry;
    geometry.StepW = 400;
    geometry.StepZ = 1000;
    m_doc.SetMachineGeometry(geometry);

    // From position 0, left and up would go below 0, so nothing is sent.
    m_frame.OnKeyboardJog(ID_JOG_LEFT);
    m_frame.OnKeyboardJog(ID_JOG_UP);
    EXPECT_TRUE(m_log.empty()) << "no step below 0";
    m_frame.OnKeyboardJog(ID_JOG_RIGHT);
    m_frame.OnKeyboardJog(ID_JOG_DOWN);
    // Right steps X to 1, then down steps Y to 1, each as a mode-20 jog.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Jog 20 1,0,0,0", "A: Jog 20 1,1,0,0"}));

    // W at its step count: Ctrl+CCW goes no further but starts a full jog to the bound.
    machineAt(0).position = {1, 1, 0, 400};
    // The jog timer reads the scripted position, so later jogs start from W = 400, the W step
    // count.
    m_frame.OnJogTimer();
    m_log.clear();
    EXPECT_TRUE(m_frame.OnStatusPanePressed(PANE_CCW, true));
    EXPECT_FALSE(m_frame.OnStatusPanePressed(PANE_CW, true));
    m_frame.OnStatusPaneReleased(true);
    // Entries follow the calls: CCW press, CW press, then the release's mode-0 jog.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A: Jog 20 1,1,0,400", "A: Jog 20 1,1,0,399", "A: Jog 0 1,1,0,400"}));
}

TEST_F(FrameCoreTest, AMachinesEndedCycleRepaintsThePreview)
{
    // As a job thread asks it at the end of each cycle, through the UI thread's queue.
    platform::UiBridge bridge;
    model::ProgramMessages messages(bridge, m_frame);
    const int before = m_view.repaints;
    // Invalidate is called on another thread; processEvents then runs the queued call on this
    // thread, giving one repaint.
    std::thread([&] { messages.Invalidate(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view.repaints, before + 1);
}

TEST_F(FrameCoreTest, SayShowsTheText)
{
    send(model::WM_SAY, 0, 0, QStringLiteral("Load part"));
    EXPECT_EQ(m_view.say, u"Load part");
}

// Answers the count dialog as told and records the count each dialog opened with.
class AnsweringCountPrompt : public machine::CountPrompt {
public:
    // Answers the preset answer; std::nullopt plays Cancel.
    std::optional<int> AskCount(int initial) override
    {
        opened.push_back(initial);
        return answer;
    }
    std::optional<int> answer;
    std::vector<int> opened;
};

TEST_F(FrameCoreTest, CountDialogAnswersItsCountOnOkElseZero)
{
    // Without an installed CountPrompt the answer is 0.
    EXPECT_EQ(send(model::WM_COUNT_DIALOG), 0) << "no dialog to ask";
    auto prompt = std::make_shared<AnsweringCountPrompt>();
    // The prompt stays installed while the registration lives, which is this test's scope.
    const platform::ServiceRegistration registration = platform::Service<machine::CountPrompt>::Install(prompt);
    prompt->answer = 25;
    EXPECT_EQ(send(model::WM_COUNT_DIALOG), 25);
    prompt->answer = std::nullopt; // Cancel
    EXPECT_EQ(send(model::WM_COUNT_DIALOG), 0);
    // Each dialog opens with a count of 1.
    EXPECT_EQ(prompt->opened, (std::vector<int>{1, 1}));
}

TEST_F(FrameCoreTest, MachineTextSendsTheItemsTextToTheCurrentMachine)
{
    useMachines({"A", "B"});
    model::CKavelTree &tree = *m_doc.GetTreeView();
    const model::TreeItem item = tree.CreateVariable(QStringLiteral("Lot"));
    const QString text = tree.GetItemNode(item)->GetText();
    ASSERT_FALSE(text.isEmpty());
    // B becomes the current machine, so the text goes to B.
    m_frame.OnSelectMachine(ID_MACHINE_FIRST + 1);

    // w carries the item's id; the frame answers 0.
    EXPECT_EQ(send(model::WM_MACHINE_TEXT, std::int64_t(item.Id())), 0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"B: Node 33"}));
    const ScriptedMachine::Node &node = machineAt(1).lastNode;
    EXPECT_EQ(node.text, text);
    // The length sent is the text's size plus one.
    EXPECT_EQ(node.length, unsigned(text.size() + 1));
    EXPECT_EQ(node.item, item);
    EXPECT_EQ(node.flag, 1);

    // An entry that is gone sends nothing.
    tree.DeleteEntry(item);
    send(model::WM_MACHINE_TEXT, std::int64_t(item.Id()));
    // The log still holds only the earlier node.
    EXPECT_EQ(m_log.size(), 1u);
}

} // namespace
