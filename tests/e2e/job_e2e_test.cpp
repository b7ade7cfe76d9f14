// Jobs downloaded from a job tree and run by the machine layer against a real device host with
// simulated controllers: the trigger pulse comes from the simulator's test controls, outputs and
// state are read back there.

#include "geometry/stroke_units.h"
#include "machine/count_prompt.h"
#include "model/node_types.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"
#include "tests/e2e/sim_machines.h"
#include "tests/machine/job_runner_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace machine;

namespace {

// USB1 has a Ready and a Complete output (bits 0 and 1 of output byte 0), so it runs cycle
// after cycle, each on a trigger; USB2 has neither and runs one cycle per start. Both take
// the trigger on input bit 0.
const QByteArray kJobConfiguration = "[Machines]\nDefault=USB1,USB2\n" + e2e::kCyclingUsb1 + "[USB2]\nTrigger=0x101\n";
constexpr std::uint32_t kReady = 0x01;
constexpr std::uint32_t kComplete = 0x02;

class JobE2eTest : public e2e::SimMachinesFixture {
protected:
    JobE2eTest() : SimMachinesFixture(kJobConfiguration, {QStringLiteral("USB1"), QStringLiteral("USB2")}, {0, 1}) {}

    bool statusSeen(int index, const QString &text, qsizetype times = 1)
    {
        return waitUntil([&] { return m_window.statuses(index).count(text) >= times; });
    }

    std::uint32_t simOutputs(const std::string &unit) { return std::uint32_t(m_host.stateValue(unit, "outputs")); }

    // Pulses the unit's trigger input once and waits until `started` holds.
    template <typename Condition>
    bool trigger(int index, Condition started)
    {
        return SimMachinesFixture::trigger(index == 0 ? "USB1" : "USB2", started);
    }

    QStringList logResults() { return machine_testing::ProductionResults(m_logPath); }
};

using Records = std::initializer_list<std::pair<int, QString>>;

TEST_F(JobE2eTest, ATriggerPulseRunsOneCycleWithReadyAndCompleteAsTheyShouldBe)
{
    const std::uint32_t cycles = platform::CycleCounter();
    runJob(0, {{model::NODE_ROOT, "Root,S,,0,0.00"},
               {model::NODE_OUTPUT, "0x210,F"},
               {model::NODE_DELAY, "0.3"},
               {model::NODE_OUTPUT, "-0x210,F"}});
    ASSERT_TRUE(statusSeen(0, "Wait Trigger..."));
    EXPECT_EQ(simOutputs("USB1") & (kReady | kComplete), kReady);
    EXPECT_TRUE(m_window.counts().empty() || (m_window.counts().back() == std::pair<std::int64_t, std::int64_t>{0, 0}));

    ASSERT_TRUE(trigger(0, [&] { return m_window.statuses(0).contains("Executing..."); }));
    ASSERT_TRUE(statusSeen(0, "Delay 0.3\n"));
    // While the part is marked: Ready and Complete off, the node's output on.
    EXPECT_EQ(simOutputs("USB1") & (kReady | kComplete | 0x1000), 0x1000u);

    ASSERT_TRUE(statusSeen(0, "Wait Trigger...", 2));
    EXPECT_EQ(simOutputs("USB1") & (kReady | kComplete | 0x1000), kReady | kComplete);
    EXPECT_EQ(m_window.counts().back(), (std::pair<std::int64_t, std::int64_t>(1, 1)));
    EXPECT_EQ(platform::CycleCounter(), cycles + 1);
    EXPECT_EQ(logResults(), QStringList{"SUCCESS"});
    const QStringList statuses = m_window.statuses(0);
    const qsizetype executing = statuses.indexOf("Executing...");
    ASSERT_GE(executing, 0);
    EXPECT_EQ(statuses.mid(executing, 3), (QStringList{"Executing...", "Root", "Out 0x210\n"}));

    // The job waits for the next trigger until the machine is aborted.
    EXPECT_TRUE(machine(0).JobRunning());
    ASSERT_TRUE(machine(0).Abort());
    ASSERT_TRUE(jobEnds(0));
    EXPECT_EQ(m_window.statuses(0).last(), "Ready");
    EXPECT_EQ(logResults(), QStringList{"SUCCESS"});
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

TEST_F(JobE2eTest, TheRootModesCountTheirParts)
{
    struct Case {
        const char *root;
        std::initializer_list<std::optional<int>> answers;
        bool forceSingleCycle;
        bool manualReset;
        int parts;
        std::pair<std::int64_t, std::int64_t> lastCount;
    };
    const Case cases[] = {
        {"Root,A", {3}, false, false, 3, {3, 3}},
        {"Root,A", {std::nullopt}, false, false, 0, {0, 0}},
        {"Root,A", {2}, true, false, 2, {2, 2}},
        {"Root,X,2", {}, false, false, 2, {2, 2}},
        {"Root,S", {}, false, true, 1, {}}, // counts on from the case before
    };
    std::pair<std::int64_t, std::int64_t> before{};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.root << " force " << c.forceSingleCycle);
        machine_testing::AnsweringCount count(c.answers);
        platform::SetSwitches({.forceSingleCycle = c.forceSingleCycle, .manualResetCounter = c.manualReset});
        QFile::remove(m_logPath);
        const std::uint32_t cycles = platform::CycleCounter();
        m_window.received.clear();
        runJob(1, {{model::NODE_ROOT, QString::fromLatin1(c.root)}, {model::NODE_OUTPUT, "0x201,D,0.01"}});
        if (c.forceSingleCycle) {
            for (int part = 1; part <= c.parts; ++part) {
                ASSERT_TRUE(statusSeen(1, "Wait Trigger...", part));
                ASSERT_TRUE(trigger(1, [&] { return machine(1).m_nDone >= part || !machine(1).JobRunning(); }))
                    << m_window.statuses(1).join("|").toStdString();
            }
        }
        ASSERT_TRUE(jobEnds(1));
        EXPECT_EQ(logResults(), QStringList(c.parts, "SUCCESS"));
        const auto counts = m_window.counts();
        if (c.parts > 0) {
            ASSERT_FALSE(counts.empty());
            EXPECT_EQ(counts.back(), (c.manualReset ? std::pair(before.first + 1, before.second + 1) : c.lastCount));
        }
        const bool asked = QString::fromLatin1(c.root).startsWith("Root,A") && c.parts > 0;
        EXPECT_EQ(platform::CycleCounter() - cycles, std::uint32_t(c.parts + (asked ? 1 : 0)));
        before = {machine(1).m_nTotal, machine(1).m_nDone};
    }
}

// A Path Thru point whose number a field cannot hold fails its part, in the production log too,
// with a message that names the number.
TEST_F(JobE2eTest, APathPointBeyondTheNumbersFailsItsPart)
{
    runJob(1, {{model::NODE_ROOT, "Root,S,,0,0.00"}, {model::NODE_PATH_THRU, "99999,1,0,0"}});
    ASSERT_TRUE(jobEnds(1));
    EXPECT_EQ(logResults(), QStringList{"FAIL"});
    EXPECT_EQ(m_dialogs.messages(), QStringList{geometry::UnheldNumberMessage(u"99999"_qs)});
}

// The cells of a Matrix lie at its spacing times their column, which may be beyond what a
// field's number holds: each cell's mark is marked where the cell lies.
TEST_F(JobE2eTest, MatrixCellsBeyondWhatAFieldHoldsAreMarkedWhereTheyLie)
{
    const testing_support::ScopedWorkingDirectory runFolder{QStringLiteral(KAVEL_RUN_DIR)};
    const std::size_t before = plottedStrokes("USB2").size();
    runJob(1, {{model::NODE_ROOT, "Root,S,,0,0.00"},
               {model::NODE_MATRIX, "3,1,20000,0,0"},
               {model::NODE_MARK_TEXT, "Simplex,I,0.25,1,0,0,0,0,0,0,Left,F,,0"},
               {model::NODE_END, {}}});
    ASSERT_TRUE(jobEnds(1));
    EXPECT_EQ(logResults(), QStringList{"SUCCESS"}) << m_dialogs.messages().join(u'\n').toStdString();
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
    // One stroke per cell, 20 000 units apart on a field of 2 000 steps over 4 units; the
    // third cell lies 40 000 units out.
    const std::vector<e2e::Stroke> all = plottedStrokes("USB2");
    ASSERT_EQ(all.size(), before + 3);
    for (std::size_t cell = 1; cell < 3; ++cell)
        EXPECT_EQ(all[before + cell].front().first - all[before + cell - 1].front().first, 10'000'000) << cell;
}

TEST_F(JobE2eTest, ContinuousModeRunsUntilAborted)
{
    runJob(1, {{model::NODE_ROOT, "Root,C,10"}, {model::NODE_OUTPUT, "0x201,D,0.02"}});
    ASSERT_TRUE(waitUntil([&] { return machine(1).m_nDone >= 3; }));
    ASSERT_TRUE(machine(1).Abort());
    ASSERT_TRUE(jobEnds(1));
    const auto counts = m_window.counts();
    ASSERT_GE(counts.size(), 4u);
    for (const auto &[total, done] : counts) {
        if (done > 0) {
            EXPECT_EQ(total, 10 + done);
        }
    }
    EXPECT_EQ(logResults().size(), machine(1).m_nDone);
}

TEST_F(JobE2eTest, FlowNodesBranchRepeatJumpAndRunABackgroundBeside)
{
    ASSERT_EQ(m_host.control("inputs USB2 0x4"), "ok");
    // Records the outputs the simulated controller holds while the job runs.
    std::set<std::uint32_t> seen;
    runJob(1, {{model::NODE_ROOT, "Root,S"},
               {model::NODE_IF, "I,0x104"},
               {model::NODE_OUTPUT, "0x201,F"},
               {model::NODE_END, {}},
               {model::NODE_IF, "I,0x108,E"},
               {model::NODE_OUTPUT, "0x202,F"},
               {model::NODE_END, {}},
               {model::NODE_MATRIX, "3,2,1.0,1.0,4"},
               {model::NODE_SAY, "cell"},
               {model::NODE_END, {}},
               {model::NODE_GOTO, "Skip"},
               {model::NODE_OUTPUT, "0x208,F"},
               {model::NODE_LABEL, "Skip"},
               {model::NODE_CALL, "task"},
               {model::NODE_DELAY, "0.6"},
               {model::NODE_END, {}},
               {model::NODE_BACKGROUND, "Back,0"},
               {model::NODE_OUTPUT, "0x240,D,0.05"},
               {model::NODE_DELAY, "0.05"},
               {model::NODE_END, {}}});
    // The Call node is refused at the download and left out of the job.
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages()[0].startsWith("USB2|The machine cannot run nodes of type 21"));
    while (machine(1).JobRunning()) {
        seen.insert(simOutputs("USB2") & 0x4000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 0x4000})); // the background toggled its output
    EXPECT_EQ(simOutputs("USB2") & 0x0F00, 0x0100u);      // If taken, Else and the skipped node not
    std::size_t says = 0;
    for (const auto &m : m_window.received)
        says += m.id == model::WM_SAY && m.text == "cell";
    EXPECT_EQ(says, 4u);
    EXPECT_EQ(logResults(), QStringList{"SUCCESS"});
}

TEST_F(JobE2eTest, AWaitInputThatTimesOutAsksRetryOrCancel)
{
    runJob(1, {{model::NODE_ROOT, "Root,S"},
               {model::NODE_INPUT, "0x102,0.2,No part in the fixture"},
               {model::NODE_OUTPUT, "0x201,F"}});
    ASSERT_TRUE(jobEnds(1));
    EXPECT_EQ(m_dialogs.messages(), QStringList{"No part in the fixture\n Input 0x102"});
    // Cancel fails the node; the job goes on with the next one.
    EXPECT_EQ(simOutputs("USB2") & 0x100, 0x100u);
}

TEST_F(JobE2eTest, AResetContinuesTheJobAtItsResetLabel)
{
    runJob(1, {{model::NODE_ROOT, "Root,S"},
               {model::NODE_DELAY, "0.3"},
               {model::NODE_OUTPUT, "0x201,F"},
               {model::NODE_LABEL, "RESET"},
               {model::NODE_OUTPUT, "0x202,F"}});
    ASSERT_TRUE(statusSeen(1, "Delay 0.3\n"));
    ASSERT_TRUE(machine(1).Reset());
    ASSERT_TRUE(jobEnds(1));
    EXPECT_EQ(simOutputs("USB2") & 0x300, 0x200u);
    EXPECT_EQ(logResults(), QStringList{"SUCCESS"});
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(JobE2eTest, AbortCloseAndRemovalEndARunningJob)
{
    // Abort: the part is logged as failed.
    runJob(1, {{model::NODE_ROOT, "Root,S"}, {model::NODE_INPUT, "0x102,0"}, {model::NODE_OUTPUT, "0x201,F"}});
    ASSERT_TRUE(statusSeen(1, "Input 0x102,0\n"));
    ASSERT_TRUE(machine(1).Abort());
    ASSERT_TRUE(jobEnds(1));
    EXPECT_EQ(logResults(), QStringList{"FAIL"});
    EXPECT_EQ(simOutputs("USB2") & 0x100, 0u);

    // Surprise removal: the job ends, the part fails, nothing hangs.
    runJob(0, {{model::NODE_ROOT, "Root,S"}, {model::NODE_DELAY, "0.5"}, {model::NODE_OUTPUT, "0x201,F"}});
    ASSERT_TRUE(statusSeen(0, "Wait Trigger..."));
    ASSERT_TRUE(trigger(0, [&] { return m_window.statuses(0).contains("Delay 0.5\n"); }));
    ASSERT_EQ(m_host.control("unplug USB1"), "ok");
    ASSERT_TRUE(jobEnds(0));
    EXPECT_EQ(logResults(), (QStringList{"FAIL", "FAIL"}));

    // Closing mid-job: the job thread and the background thread are joined.
    runJob(1, {{model::NODE_ROOT, "Root,C"},
               {model::NODE_DELAY, "3600"},
               {model::NODE_END, {}},
               {model::NODE_BACKGROUND, "Back"},
               {model::NODE_DELAY, "3600"},
               {model::NODE_END, {}}});
    ASSERT_TRUE(statusSeen(1, "Delay 3600\n"));
    const auto closeStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(machine(1).Close());
    EXPECT_LT(std::chrono::steady_clock::now() - closeStart, m_patience);
    EXPECT_FALSE(machine(1).JobRunning());
    machine(0).Close();
}

TEST_F(JobE2eTest, AfterAnAbortReadyStaysOffAndTheJobEnds)
{
    runJob(0, {{model::NODE_ROOT, "Root,S"}, {model::NODE_INPUT, "0x102,0"}, {model::NODE_OUTPUT, "0x201,F"}});
    ASSERT_TRUE(statusSeen(0, "Wait Trigger..."));
    EXPECT_EQ(simOutputs("USB1") & kReady, kReady);
    ASSERT_TRUE(trigger(0, [&] { return m_window.statuses(0).contains("Input 0x102,0\n"); }));
    EXPECT_EQ(simOutputs("USB1") & kReady, 0u);
    ASSERT_TRUE(machine(0).Abort());
    // The cycle ends as aborted, and so does the job: a line controller waiting for Ready does
    // not pass the next part on to be left unmarked.
    ASSERT_TRUE(jobEnds(0));
    EXPECT_EQ(simOutputs("USB1") & kReady, 0u);
    EXPECT_EQ(m_window.statuses(0).count("Wait Trigger..."), 1);
    EXPECT_EQ(m_window.statuses(0).last(), "Ready");
    EXPECT_EQ(logResults(), QStringList{"FAIL"});
}

// Holds the homing thread in the alert of a failed homing move until released, then answers
// Ignore, so that the homing goes on and ends well.
class HeldHomingAlert : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override { return platform::IDOK; }
    int alertBox(const QString &, const QString &text) override
    {
        if (!text.startsWith(u"The homing move failed"))
            return platform::IDCANCEL;
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return platform::IDIGNORE;
    }
    bool held()
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

TEST_F(JobE2eTest, AHomingThatEndsAfterAJobStartedLeavesTheJobsState)
{
    HeldHomingAlert alerts;
    const platform::ServiceRegistration lent = platform::Service<platform::UserDialogs>::Lend(alerts);
    // The homing move fails (every retry of its piece), and its alert holds the homing thread.
    ASSERT_EQ(m_host.control("fault USB1 bulk 11 stall"), "ok");
    ASSERT_TRUE(machine(0).HomeAsync());
    ASSERT_TRUE(waitUntil([&] { return alerts.held(); }));

    runJob(0, {{model::NODE_ROOT, "Root,S,,0,0.00"}, {model::NODE_OUTPUT, "0x210,F"}});
    ASSERT_TRUE(statusSeen(0, "Wait Trigger..."));
    alerts.release();
    // The homing ends well after the job has begun to wait: it hands the status line back to
    // the job, stamped later than all the homing showed, and never says "Ready".
    ASSERT_TRUE(waitUntil([&] { return m_window.statuses(0).count(u"Wait Trigger..."_qs) == 2; }))
        << m_window.statuses(0).join(u'|').toStdString();
    const auto statuses = m_window.of(model::WM_MACHINE_STATUS, 0);
    const auto latest = std::max_element(statuses.begin(), statuses.end(),
                                         [](const model::ProgramMessage &a, const model::ProgramMessage &b) {
                                             return a.lParam < b.lParam;
                                         });
    EXPECT_EQ(latest->text, u"Wait Trigger...");
    EXPECT_EQ(statuses.back().text, u"Wait Trigger...");
    EXPECT_FALSE(m_window.statuses(0).contains(u"Ready"_qs)) << m_window.statuses(0).join(u'|').toStdString();
    machine(0).Close();
}

TEST_F(JobE2eTest, TwoMachinesLoggingAtOnceLoseNoLine)
{
    for (int index : {0, 1})
        machine(index).m_io[IO_READY] = 0; // one cycle per start on both
    runJob(0, {{model::NODE_ROOT, "Root,X,25"}}, "Left");
    runJob(1, {{model::NODE_ROOT, "Root,X,25"}}, "Right");
    ASSERT_TRUE(jobEnds(0));
    ASSERT_TRUE(jobEnds(1));
    EXPECT_EQ(logResults(), QStringList(50, "SUCCESS"));
}

} // namespace
