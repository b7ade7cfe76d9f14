// The I/O and service executors on a machine that keeps an account of its outputs.

#include "machine/io_executors.h"
#include "model/node_types.h"
#include "tests/machine/job_test_machine.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <thread>

using namespace machine;
using machine_testing::JobTestMachine;

namespace {

// Each run replaces the node but keeps one machine, quit event, dialog recorder and context, so
// inputs, the abort flag, the dialog queue and the recorded calls carry over from one run to the
// next within a test.
class IoExecutors : public ::testing::Test {
protected:
    // The executor gets only the context, so `current` must point at the new node before the call;
    // assigning `m_node` frees the previous run's node first.
    int run(Executor executor, int kind, const char *text)
    {
        m_node = std::make_unique<ExecNode>(kind, executor, model::TreeItem(), QString::fromLatin1(text));
        m_ctx.current = m_node.get();
        return executor(m_ctx);
    }

    // IDCANCEL answers every dialog for which no answer is queued, which is why a single queued
    // Retry below yields two dialogs and then a failure.
    testing_support::RecordingDialogs m_dialogs{platform::IDCANCEL};
    JobTestMachine m_machine;
    // A manual-reset event stays set once set, so the closing test sets it once and all three
    // executors see it.
    platform::Event m_quit{platform::Event::Reset::Manual};
    // Declared after the machine and the event because it is built from them, and members are
    // constructed in declaration order.
    RunContext m_ctx{m_machine, m_quit};
    std::unique_ptr<ExecNode> m_node;
};

TEST_F(IoExecutors, OutputModesSwitchTheListedOutputsOnAndBackOff)
{
    struct Case {
        const char *text;
        QStringList calls;
    };
    // The expected calls show which modes switch the outputs back off: D and U put the output on
    // and then off, while F, W and Q leave it on.
    const Case cases[] = {
        {"0x201-0x202,F", {"+0x201-0x202"}},
        {"0x201,D,0.02", {"+0x201", "-0x201"}},
        {"0x201,U,0x101", {"+0x201", "-0x201"}},
        {"0x201,W,0x101", {"+0x201"}},
        {"0x201,Q,0x101", {"+0x201"}},
    };
    // With this input word the U condition holds on the first read; with 0 it waits, as the abort
    // case at the end shows.
    m_machine.inputs = 0x01;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        m_machine.clearCalls();
        EXPECT_EQ(run(ExecOutput, model::NODE_OUTPUT, c.text), EXEC_DONE);
        EXPECT_EQ(m_machine.calls(), c.calls);
    }
    // Only the first status is checked: it comes from the F case, whose output list follows "Out
    // ".
    EXPECT_EQ(m_machine.log().statuses().first(), "Out 0x201-0x202\n");

    // An abort while waiting for the condition leaves the outputs on.
    m_machine.clearCalls();
    m_machine.inputs = 0;
    // IsOk turns false, so the wait for the U condition ends with EXEC_FAILED instead of waiting
    // forever, and the output that was switched on is never switched off.
    m_machine.m_bAbort = true;
    EXPECT_EQ(run(ExecOutput, model::NODE_OUTPUT, "0x201,U,0x101"), EXEC_FAILED);
    EXPECT_EQ(m_machine.calls(), QStringList{"+0x201"});
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(IoExecutors, WaitInputEndsWhenTheConditionHoldsOrTheOperatorCancelsAfterTheTimeOut)
{
    m_machine.inputs = 0x01;
    EXPECT_EQ(run(ExecWaitInput, model::NODE_INPUT, "0x101,1,Jam"), EXEC_DONE);
    EXPECT_EQ(m_machine.log().statuses(), QStringList{"Input 0x101,1,Jam\n"});

    // The input comes while the node waits without time-out: once it has found it off.
    m_machine.inputs = 0;
    // The helper sets the input only once the executor has read the inputs again, so the node has
    // really started waiting.
    const int readsBefore = m_machine.inputReads;
    std::jthread later([this, readsBefore] {
        EXPECT_TRUE(testing_support::WaitFor([&] { return m_machine.inputReads > readsBefore; }));
        m_machine.inputs = 0x01;
    });
    EXPECT_EQ(run(ExecWaitInput, model::NODE_INPUT, "0x101,0,Jam"), EXEC_DONE);
    later.join();
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    // Retry waits again; Cancel fails the node.
    m_machine.inputs = 0;
    m_dialogs.queueAnswer(platform::IDRETRY);
    // With a 0.1 time-out, the first dialog takes the queued Retry and the second falls back to
    // Cancel: two identical messages, then EXEC_FAILED.
    EXPECT_EQ(run(ExecWaitInput, model::NODE_INPUT, "0x101,0.1,Part missing"), EXEC_FAILED);
    EXPECT_EQ(m_dialogs.messages(), (QStringList{"Part missing\n Input 0x101", "Part missing\n Input 0x101"}));

    m_dialogs.clear();
    // GetInputOutput now returns false, and the executor fails at once with a dialog prefixed by
    // the machine name.
    m_machine.readable = false;
    EXPECT_EQ(run(ExecWaitInput, model::NODE_INPUT, "0x101,0,Jam"), EXEC_FAILED);
    EXPECT_EQ(m_dialogs.messages(), QStringList{"USB1|Unable to read inputs"});

    m_dialogs.clear();
    m_machine.readable = true;
    // An abort while the inputs stay off fails the wait without any dialog.
    m_machine.m_bAbort = true;
    EXPECT_EQ(run(ExecWaitInput, model::NODE_INPUT, "0x101,0,Jam"), EXEC_FAILED);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(IoExecutors, ClosingTheMachineEndsEveryWait)
{
    m_quit.set();
    struct Case {
        Executor executor;
        int kind;
        const char *text;
    };
    for (const auto &[executor, kind, text] : {Case{ExecWaitInput, model::NODE_INPUT, "0x101,0,Jam"},
                                                Case{ExecDelay, model::NODE_DELAY, "3600"},
                                                Case{ExecOutput, model::NODE_OUTPUT, "0x201,D,3600"}}) {
        SCOPED_TRACE(text);
        const auto start = std::chrono::steady_clock::now();
        run(executor, kind, text);
        // The 60-second bound is far below the 3600 requested, so each executor must end its wait
        // because of the quit event.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

TEST_F(IoExecutors, SayAndUpdateViewReachTheMainWindow)
{
    EXPECT_EQ(run(ExecSay, model::NODE_SAY, "Hello, world"), EXEC_DONE);
    const auto said = m_machine.log().of(model::WM_SAY);
    ASSERT_EQ(said.size(), 1u);
    // The said text is cut at the comma: "Hello, world" gives "Hello".
    EXPECT_EQ(said[0].text, "Hello");

    // The update message carries the index as wParam and the inputs and outputs read from the
    // machine.
    m_machine.m_nIndex = 2;
    m_machine.inputs = 0x15;
    m_machine.outputs = 0x300;
    EXPECT_EQ(run(ExecUpdateView, model::NODE_UPDATE, ""), EXEC_DONE);
    const auto updates = m_machine.log().of(model::WM_UPDATE_VIEW);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].wParam, 2);
    EXPECT_EQ(updates[0].inputs, 0x15u);
    EXPECT_EQ(updates[0].outputs, 0x300u);

    m_machine.readable = false;
    // Update view reports an unreadable machine with the same dialog and fails.
    EXPECT_EQ(run(ExecUpdateView, model::NODE_UPDATE, ""), EXEC_FAILED);
    EXPECT_EQ(m_dialogs.messages(), QStringList{"USB1|Unable to read inputs"});
}

TEST_F(IoExecutors, DelayAnnouncesItselfAndReturnsDone)
{
    // A negative delay still returns done, and the status repeats the text as given.
    EXPECT_EQ(run(ExecDelay, model::NODE_DELAY, "-1"), EXEC_DONE);
    EXPECT_EQ(run(ExecDelay, model::NODE_DELAY, "0.01"), EXEC_DONE);
    EXPECT_EQ(m_machine.log().statuses(), (QStringList{"Delay -1\n", "Delay 0.01\n"}));
}

// A complemented, and so negative, mask selects active-low inputs, yet the edge is reported in the
// positive bit: ~0x04 gives 0x04.
TEST(InputEdge, ReportsInputsThatBecameActive)
{
    struct Case {
        std::uint32_t inputs;
        std::int32_t mask;
        std::uint32_t previous;
        std::uint32_t edge;
    };
    const Case cases[] = {
        {0x05, 0x04, 0xFFFFFFFFu, 0x04}, // nothing read before: active now
        {0x05, 0x04, 0x04, 0},           // unchanged under the mask
        {0x04, 0x04, 0x00, 0x04},        // became active
        {0x00, 0x04, 0x04, 0},           // became inactive
        {0x00, ~0x04, 0x04, 0x04},       // active low: went low
        {0x04, ~0x04, 0x00, 0},          // active low: went high
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs << " " << c.mask << " " << c.previous);
        EXPECT_EQ(InputEdge(c.inputs, c.mask, c.previous), c.edge);
    }
}

} // namespace
