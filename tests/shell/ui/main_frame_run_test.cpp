// The main window runs a job on a real device host: loaded and homed at start, Start pressed,
// a trigger pulse from the simulator's test controls marks one part, which the status bar
// counts, the production log records and the simulator plots.

#include "model/node_types.h"
#include "platform/user_dialogs.h"
#include "tests/machine/job_runner_support.h"
#include "tests/shell/ui/main_frame_on_sim.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using namespace shell;

// USB1 with a Ready and a Complete output, so that a started job waits for the trigger on
// input bit 0 before each part.
const QByteArray kRunConfiguration = "[Machines]\nDefault=USB1\n" + e2e::kCyclingUsb1;

class MainFrameRunTest : public shell_testing::MainFrameOnSim {
protected:
    MainFrameRunTest() : MainFrameOnSim(kRunConfiguration, {QStringLiteral("USB1")}) {}
};

TEST_F(MainFrameRunTest, StartAndATriggerMarkOnePartThatIsCountedLoggedAndPlotted)
{
    const QString job = saveJob(QStringLiteral("Bracket.kvl"),
                                {{model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00")},
                                 {model::NODE_MARK_2D, QStringLiteral("Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1")}});
    // Loaded and homed at start.
    ASSERT_NO_FATAL_FAILURE(openWindow(job));
    const long long receivedBefore = m_host.stateValue("USB1", "received");

    m_frame->Command(ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane(PANE_STATUS) == u"Wait Trigger..."; })) << pane(PANE_STATUS).toStdString();

    // The job arms its trigger input before it shows that it waits: one pulse marks one part.
    ASSERT_TRUE(trigger("USB1", [&] { return pane(PANE_COUNT).trimmed().startsWith(u"1 of"); }))
        << pane(PANE_COUNT).toStdString() << " " << pane(PANE_STATUS).toStdString();
    EXPECT_EQ(pane(PANE_COUNT).trimmed(), u"1 of 1");

    // The part is in the production log under the job's name.
    ASSERT_TRUE(waitUntil([&] { return !machine_testing::ProductionResults(m_logPath).isEmpty(); }));
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{u"SUCCESS"_qs});
    QFile log(m_logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.contains(u",Bracket.kvl,SUCCESS\r\n")) << text.toStdString();

    // The simulator received the mark and plots it.
    QByteArray svg;
    ASSERT_NO_FATAL_FAILURE(plotSvg("USB1", m_folder.filePath("plot.svg"), svg));
    EXPECT_GT(m_host.stateValue("USB1", "received"), receivedBefore);
    EXPECT_TRUE(svg.contains("<circle")) << "the marked dots";
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();

    // The job still waits for its next part. Stop Marking pauses the motor, and the alert
    // "Motor paused" ends the job, answered Ignore as much as Abort.
    {
        const shell_testing::AnsweringAlerts ignore(platform::IDIGNORE);
        m_frame->Command(ID_STOP_MARKING)->trigger();
        ASSERT_TRUE(waitUntil([&] { return !ignore.Seen().isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return pane(PANE_STATUS) == u"Ready" && m_host.stateValue("USB1", "hot-second") == 0x01; }))
            << pane(PANE_STATUS).toStdString();
        EXPECT_EQ(ignore.Seen(), QStringList{u"USB1|Motor paused"_qs});
    }

    // Closing the window ends everything with every thread.
    EXPECT_TRUE(m_frame->close());
    m_frame.reset();
}

// USB1 configured with step counts it cannot use (beyond 31 bits, and negative).
const QByteArray kRefusedAxes = "[Machines]\nDefault=USB1\n[USB1]\nConfigXY=Big\n[Big]\nStepX=0x80000000\n"
                                "StepY=-2147483648\n";

class MainFrameRefusedAxesTest : public shell_testing::MainFrameOnSim {
protected:
    MainFrameRefusedAxesTest() : MainFrameOnSim(kRefusedAxes, {QStringLiteral("USB1")}) {}
};

// The program starts with a machine whose configuration holds values it cannot use: the
// machine is not loaded (it shows as disabled and is not homed), the operator is told which
// key, value and section, and the window goes on with an empty field.
TEST_F(MainFrameRefusedAxesTest, AMachineWithAxisValuesItCannotUseIsNotLoaded)
{
    m_frame = std::make_unique<CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
    m_frame->LoadFrame();
    m_frame->show();
    ASSERT_TRUE(waitUntil([&] { return !m_dialogs.messages().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return m_frame->StatusPanes()->PaneText(PANE_STATUS) == u"Disabled"; }))
        << m_frame->StatusPanes()->PaneText(PANE_STATUS).toStdString();
    EXPECT_FALSE(m_frame->Core().MachinesReady());
    const QStringList messages = m_dialogs.messages();
    ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.front().startsWith(u"USB1|The setting StepX=0x80000000 of [Big]"_qs)) << messages.front().toStdString();
    EXPECT_TRUE(messages.front().contains(u"0 to 2147483647"_qs)) << messages.front().toStdString();
    // Nothing of the refused values reached the field, and the head was not homed.
    EXPECT_EQ(m_doc.Geometry().StepX, 0);
    EXPECT_EQ(m_doc.Geometry().StepY, 0);
    EXPECT_EQ(m_host.stateValue("USB1", "x"), 0);
    m_frame->grab();
    EXPECT_TRUE(m_frame->close());
}

} // namespace
