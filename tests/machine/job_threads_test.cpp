// The job thread with the Root's modes, counters and production log, the background thread
// and stopping them, on a machine that keeps an account of what the job did.

#include "machine/job_threads.h"
#include "machine/trigger_gate.h"
#include "model/node_types.h"
#include "tests/machine/job_runner_support.h"
#include "tests/machine/job_test_machine.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace machine;
using namespace std::chrono_literals;
using machine_testing::JobTestMachine;

namespace {

using Records = std::vector<std::pair<unsigned, QString>>;

// Constructed before the constructor body runs, `m_settings` saves the process settings that the
// body then changes; declared first, it is destroyed last, after the threads and the machine, and
// only then puts those settings back.
class JobThreadsTest : public ::testing::Test {
protected:
    JobThreadsTest()
    {
        // Every part goes to a fresh temporary log, starts with no switches, and counts up from
        // 100, so the counter checks below can be made exact.
        platform::SetProductionLogPath(m_logPath);
        platform::SetSwitches({});
        platform::SetCycleCounter(100);
    }

    // Downloads Root(field text) holding `children` records, and a Background block holding
    // `background` when that is not empty, and starts the job.
    void start(const QString &root, const Records &children, const Records &background = {})
    {
        // The same build on this fixture's own job threads.
        start(m_jobs, root, children, background);
    }
    // The same on the job threads of another machine.
    static void start(JobThreads &jobs, const QString &root, const Records &children, const Records &background = {})
    {
        // The download is a flat list in the order: Root, the children, End, then optionally a
        // Background node, its children and a second End.
        JobBuilder &b = jobs.Builder();
        b.AddNode(model::NODE_ROOT, root, {}, {});
        for (const auto &[kind, text] : children)
            b.AddNode(kind, text, {}, {});
        b.AddNode(model::NODE_END, {}, {}, {});
        if (!background.empty()) {
            b.AddNode(model::NODE_BACKGROUND, QStringLiteral("Back"), {}, {});
            for (const auto &[kind, text] : background)
                b.AddNode(kind, text, {}, {});
            b.AddNode(model::NODE_END, {}, {}, {});
        }
        // An ASSERT in a void helper returns only from the helper, so a refused start still lets
        // the calling test go on and fail on its later checks.
        ASSERT_TRUE(jobs.StartJob());
    }

    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        // A 30-second deadline turns a hang into a failed assertion.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Pumping events here delivers the program messages that the job threads queue, which
            // the log only sees once they are processed.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    bool finished()
    {
        return waitUntil([&] { return !m_jobs.Running(); });
    }

    // The count messages as "total/done".
    QStringList counts()
    {
        QStringList texts;
        // wParam is the total and lParam the parts done, so each part shows up as "n/0"-style
        // before and after pairs such as "1/0", "1/1".
        for (const auto &m : m_machine.log().of(model::WM_CYCLE_COUNT))
            texts << QStringLiteral("%1/%2").arg(m.wParam).arg(m.lParam);
        return texts;
    }

    QStringList marks() const
    {
        QStringList found = m_machine.calls();
        // Only kMark's "+A" is kept, one for each marked part.
        found.removeIf([](const QString &c) { return c != QLatin1String("+A"); });
        return found;
    }

    int waitingForTrigger()
    {
        // Each armed trigger wait posts this status once, so the count tells how many waits have
        // begun.
        return int(m_machine.log().statuses().count(QStringLiteral("Wait Trigger...")));
    }

    machine_testing::ScopedProcessSettings m_settings;
    testing_support::TempFolder m_folder;
    // Initialized from `m_folder`, which is declared just before it.
    QString m_logPath = m_folder.filePath(QStringLiteral("production.csv"));
    testing_support::RecordingDialogs m_dialogs;
    JobTestMachine m_machine;
    // Declared after the machine it is built from, so it is destroyed before that machine.
    JobThreads m_jobs{m_machine};
};

const std::pair<unsigned, QString> kMark{model::NODE_OUTPUT, QStringLiteral("A")};
// The background block repeats, so these two nodes keep switching B on until the block is stopped.
const Records kToggling{{model::NODE_OUTPUT, QStringLiteral("B,F")},
                                        {model::NODE_DELAY, QStringLiteral("0.01")}};
// A delay long enough that only a stop or an abort can end it.
const Records kSleeping{{model::NODE_DELAY, QStringLiteral("3600")}};

TEST_F(JobThreadsTest, ASinglePartWithoutReadyOutputRunsOnceCountsAndLogsIt)
{
    m_machine.m_strJobName = QStringLiteral("Bracket");
    start(QStringLiteral("Root,S,,0,0.00"), {kMark, {model::NODE_SAY, QStringLiteral("Hi")}});
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_machine.log().statuses(), (QStringList{"Executing...", "Root", "Out A\n", "Ready"}));
    // Without a ready output there are no ready calls: Complete goes off, the mark runs, homing
    // follows, and Complete comes back on.
    EXPECT_EQ(m_machine.calls(), (QStringList{"complete0", "+A", "home", "complete1"}));
    EXPECT_EQ(counts(), (QStringList{"1/0", "1/1"}));
    // One part raises the counter from the 100 set by the fixture.
    EXPECT_EQ(platform::CycleCounter(), 101u);
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{"SUCCESS"});
    EXPECT_TRUE(m_machine.m_bAbort); // the job's end stops the background block
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    // The window is repainted once the cycle is done.
    EXPECT_TRUE(waitUntil([&] { return m_machine.log().invalidated == 1; }));

    // A download is used up by its start.
    EXPECT_FALSE(m_jobs.StartJob());
    // The refused start shows a dialog prefixed by the machine name and leaves nothing running.
    EXPECT_FALSE(m_jobs.Running());
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_EQ(m_dialogs.messages()[0], "USB1|338");
}

TEST_F(JobThreadsTest, NothingRunsWhenTheControllerIsNotReadyOrHomingFails)
{
    struct Case {
        int controllerState;
        std::uint16_t stateWord;
        bool homes;
        QStringList calls;
    };
    // A busy controller gets no call at all; a ready one that must home first, and fails, gets
    // only the pre-cycle homing.
    for (const Case &c : {Case{MACHINE_BUSY, 0x0020, true, {}}, Case{MACHINE_READY, 0, false, {"prehome"}}}) {
        SCOPED_TRACE(c.controllerState);
        m_machine.clearCalls();
        m_machine.controllerState = c.controllerState;
        m_machine.stateWord = c.stateWord;
        m_machine.homes = c.homes;
        start(QStringLiteral("Root,S"), {kMark});
        ASSERT_TRUE(finished());
        EXPECT_EQ(m_machine.calls(), c.calls);
        EXPECT_EQ(m_machine.log().statuses().last(), "Ready");
        EXPECT_FALSE(m_machine.log().statuses().contains("Executing..."));
        // Nothing was marked, so the production log gets no line.
        EXPECT_TRUE(machine_testing::ProductionResults(m_logPath).isEmpty());
    }
}

TEST_F(JobThreadsTest, TheHomingTargetOfZIsTheRootsIdlePositionInSteps)
{
    struct Case {
        model::Fixed16 fieldZ;
        int stepZ;
        int z;
    };
    m_machine.stateWord = 0; // homed before the cycle, and by the root's last element
    // 10 << 16 is a field of 10 units over 1000 steps, 100 steps per unit, so the idle position of
    // 2.5 gives 250; negating both gives the same value, and a zero field gives 0.
    for (const Case &c : {Case{10 << 16, 1000, 250}, Case{-(10 << 16), -1000, 250}, Case{0, 1000, 0}}) {
        SCOPED_TRACE(c.fieldZ);
        m_machine.m_geometry.FieldZ = c.fieldZ;
        m_machine.m_geometry.StepZ = c.stepZ;
        // A run that never homes would otherwise let the previous case's target pass.
        m_machine.lastHomeZ = -1;
        start(QStringLiteral("Root,S,,0,2.5"), {});
        ASSERT_TRUE(finished());
        EXPECT_EQ(m_machine.lastHomeZ, c.z);
    }
}

TEST_F(JobThreadsTest, WithAReadyOutputEachCycleWaitsForTheTriggerUntilAborted)
{
    // A ready output makes each cycle wait for the trigger before it marks.
    m_machine.readyOutput = 0x001;
    m_machine.stateWord = 0; // homed before each cycle
    start(QStringLiteral("Root,S,,0,2.0"), {kMark});
    for (int cycle = 1; cycle <= 2; ++cycle) {
        ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == cycle; }));
        EXPECT_TRUE(PullTrigger(StampTrigger()));
        // Each part posts two count messages, one before and one after, so cycle n is complete at
        // 2n.
        ASSERT_TRUE(waitUntil([&] { return counts().size() == 2 * cycle; }));
    }
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 3; }));
    // The third wait is armed and still pending, so the job runs until the abort.
    EXPECT_TRUE(m_jobs.Running());
    m_machine.RaiseAbort();
    ASSERT_TRUE(finished());
    const QStringList cycle{"prehome", "ready1", "ready0", "complete0", "+A", "home", "complete1"};
    // The aborted third cycle got as far as pre-homing and Ready on and off, and no further.
    EXPECT_EQ(m_machine.calls(), (cycle + cycle + QStringList{"prehome", "ready1", "ready0"}));
    EXPECT_EQ(m_machine.log().statuses().last(), "Ready");
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), (QStringList{"SUCCESS", "SUCCESS"}));
    // One repaint for each completed cycle; the cycle aborted while waiting adds none.
    EXPECT_TRUE(waitUntil([&] { return m_machine.log().invalidated == 2; }));
}

// A trigger that reaches the gate late (a contact's bounce passed on after the part it
// started) finds the job waiting for its next part: that wait came after it and stays.
TEST_F(JobThreadsTest, ATriggerReleasesOnlyTheWaitsArmedBeforeIt)
{
    m_machine.readyOutput = 0x001;
    start(QStringLiteral("Root,S"), {kMark});
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 1; }));
    const TriggerStamp first = StampTrigger();
    EXPECT_TRUE(PullTrigger(first));
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 2; }));
    // The second wait was armed after `first` was stamped, so that stamp releases nothing and
    // returns false.
    EXPECT_FALSE(PullTrigger(first));
    EXPECT_TRUE(m_jobs.Running());
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{"SUCCESS"});

    EXPECT_TRUE(PullTrigger(StampTrigger()));
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 3; }));
    m_machine.RaiseAbort();
    ASSERT_TRUE(finished());
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), (QStringList{"SUCCESS", "SUCCESS"}));
}

// The trigger is every machine's, an abort only its own machine's: the abort of one machine
// that waits for its trigger leaves the job of another waiting, which the next trigger
// releases for one part.
TEST_F(JobThreadsTest, AnAbortReleasesTheWaitOfItsOwnMachineOnly)
{
    JobTestMachine other;
    JobThreads otherJobs{other};
    // Both machines wait for the same process-wide trigger; the abort flags are separate.
    m_machine.readyOutput = other.readyOutput = 0x001;
    start(QStringLiteral("Root,S"), {kMark});
    start(otherJobs, QStringLiteral("Root,S"), {kMark});
    const auto otherWaits = [&](qsizetype times) {
        return waitUntil([&] { return other.log().statuses().count(QStringLiteral("Wait Trigger...")) == times; });
    };
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 1; }));
    ASSERT_TRUE(otherWaits(1));

    // Only this machine's wait ends; the other job stays armed.
    m_machine.RaiseAbort();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(otherJobs.Running());
    EXPECT_TRUE(PullTrigger(StampTrigger()));
    ASSERT_TRUE(otherWaits(2));
    // The trigger released one part on the other machine, which then armed its next wait with
    // "ready1".
    EXPECT_EQ(other.calls(), (QStringList{"ready1", "ready0", "complete0", "+A", "home", "complete1", "ready1"}));
    // Both machines write the same production log, so this one SUCCESS is the other machine's
    // part, and marks() shows that this machine marked nothing.
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{"SUCCESS"});
    EXPECT_TRUE(marks().isEmpty());

    // Once no job waits, a trigger finds none: Start Marking then starts jobs instead.
    other.RaiseAbort();
    ASSERT_TRUE(waitUntil([&] { return !otherJobs.Running(); }));
    EXPECT_FALSE(PullTrigger(StampTrigger()));
}

TEST_F(JobThreadsTest, ACycleCutShortByAnAbortEndsTheJobWithReadyOff)
{
    m_machine.readyOutput = 0x001;
    // With the inputs off, the input node holds the cycle after the trigger until the abort.
    start(QStringLiteral("Root,S"), {{model::NODE_INPUT, QStringLiteral("0x101,0")}, kMark});
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 1; }));
    EXPECT_TRUE(PullTrigger(StampTrigger()));
    ASSERT_TRUE(waitUntil([&] { return m_machine.log().statuses().contains("Input 0x101,0\n"); }));
    m_machine.RaiseAbort();
    ASSERT_TRUE(finished());
    // Ready came on for the one trigger, and never again.
    EXPECT_EQ(m_machine.calls(), (QStringList{"ready1", "ready0", "complete0", "home", "complete1"}));
    EXPECT_EQ(waitingForTrigger(), 1);
    EXPECT_EQ(m_machine.log().statuses().last(), "Ready");
    // The cycle cut short is logged as FAIL.
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{"FAIL"});
}

TEST_F(JobThreadsTest, APartWhoseMarkFailedIsCountedAsFailedInEveryMode)
{
    // 100 steps per length unit: the path point is a mark the machine sends.
    m_machine.m_geometry = {6400, 6400, 0, 0, 64 * 0x10000, 64 * 0x10000, 0, 0};
    const std::pair<unsigned, QString> pathPoint{model::NODE_PATH_THRU, QStringLiteral("1,1,0,0")};
    struct Case {
        const char *root;
        std::initializer_list<std::optional<int>> answers;
        // SEND_INCOMPLETE on every send fails each part without ending the run; with abortInSend
        // the first send also aborts.
        bool abortInSend; // else every send is short and the run goes on
        QStringList counts;
        QStringList results;
    };
    const Case cases[] = {
        {"Root,S", {}, false, {"1/0", "1/1"}, {"FAIL"}},
        {"Root,A", {2}, false, {"2/0", "2/1", "2/2"}, {"FAIL", "FAIL"}},
        {"Root,X,2", {}, false, {"2/0", "2/1", "2/2"}, {"FAIL", "FAIL"}},
        // An abort during the mark ends the run: the part is counted and logged as failed.
        {"Root,S", {}, true, {"1/0", "1/1"}, {"FAIL"}},
        {"Root,A", {3}, true, {"3/0", "3/1"}, {"FAIL"}},
        {"Root,X,3", {}, true, {"3/0", "3/1"}, {"FAIL"}},
        {"Root,C,5", {}, true, {"5/0", "6/1"}, {"FAIL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.root << (c.abortInSend ? " abort" : " short"));
        // Lends itself as the count prompt for this case only, and unlends itself at the end of
        // the iteration.
        machine_testing::AnsweringCount count(c.answers);
        m_machine.sendResult = SEND_INCOMPLETE;
        m_machine.abortInSend = c.abortInSend;
        // Removing the log lets ProductionResults see only this case's lines.
        QFile::remove(m_logPath);
        // Count messages stay in the log across cases, so only those after `seen` are compared.
        const std::size_t seen = m_machine.log().of(model::WM_CYCLE_COUNT).size();
        start(QString::fromLatin1(c.root), {pathPoint});
        ASSERT_TRUE(finished());
        EXPECT_EQ(counts().mid(qsizetype(seen)), c.counts);
        EXPECT_EQ(machine_testing::ProductionResults(m_logPath), c.results);
    }
}

TEST_F(JobThreadsTest, TheRootModesMarkTheirNumberOfParts)
{
    struct Case {
        const char *root;
        std::initializer_list<std::optional<int>> answers;
        bool forceSingleCycle;
        int parts;
        QStringList counts;
        std::uint32_t cycles;
    };
    const Case cases[] = {
        {"Root,A", {3}, false, 3, {"3/0", "3/1", "3/2", "3/3"}, 4},
        {"Root,A", {std::nullopt}, false, 0, {}, 0},
        {"Root,X,2", {}, false, 2, {"2/0", "2/1", "2/2"}, 2},
        {"Root,X,1+1", {}, false, 2, {"2/0", "2/1", "2/2"}, 2},
        {"Root,X,0", {}, false, 0, {"0/0"}, 0},
        {"Root,A", {2}, true, 2, {"2/0", "2/1", "2/2"}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.root << " force " << c.forceSingleCycle);
        machine_testing::AnsweringCount count(c.answers);
        platform::SetSwitches({.forceSingleCycle = c.forceSingleCycle});
        const std::uint32_t before = platform::CycleCounter();
        m_machine.clearCalls();
        QFile::remove(m_logPath);
        const std::size_t seen = m_machine.log().of(model::WM_CYCLE_COUNT).size();
        const int waited = waitingForTrigger();
        start(QString::fromLatin1(c.root), {kMark});
        // Forcing single cycles makes each part wait for its own trigger even without a ready
        // output, so one trigger is pulled per part.
        if (c.forceSingleCycle) {
            for (int part = 1; part <= c.parts; ++part) {
                ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == waited + part; }));
                EXPECT_TRUE(PullTrigger(StampTrigger()));
            }
        }
        ASSERT_TRUE(finished());
        EXPECT_EQ(marks().size(), c.parts);
        EXPECT_EQ(counts().mid(qsizetype(seen)), c.counts);
        EXPECT_EQ(platform::CycleCounter() - before, c.cycles);
        EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList(c.parts, "SUCCESS"));
        // Only the A mode leaves m_nDone at the parts marked; the other modes end with 0.
        EXPECT_EQ(m_machine.m_nDone, 0 + (QString::fromLatin1(c.root).startsWith("Root,A") ? c.parts : 0));
    }
}

TEST_F(JobThreadsTest, ContinuousModeRunsUntilAbortAndManualResetKeepsTheCounters)
{
    start(QStringLiteral("Root,C,5"), {kMark, {model::NODE_DELAY, QStringLiteral("0.005")}});
    // Abort once at least three parts are done; the exact number is left to timing.
    ASSERT_TRUE(waitUntil([&] { return m_machine.m_nDone >= 3; }));
    m_machine.m_bAbort = true;
    ASSERT_TRUE(finished());
    const QStringList all = counts();
    ASSERT_GE(all.size(), 4);
    EXPECT_EQ(all[0], "5/0");
    // The total starts at 5 and rises by one with each part done: the i-th message after the first
    // is "5+i/i".
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i], QStringLiteral("%1/%2").arg(5 + i).arg(i));
    // The part that the abort cut short is neither counted nor logged.
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath).size(), all.size() - 1);
    EXPECT_FALSE(machine_testing::ProductionResults(m_logPath).contains("FAIL"));

    const int done = m_machine.m_nDone;
    // The manual reset switch keeps the done counter, so the next single part adds one; without it
    // the counter restarts at 1.
    platform::SetSwitches({.manualResetCounter = 1});
    start(QStringLiteral("Root,S"), {kMark});
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_machine.m_nDone, done + 1);
    platform::SetSwitches({});
    start(QStringLiteral("Root,S"), {kMark});
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_machine.m_nDone, 1);
}

TEST_F(JobThreadsTest, AnAbortedSinglePartIsLoggedAsFailed)
{
    start(QStringLiteral("Root,S"), {{model::NODE_INPUT, QStringLiteral("0x101,0")}, kMark});
    ASSERT_TRUE(waitUntil([&] { return m_machine.log().statuses().contains("Input 0x101,0\n"); }));
    // The abort comes while the input node is waiting, before the mark.
    m_machine.m_bAbort = true;
    ASSERT_TRUE(finished());
    EXPECT_TRUE(marks().isEmpty());
    // The final Home runs all the same.
    EXPECT_EQ(m_machine.calls(), (QStringList{"complete0", "home", "complete1"}));
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{"FAIL"});
}

TEST_F(JobThreadsTest, TheBackgroundRunsBesideTheJobAndEndsWithIt)
{
    // The job waits for input 1, given only once the background has toggled three times.
    start(QStringLiteral("Root,S"), {{model::NODE_INPUT, QStringLiteral("0x101,0")}}, kToggling);
    // At least three "+B" calls show that the background ran beside the job, which was still
    // waiting for its input.
    ASSERT_TRUE(waitUntil([&] { return m_machine.calls().count("+B") >= 3; }));
    m_machine.inputs = 0x01;
    ASSERT_TRUE(finished());
    // The part is complete before the background is stopped, so a toggle may still follow
    // "complete1"; once the job has ended, nothing of the background follows: whatever a
    // background still running made until its thread is joined would show here.
    const QStringList calls = m_machine.calls();
    EXPECT_TRUE(calls.contains("complete1"));
    bool cancelled = false;
    // Stopping once everything has ended does not call the cancel callback, and it adds no further
    // calls.
    m_jobs.Stop([&] { cancelled = true; });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(m_machine.calls(), calls);
    EXPECT_EQ(m_machine.log().statuses().last(), "Ready");
}

TEST_F(JobThreadsTest, StopEndsEveryThreadWhateverItWaitsFor)
{
    m_machine.readyOutput = 0x001;
    start(QStringLiteral("Root,S"), {{model::NODE_DELAY, QStringLiteral("3600")}}, kSleeping);
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 1; }));
    EXPECT_TRUE(PullTrigger(StampTrigger()));
    ASSERT_TRUE(waitUntil([&] { return m_machine.log().statuses().contains("Delay 3600\n"); }));
    // Both the job and the background are asleep in their 3600 delays; Stop must end both, without
    // calling the callback.
    m_machine.m_bStop = true;
    m_machine.m_bAbort = true;
    bool cancelled = false;
    m_jobs.Stop([&] { cancelled = true; });
    EXPECT_FALSE(m_jobs.Running());
    EXPECT_FALSE(cancelled);
}

TEST_F(JobThreadsTest, ANewStartEndsTheBackgroundThatAnAbortedJobLeftInALongNode)
{
    m_machine.readyOutput = 0x001;
    // The abort ends the job while its background is still asleep in the long delay.
    start(QStringLiteral("Root,S"), {kMark}, kSleeping);
    ASSERT_TRUE(waitUntil([&] { return waitingForTrigger() == 1; }));
    m_machine.RaiseAbort();
    ASSERT_TRUE(finished());
    m_machine.readyOutput = 0;
    // The new start has to end that old background first: the new part is marked and the new
    // toggling background runs.
    start(QStringLiteral("Root,S"), {kMark}, kToggling);
    ASSERT_TRUE(finished());
    EXPECT_EQ(marks().size(), 1);
    EXPECT_GE(m_machine.calls().count("+B"), 1);
}

TEST_F(JobThreadsTest, StartingWhileAJobRunsIsRefused)
{
    // With the inputs off, this job keeps waiting, so the next start finds it still running.
    start(QStringLiteral("Root,S"), {{model::NODE_INPUT, QStringLiteral("0x101,0")}});
    m_jobs.Builder().AddNode(model::NODE_ROOT, QStringLiteral("Root"), {}, {});
    m_jobs.Builder().AddNode(model::NODE_END, {}, {}, {});
    // The second start is refused with a dialog prefixed by the machine name; the abort afterwards
    // lets the first job end before teardown.
    EXPECT_FALSE(m_jobs.StartJob());
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_EQ(m_dialogs.messages()[0], "USB1|339");
    m_machine.m_bAbort = true;
    ASSERT_TRUE(finished());
}

TEST_F(JobThreadsTest, HomingOnItsOwnThreadShowsReadyWhenItWorked)
{
    // A failed homing posts no status; Stop ends that homing thread before the next one starts.
    m_machine.homes = false;
    m_jobs.HomeAsync();
    ASSERT_TRUE(waitUntil([&] { return m_machine.calls() == QStringList{"home"}; }));
    m_jobs.Stop([] {});
    EXPECT_TRUE(m_machine.log().statuses().isEmpty());

    m_machine.homes = true;
    m_jobs.HomeAsync();
    // A homing that works shows Ready, and the list now holds both homing calls.
    ASSERT_TRUE(waitUntil([&] { return m_machine.log().statuses() == QStringList{"Ready"}; }));
    EXPECT_EQ(m_machine.calls(), (QStringList{"home", "home"}));
}

} // namespace
