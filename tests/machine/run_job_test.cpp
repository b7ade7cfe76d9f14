// The run-time job: building it from a download, the block runners with their jumps, resets
// and aborts, and the flow executors, on a machine that keeps an account of what the job did.

#include "geometry/stroke_thread_state.h"
#include "machine/block_runner.h"
#include "machine/flow_executors.h"
#include "machine/job_builder.h"
#include "machine/root_executor.h"
#include "model/node_types.h"
#include "platform/process_settings.h"
#include "tests/machine/job_test_machine.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"

#include <gtest/gtest.h>

#include <vector>

using namespace machine;
using machine_testing::JobTestMachine;

namespace {

// One downloaded node: its kind and the comma-separated text the builder reads.
struct Record {
    unsigned kind;
    QString text;
};

// Hands `records` to `builder` as a download does; the last answer.
int download(JobBuilder &builder, const std::vector<Record> &records)
{
    // Starts at 1 so an empty list counts as accepted. The first 0 stops the download at that
    // record. Every node gets tree item 7 and the name "node".
    int answer = 1;
    for (const Record &r : records) {
        answer = builder.AddNode(r.kind, r.text, model::TreeItem(7), QStringLiteral("node"));
        if (!answer)
            break;
    }
    return answer;
}

// The kinds of a block's direct children, in order, used to compare a block's shape.
std::vector<int> kinds(const ExecBlock &block)
{
    std::vector<int> found;
    for (const auto &child : block.children)
        found.push_back(child->kind);
    return found;
}

class RunJob : public ::testing::Test {
protected:
    // Downloads a Root in mode S holding `children` (end records included) and runs it once on
    // this thread as the job thread would.
    int run(const std::vector<Record> &children)
    {
        JobBuilder builder(m_machine.m_strSection);
        // Every job is wrapped in a Root record and a closing End, so tests list only the
        // children.
        std::vector<Record> records{{model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00")}};
        records.insert(records.end(), children.begin(), children.end());
        records.push_back({model::NODE_END, {}});
        EXPECT_EQ(download(builder, records), 1);
        // The fixture keeps the taken job so its blocks outlive the run and the checks after it.
        m_job = builder.Take();
        // The run starts with the root block as both the block being run and the current element.
        m_ctx.block = m_job.root.get();
        m_ctx.current = m_job.root.get();
        return m_job.root->executor(m_ctx);
    }

    // The outputs the job switched, in order ("+A" on, "-A" off), and "home".
    QStringList trail() const
    {
        QStringList calls = m_machine.calls();
        // Drops prehome calls so a trail lists only switched outputs and the final home.
        calls.removeAll(QStringLiteral("prehome"));
        return calls;
    }

    // English resources make alert texts match the literals below.
    testing_support::ScopedLanguage m_language{KAVEL_RESOURCES, QStringLiteral("English")};
    // Dialogs answer IDIGNORE unless a test queues other answers, and every message is kept for
    // checks.
    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    JobTestMachine m_machine;
    platform::Event m_quit{platform::Event::Reset::Manual};
    RunContext m_ctx{m_machine, m_quit};
    DownloadedJob m_job;
};

Record output(const char *name)
{
    // The job shows this output in the trail as "+" followed by the name.
    return {model::NODE_OUTPUT, QString::fromLatin1(name) + QStringLiteral(",F")};
}
Record node(int kind, const char *text = "")
{
    return {unsigned(kind), QString::fromLatin1(text)};
}
const Record kEnd{model::NODE_END, {}};

TEST(JobBuilder, RecordsBecomeBlocksAndElementsAndClosingTheRootAddsHome)
{
    testing_support::RecordingDialogs dialogs;
    JobBuilder builder(QStringLiteral("USB1"));
    // The If, the Matrix, the Background and the variable root each close with their own End. The
    // last End closes the Root, after which the builder has no current block.
    ASSERT_EQ(download(builder, {node(model::NODE_ROOT, "Root,S"), output("A"), node(model::NODE_IF, "X,1"),
                                 node(model::NODE_DELAY, "0"), kEnd, node(model::NODE_MATRIX, "1,1,0,0,0"),
                                 node(model::NODE_LABEL, "L"), kEnd, kEnd, node(model::NODE_BACKGROUND, "Back"),
                                 output("B"), kEnd, node(model::NODE_VAR_ROOT), node(model::NODE_VAR, "v"), kEnd,
                                 kEnd}),
              1);
    EXPECT_EQ(builder.Current(), nullptr);
    ASSERT_NE(builder.Root(), nullptr);
    ASSERT_NE(builder.Background(), nullptr);
    const ExecBlock &root = *builder.Root();
    // Closing the Root appends a Home after its children. Nested blocks keep only their own
    // children.
    EXPECT_EQ(kinds(root), (std::vector<int>{model::NODE_OUTPUT, model::NODE_IF, model::NODE_MATRIX, model::NODE_HOME}));
    EXPECT_EQ(root.children[0]->text, "A,F");
    EXPECT_EQ(root.children[0]->item, model::TreeItem(7));
    EXPECT_EQ(kinds(*root.children[1]->AsBlock()), std::vector<int>{model::NODE_DELAY});
    // Each nested block points back to the block that holds it.
    EXPECT_EQ(root.children[1]->AsBlock()->parent, &root);
    EXPECT_EQ(kinds(*root.children[2]->AsBlock()), std::vector<int>{model::NODE_LABEL});
    EXPECT_EQ(kinds(*builder.Background()), std::vector<int>{model::NODE_OUTPUT});
    EXPECT_TRUE(dialogs.messages().isEmpty());

    DownloadedJob job = builder.Take();
    EXPECT_NE(job.root, nullptr);
    EXPECT_NE(job.background, nullptr);
    // Take leaves the builder empty, ready for the next download.
    EXPECT_EQ(builder.Root(), nullptr);

    // An empty Root holds only the Home element.
    ASSERT_EQ(download(builder, {node(model::NODE_ROOT), kEnd}), 1);
    EXPECT_EQ(kinds(*builder.Root()), std::vector<int>{model::NODE_HOME});
}

TEST(JobBuilder, ARootAfterTheBackgroundDropsItAndABackgroundAfterTheRootKeepsTheRoot)
{
    JobBuilder builder(QStringLiteral("USB1"));
    download(builder, {node(model::NODE_ROOT), kEnd, node(model::NODE_BACKGROUND), kEnd});
    ExecBlock *root = builder.Root();
    EXPECT_NE(builder.Background(), nullptr);
    // A new Root replaces the previous one and drops the Background that came before it.
    download(builder, {node(model::NODE_ROOT), kEnd});
    EXPECT_NE(builder.Root(), root);
    EXPECT_EQ(builder.Background(), nullptr);
    EXPECT_EQ(builder.Take().background, nullptr);
}

TEST(JobBuilder, KindsTheMachineDoesNotRunAreLeftOutAndNodesOutsideABlockStopTheDownload)
{
    const testing_support::ScopedLanguage language(KAVEL_RESOURCES, QStringLiteral("English"));
    testing_support::RecordingDialogs dialogs;
    JobBuilder builder(QStringLiteral("USB1"));
    // Outside any block: the download stops there with the node's name.
    EXPECT_EQ(builder.AddNode(model::NODE_OUTPUT, QStringLiteral("A,F"), {}, QStringLiteral("Output A")), 0);
    ASSERT_EQ(dialogs.messages().size(), 1);
    // The alert names the refused node by its shown name in quotes.
    EXPECT_TRUE(dialogs.messages()[0].contains("'Output A'")) << dialogs.messages()[0].toStdString();
    dialogs.clear();

    // Leaves a Root open so the following nodes land inside a block.
    download(builder, {node(model::NODE_ROOT)});
    struct Case {
        unsigned kind;
        const char *shown; // the kind as the alert shows it; null: taken without a word
    };
    // Kinds with shown text are refused with an alert naming the kind. Kind 30 and the variable
    // kinds are dropped without a word. Every call still returns 1, so the download goes on.
    for (const Case &c : {Case{model::NODE_CALL, "21"}, Case{9, "9"}, Case{18, "18"}, Case{25, "25"},
                          Case{35, "35"}, Case{unsigned(-2), "-2"}, Case{30, nullptr},
                          Case{model::NODE_VAR_ROOT, nullptr}, Case{model::NODE_VAR, nullptr}}) {
        SCOPED_TRACE(c.kind);
        dialogs.clear();
        EXPECT_EQ(builder.AddNode(c.kind, QStringLiteral("x"), {}, QStringLiteral("n")), 1);
        if (c.shown) {
            ASSERT_EQ(dialogs.messages().size(), 1);
            EXPECT_TRUE(dialogs.messages()[0].startsWith("USB1|"));
            // The kind appears as a space, the number and a semicolon. unsigned(-2) shows as -2.
            EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral(" %1;").arg(QLatin1String(c.shown))))
                << dialogs.messages()[0].toStdString();
        } else {
            EXPECT_TRUE(dialogs.messages().isEmpty());
        }
    }
    download(builder, {kEnd});
    // Closing the Root shows that none of the refused kinds was added.
    EXPECT_EQ(kinds(*builder.Root()), std::vector<int>{model::NODE_HOME});
}

TEST_F(RunJob, GotoFindsItsLabelAfterItBeforeItAndInTheEnclosingBlocks)
{
    struct Case {
        const char *name;
        std::vector<Record> job;
        QStringList trail;
    };
    // Trace of "wrapping back": Goto B, +1, Goto A, +2, Goto C, +3, then Home. In "out of a Matrix
    // inside an If", the Goto leaves both blocks for L in the root, so only +4 runs. An empty
    // target just moves on.
    const Case cases[] = {
        {"forward", {output("1"), node(model::NODE_GOTO, "L"), output("2"), node(model::NODE_LABEL, "L"), output("3")},
         {"+1", "+3", "home"}},
        {"wrapping back",
         {node(model::NODE_GOTO, "B"), node(model::NODE_LABEL, "A"), output("2"), node(model::NODE_GOTO, "C"),
          node(model::NODE_LABEL, "B"), output("1"), node(model::NODE_GOTO, "A"), node(model::NODE_LABEL, "C"),
          output("3")},
         {"+1", "+2", "+3", "home"}},
        {"inside the same If",
         {node(model::NODE_IF, "X,1"), node(model::NODE_GOTO, "L"), output("1"), node(model::NODE_LABEL, "L"),
          output("2"), kEnd, output("3")},
         {"+2", "+3", "home"}},
        {"out of a Matrix inside an If",
         {node(model::NODE_IF, "X,1"), node(model::NODE_MATRIX, "2,2,0,0,0"), node(model::NODE_GOTO, "L"),
          output("1"), kEnd, output("2"), kEnd, output("3"), node(model::NODE_LABEL, "L"), output("4")},
         {"+4", "home"}},
        {"empty target", {node(model::NODE_GOTO, ""), output("1")}, {"+1", "home"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_machine.clearCalls();
        EXPECT_EQ(run(c.job), EXEC_DONE);
        EXPECT_EQ(trail(), c.trail);
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join("\n").toStdString();
}

TEST_F(RunJob, AJumpToAMissingLabelEndsTheCycleWithAnAlert)
{
    // The Goto inside the If finds no label up to the root, so the run returns EXEC_JUMP before
    // output 1 after the If.
    EXPECT_EQ(run({node(model::NODE_IF, "X,1"), node(model::NODE_GOTO, "Nowhere"), kEnd, output("1")}), EXEC_JUMP);
    EXPECT_EQ(trail(), QStringList{}); // not even the final Home: the root block was left
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_EQ(m_dialogs.messages()[0], "USB1|The label 'Nowhere' was not found in the job.");
}

TEST_F(RunJob, AResetRequestContinuesAtTheResetLabelOrEndsTheCycleWithoutOne)
{
    m_ctx.resetRequest = true;
    // The pending reset is taken after the first element. Output 2 is skipped, the run goes on
    // after RESET, and the request is cleared.
    run({output("1"), output("2"), node(model::NODE_LABEL, "RESET"), output("3")});
    EXPECT_EQ(trail(), (QStringList{"+1", "+3", "home"}));
    EXPECT_FALSE(m_ctx.resetRequest);

    m_machine.clearCalls();
    m_ctx.resetRequest = true;
    // Without a RESET label the run ends with EXEC_JUMP after output 1, skips the final Home, and
    // alerts with the label's name.
    EXPECT_EQ(run({output("1"), output("2")}), EXEC_JUMP);
    EXPECT_EQ(trail(), QStringList{"+1"});
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages()[0].contains("'RESET'"));
}

TEST_F(RunJob, IfChainsTakeAtMostOneBranch)
{
    struct Case {
        const char *name;
        std::vector<Record> job;
        QStringList trail;
        bool aborted;
    };
    // Going by the cases, a third field of F makes an If an Else If and E makes it an Else. An
    // Else whose chain already ran an Else sets the abort flag with one alert.
    const Case cases[] = {
        {"else if taken, else skipped",
         {node(model::NODE_IF, "X,0"), output("1"), kEnd, node(model::NODE_IF, "X,1,F"), output("2"), kEnd,
          node(model::NODE_IF, "X,1,E"), output("3"), kEnd},
         {"+2", "home"}, false},
        {"all false runs the else",
         {node(model::NODE_IF, "X,0"), output("1"), kEnd, node(model::NODE_IF, "X,0,F"), output("2"), kEnd,
          node(model::NODE_IF, "X,0,E"), output("3"), kEnd},
         {"+3", "home"}, false},
        {"a second If is evaluated afresh",
         {node(model::NODE_IF, "X,1"), output("1"), kEnd, node(model::NODE_IF, "X,2"), output("2"), kEnd},
         {"+1", "+2", "home"}, false},
        {"an else after an else that ran aborts",
         {node(model::NODE_IF, "X,0"), kEnd, node(model::NODE_IF, ",,E"), output("1"), kEnd,
          node(model::NODE_IF, ",,E"), output("2"), kEnd, output("3")},
         {"+1", "home"}, true},
        {"input conditions",
         {node(model::NODE_IF, "I,0x101"), output("1"), kEnd, node(model::NODE_IF, "I,0x102,F"), output("2"), kEnd},
         {"+2", "home"}, false},
    };
    // With inputs 0x02 the I,0x101 condition fails and I,0x102 holds, as the last case expects.
    m_machine.inputs = 0x02;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_machine.clearCalls();
        // Each case starts without the abort flag, which the Else-after-Else case sets.
        m_machine.m_bAbort = false;
        m_dialogs.clear();
        run(c.job);
        EXPECT_EQ(trail(), c.trail);
        EXPECT_EQ(m_machine.m_bAbort, c.aborted);
        EXPECT_EQ(m_dialogs.messages().size(), c.aborted ? 1 : 0);
    }
    // The status line names the branch and its condition.
    EXPECT_TRUE(m_machine.log().statuses().contains("Else If 0x102\n"));
}

TEST_F(RunJob, AnAskedIfWaitsForTheOperatorAndUnreadableInputsFailTheIf)
{
    // Answers are used in order: No for First? and Yes for Second?, so only output 2 runs.
    m_dialogs.queueAnswer(platform::IDNO);
    m_dialogs.queueAnswer(platform::IDYES);
    run({node(model::NODE_IF, "A,First?"), output("1"), kEnd, node(model::NODE_IF, "A,Second?"), output("2"), kEnd});
    EXPECT_EQ(trail(), (QStringList{"+2", "home"}));
    EXPECT_EQ(m_dialogs.messages(), (QStringList{"First?", "Second?"}));

    m_machine.clearCalls();
    m_dialogs.clear();
    // Unreadable inputs fail the If: its block is skipped and one alert reports it.
    m_machine.readable = false;
    run({node(model::NODE_IF, "I,0x101"), output("1"), kEnd, node(model::NODE_IF, ",,E"), output("2"), kEnd});
    // The failed If leaves the chain unseen, so the Else after it has no If.
    EXPECT_EQ(trail(), QStringList{"home"});
    EXPECT_EQ(m_dialogs.messages().first(), "USB1|Unable to read inputs");
}

TEST_F(RunJob, AfterAnAbortOnlyTheFinalHomeRuns)
{
    // The Else without an If aborts. The Matrix and output 3 are skipped, only the final Home
    // runs, and the run still returns EXEC_DONE.
    EXPECT_EQ(run({output("1"), node(model::NODE_IF, ",,E"), kEnd, node(model::NODE_MATRIX, "1,1,0,0,0"), output("2"),
                   kEnd, output("3")}),
              EXEC_DONE);
    EXPECT_EQ(trail(), (QStringList{"+1", "home"}));
    EXPECT_TRUE(m_machine.m_bAbort);
}

// recordCell receives only the run context, so the offsets it sees are gathered here.
std::vector<geometry::ItemOffset> g_cells;

int recordCell(RunContext &)
{
    // The offset current while the Matrix runs this child is the cell's offset.
    g_cells.push_back(geometry::CurrentItemOffset());
    return EXEC_DONE;
}

TEST_F(RunJob, AMatrixRunsItsChildrenOncePerCellFromTheMachineOffsets)
{
    // 1.0 in 16.16 fixed point.
    constexpr model::Fixed16 one = 0x10000;
    m_machine.m_offset = {100, 200, 300, 400};
    struct Case {
        const char *text;
        std::vector<std::pair<int, int>> cells; // in multiples of the steps
    };
    // Going by the cases, the text gives columns, rows, the column step, the row step, and a cap
    // on cells where 0 means none. Cells run row by row. 3 by 2 with a cap of 4 stops after the
    // fourth cell, and zero columns or rows run nothing.
    const Case cases[] = {
        {"3,2,1.0,2.0,0", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {"3,2,1.0,2.0,4", {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
        {"3,0,1.0,2.0,0", {}},
        {"0,3,1.0,2.0,0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ExecBlock matrix(model::NODE_MATRIX, ExecMatrix, {}, QString::fromLatin1(c.text));
        ExecBlock root(model::NODE_ROOT, nullptr, {}, {});
        matrix.parent = &root;
        matrix.children.push_back(std::make_unique<ExecNode>(model::NODE_SAY, recordCell, model::TreeItem(), QString()));
        // The 9s differ from the machine's offsets, so the checks show the Matrix starts from
        // m_machine.m_offset and leaves that offset current afterwards.
        geometry::SetItemOffset({9, 9, 9, 9});
        g_cells.clear();
        m_ctx.current = &matrix;
        EXPECT_EQ(ExecMatrix(m_ctx), EXEC_DONE);
        std::vector<geometry::ItemOffset> expected;
        for (const auto &[column, row] : c.cells)
            expected.push_back({100 + column * one, 200 + row * 2 * one, 300, 400});
        EXPECT_EQ(g_cells, expected);
        EXPECT_EQ(geometry::CurrentItemOffset(), (geometry::ItemOffset{100, 200, 300, 400}));
    }
    // Clears the shared item offset so later tests do not see this one's.
    geometry::SetItemOffset({});
}

TEST_F(RunJob, AGotoWithoutARunnerFailsWithAnAlert)
{
    // Run directly with no block runner in the context, the Goto has nothing in which to search
    // for its label.
    ExecNode jump(model::NODE_GOTO, ExecGoto, {}, QStringLiteral("L"));
    m_ctx.current = &jump;
    EXPECT_EQ(ExecGoto(m_ctx), EXEC_FAILED);
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages()[0].startsWith("USB1|A Goto"));
}

TEST_F(RunJob, TheBackgroundBlockLoopsUntilTheMachineStopsAndSeeksResetOnRequest)
{
    JobBuilder builder(m_machine.m_strSection);
    download(builder, {node(model::NODE_BACKGROUND, "Back"), output("1"), node(model::NODE_LABEL, "RESET"), output("2"),
                       kEnd});
    DownloadedJob job = builder.Take();
    ASSERT_NE(job.background, nullptr);
    // RunLoopBlock repeats the block in m_ctx.block until the machine stops answering yes.
    m_ctx.block = job.background.get();

    // The machine is asked after every element, the label included.
    m_machine.okCalls = 5;
    // Three elements per pass and five yes answers: the sixth check, after the second pass's
    // output 2, ends the loop.
    EXPECT_EQ(RunLoopBlock(m_ctx), EXEC_DONE);
    EXPECT_EQ(trail(), (QStringList{"+1", "+2", "+1", "+2"}));

    // A reset continues at its label once; without one the block starts over.
    m_machine.clearCalls();
    m_machine.okCalls = 3;
    m_ctx.resetRequest = true;
    // The reset sends the first pass from output 1 to the RESET label, so output 2 follows and the
    // next pass begins.
    RunLoopBlock(m_ctx);
    EXPECT_EQ(trail(), (QStringList{"+1", "+2", "+1"}));
    EXPECT_FALSE(m_ctx.resetRequest);

    download(builder, {node(model::NODE_BACKGROUND, "Back"), output("1"), output("2"), kEnd});
    job = builder.Take();
    m_ctx.block = job.background.get();
    m_machine.clearCalls();
    m_machine.okCalls = 3;
    m_ctx.resetRequest = true;
    RunLoopBlock(m_ctx);
    // Without a RESET label the request restarts the block after output 1, with no alert and no
    // end to the loop.
    EXPECT_EQ(trail(), (QStringList{"+1", "+1", "+2", "+1"}));
    EXPECT_FALSE(m_ctx.resetRequest);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

} // namespace
