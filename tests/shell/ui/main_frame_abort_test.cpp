// Two units wait for their triggers in the main window on a real device host. An abort aimed at
// one of them, whichever way it comes (its Reset input, its E-Stop input, a motor alert answered
// Abort, a node of its job that aborts its machine), ends that unit's job only: the other goes
// on waiting with its Ready output on, is sent nothing and logs nothing, and marks one part
// when a trigger comes.

#include "model/node_types.h"
#include "platform/user_dialogs.h"
#include "tests/machine/job_runner_support.h"
#include "tests/shell/ui/main_frame_on_sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both units: the trigger on input bit 0, Reset on bit 1, E-Stop on bit 2; Ready and Complete
// on output bits 0 and 1.
const QByteArray kUnit = "Trigger=0x101\nReset=0x102\nE-Stop=0x104\nReady=0x001\nComplete=0x002\n";
const QByteArray kAbortConfiguration = "[Machines]\nDefault=USB1,USB2\n[USB1]\n" + kUnit + "[USB2]\n" + kUnit;
constexpr long long kReady = 0x01;
// The hot inputs a unit's controller watches: while its job waits for the trigger, the trigger
// with Reset and E-Stop; once the job has ended, the trigger alone.
constexpr long long kWaitingHotInputs = 0x07;
constexpr long long kEndedHotInputs = 0x01;
// Input bit 3 of a unit sends its job into a branch that waits for input bit 4 and then reads
// an empty data file, which aborts the machine.
constexpr int kAbortBranchInput = 0x08;
constexpr int kGoOnInput = 0x10;

enum class AbortWay { ResetInput, EStopInput, MotorAlertAnsweredAbort, NodeAbortsItsMachine };

class MainFrameAbortTest : public shell_testing::MainFrameOnSim, public testing::WithParamInterface<AbortWay> {
protected:
    MainFrameAbortTest() : MainFrameOnSim(kAbortConfiguration, {QStringLiteral("USB1"), QStringLiteral("USB2")}) {}

    long long unitValue(const std::string &unit, const char *field) { return m_host.stateValue(unit, field); }
    bool waiting(const std::string &unit) { return unitValue(unit, "hot-second") == kWaitingHotInputs; }
    QStringList logResults() { return machine_testing::ProductionResults(m_logPath); }

    void abortUsb1(AbortWay way)
    {
        switch (way) {
        case AbortWay::ResetInput: ASSERT_EQ(m_host.control("trigger USB1 0x2"), "ok"); break;
        case AbortWay::EStopInput: ASSERT_EQ(m_host.control("trigger USB1 0x4"), "ok"); break;
        case AbortWay::MotorAlertAnsweredAbort: ASSERT_EQ(m_host.control("motor USB1 5"), "ok"); break;
        case AbortWay::NodeAbortsItsMachine:
            ASSERT_EQ(m_host.control("inputs USB1 " + std::to_string(kAbortBranchInput | kGoOnInput)), "ok");
            break;
        }
    }

    // Every alert is answered as the operator answers it here: Abort.
    shell_testing::AnsweringAlerts m_alerts{platform::IDABORT};
};

TEST_P(MainFrameAbortTest, AnAbortEndsTheJobOfItsOwnUnitOnly)
{
    const AbortWay way = GetParam();
    const QString empty = m_folder.filePath("empty.txt");
    m_folder.write("empty.txt", {});
    const QString job = saveJob(
        QStringLiteral("Bracket.kvl"),
        {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
         {model::NODE_IF, u"I,0x108"_qs},
         {model::NODE_INPUT, u"0x110,0"_qs},
         {model::NODE_GET_VAR, u"@Code,D,*^J,"_qs + empty},
         {model::NODE_END, {}},
         {model::NODE_MARK_2D, u"Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,F,"_qs},
         {model::NODE_END, {}},
         {model::NODE_VAR_ROOT, u"Variable"_qs},
         {model::NODE_VAR, u"Code,,,"_qs},
         {model::NODE_END, {}}});
    ASSERT_NO_FATAL_FAILURE(openWindow(job));
    if (way == AbortWay::NodeAbortsItsMachine) {
        ASSERT_EQ(m_host.control("inputs USB1 " + std::to_string(kAbortBranchInput)), "ok");
    }

    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return waiting("USB1") && waiting("USB2"); })) << status(0).toStdString() << " "
                                                                               << status(1).toStdString();
    QStringList expected;
    if (way == AbortWay::NodeAbortsItsMachine) {
        // A trigger releases both: USB2 marks its part and waits again, USB1 waits in the
        // branch for its input.
        ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return logResults().size() == 1 && waiting("USB2") && status(0) == u"Input 0x110,0\n"; }))
            << status(0).toStdString() << " " << logResults().join(u' ').toStdString();
        expected << u"SUCCESS"_qs << u"FAIL"_qs;
    }
    const long long usb2Received = unitValue("USB2", "received");

    ASSERT_NO_FATAL_FAILURE(abortUsb1(way));
    ASSERT_TRUE(waitUntil([&] { return status(0) == u"Ready" && unitValue("USB1", "hot-second") == kEndedHotInputs; }))
        << status(0).toStdString();
    EXPECT_EQ(unitValue("USB1", "outputs") & kReady, 0) << "the aborted unit's Ready stays off";

    // Nothing reached USB2: it still waits with Ready on, was sent no record, logged no part.
    EXPECT_TRUE(waiting("USB2"));
    EXPECT_EQ(status(1), u"Wait Trigger...");
    EXPECT_EQ(unitValue("USB2", "outputs") & kReady, kReady);
    EXPECT_EQ(unitValue("USB2", "received"), usb2Received);
    EXPECT_EQ(logResults().size(), expected.size());

    // Its own trigger marks one part, the only one it logs beside what came before.
    ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() > expected.size(); }));
    ASSERT_TRUE(waitUntil([&] { return logResults().size() > expected.size() && waiting("USB2"); }))
        << logResults().join(u' ').toStdString();
    expected << u"SUCCESS"_qs;
    EXPECT_EQ(logResults(), expected);
    EXPECT_GT(unitValue("USB2", "received"), usb2Received);
    for (const QString &alert : m_alerts.Seen()) {
        EXPECT_TRUE(alert.startsWith(u"USB1|")) << "only the aborted unit alerts: " << alert.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOfAborting, MainFrameAbortTest,
                         testing::Values(AbortWay::ResetInput, AbortWay::EStopInput, AbortWay::MotorAlertAnsweredAbort,
                                         AbortWay::NodeAbortsItsMachine),
                         [](const testing::TestParamInfo<AbortWay> &info) {
                             switch (info.param) {
                             case AbortWay::ResetInput: return "ResetInput";
                             case AbortWay::EStopInput: return "EStopInput";
                             case AbortWay::MotorAlertAnsweredAbort: return "MotorAlertAnsweredAbort";
                             case AbortWay::NodeAbortsItsMachine: return "NodeAbortsItsMachine";
                             }
                             return "";
                         });

} // namespace
