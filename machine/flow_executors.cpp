/*
 * Runs the flow nodes. ExecIf drives an If / Else If / Else chain through the ifState of the
 * parent block. Its conditions come from an operator question, an expression, or the I/O words,
 * and it runs the children of the branch taken with RunBlock. ExecMatrix reruns its children once
 * per cell with a shifted item offset. ExecGoto leaves a label name in the thread's jump-target
 * string for the runners to seek. Out of a branch or a matrix only EXEC_JUMP is passed on; every
 * other child result becomes EXEC_DONE.
 */
#include "machine/flow_executors.h"

#include "geometry/stroke_thread_state.h"
#include "machine/block_runner.h"
#include "machine/machine_base.h"
#include "machine/machine_identity.h"
#include "machine/run_status.h"
#include "model/expression.h"
#include "model/fields.h"
#include "model/io_conditions.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <utility>

namespace machine {

namespace {

// Indices into the g_language string table for the two alerts.
constexpr int kTextElseWithoutIf = 343;
constexpr int kTextNoJumpTarget = 347;

// The integer part of a field evaluated as an expression.
int integerField(const QString &text, int n, const CMachineBase &machine)
{
    const MachineIdentityOf identity(machine);
    int error = 0;
    // The parse error is discarded. The 16-bit cast keeps only the low 16 bits, so an integer part
    // of 70000 becomes 4464.
    return std::int16_t(model::IntegerPart(model::GetNumber(text, n, error, &identity)));
}

model::Fixed16 numberField(const QString &text, int n, const CMachineBase &machine)
{
    const MachineIdentityOf identity(machine);
    int error = 0;
    return model::GetNumber(text, n, error, &identity);
}

geometry::ItemOffset partOffset(const RunContext &ctx)
{
    const std::array<model::Fixed16, 4> offset = ctx.Config().offset;
    return {offset[0], offset[1], offset[2], offset[3]};
}

// The condition of an If or Else If: asked, computed or read from the I/O words. Nothing
// when the inputs cannot be read.
std::optional<bool> evaluateCondition(const QString &text, CMachineBase &machine)
{
    const QString condition = model::GetField(text, 1);
    // The first letter of field 0 picks the kind: 'A' asks the operator, 'X' evaluates field 1 as
    // an expression, and any other letter tests the input and output words.
    switch (model::FirstLetter(model::GetField(text, 0)).unicode()) {
    case u'A':
        return platform::ShowMessage(condition, platform::MessageButtons::YesNo) == platform::IDYES;
    case u'X':
        return integerField(text, 1, machine) != 0;
    default: {
        std::uint32_t inputs = 0;
        std::uint32_t outputs = 0;
        if (!machine.GetInputOutput(&inputs, &outputs)) {
            platform::AlertBox(machine.m_strSection, QStringLiteral("Unable to read inputs"));
            return std::nullopt;
        }
        return model::EvalInputCondition(condition, outputs, inputs);
    }
    }
    return std::nullopt;
}

int runBranch(ExecBlock &branch, RunContext &ctx)
{
    // A failed or aborted child does not fail the If itself. Only a pending jump leaves the
    // branch.
    return RunBlock(branch, ctx) == EXEC_JUMP ? EXEC_JUMP : EXEC_DONE;
}

} // namespace

int ExecIf(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    ExecBlock &branch = *ctx.current->AsBlock();
    // The first letter of field 2 tells the kinds apart: 'E' is Else, 'F' is Else If, and anything
    // else is a plain If.
    const QChar letter = model::FirstLetter(model::GetField(branch.text, 2));
    const bool isElse = letter == u'E';
    const bool isElseIf = letter == u'F';
    const QString name = isElseIf ? QStringLiteral("Else If") : isElse ? QStringLiteral("Else")
                                                                        : QStringLiteral("If");
    Announce(machine, platform::Format(u"%s %s\n", name, Announced(model::GetField(branch.text, 1))));

    // The If, Else If and Else are siblings, so their shared chain state lives in the block that
    // holds them.
    ExecBlock &chain = *branch.parent;
    // The alert is shown once per job run, but every such node aborts the job.
    if ((isElse || isElseIf) && chain.ifState == -1) {
        if (!std::exchange(ctx.elseWithoutIfShown, true))
            platform::AlertBox(machine.m_strSection, model::g_language.GetString(kTextElseWithoutIf));
        return EXEC_ABORTED;
    }
    if (isElse) {
        // An Else runs only when every condition before it was false. It then closes the chain
        // (-1), so a following Else without a new If is refused.
        if (chain.ifState != 1)
            return EXEC_DONE;
        chain.ifState = -1;
        return runBranch(branch, ctx);
    }
    // Once a branch has been taken, later Else Ifs are skipped unevaluated, so an 'A' condition
    // never asks the operator.
    if (isElseIf && chain.ifState == 0)
        return EXEC_DONE;
    const std::optional<bool> holds = evaluateCondition(branch.text, machine);
    // Unreadable inputs fail the node and leave the chain state as it was.
    if (!holds)
        return EXEC_FAILED;
    if (!*holds) {
        // Marks every condition so far as false, so a following Else If or Else is tried.
        chain.ifState = 1;
        return EXEC_DONE;
    }
    chain.ifState = 0;
    return runBranch(branch, ctx);
}

int ExecMatrix(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    ExecBlock &matrix = *ctx.current->AsBlock();
    const int columns = integerField(matrix.text, 0, machine);
    const int rows = integerField(matrix.text, 1, machine);
    const model::Fixed16 columnStep = numberField(matrix.text, 2, machine);
    const model::Fixed16 rowStep = numberField(matrix.text, 3, machine);
    int count = integerField(matrix.text, 4, machine);
    // 0 means every cell; for example, 3 columns by 2 rows gives 6.
    if (count == 0)
        count = columns * rows;

    const geometry::ItemOffset origin = partOffset(ctx);
    int done = 0;
    bool ok = true;
    // Rows are outer and columns inner. With count 4 in a 3×2 grid, the whole first row runs and
    // then one cell of the second.
    for (int r = 0; r < rows && done < count && ok; ++r) {
        for (int c = 0; c < columns && done < count; ++c) {
            geometry::ItemOffset cell = origin;
            // Cell (c, r) lies c column steps and r row steps from the part offset. The product is
            // formed in 64 bits.
            cell.dx = origin.dx + std::int64_t(c) * columnStep;
            cell.dy = origin.dy + std::int64_t(r) * rowStep;
            geometry::SetItemOffset(cell);
            // The part offset is restored before leaving on a jump, so the label search and the
            // records after it run unshifted.
            if (RunBlock(matrix, ctx) == EXEC_JUMP) {
                geometry::SetItemOffset(origin);
                return EXEC_JUMP;
            }
            // A machine that is no longer OK ends every remaining cell, yet the matrix still
            // returns EXEC_DONE.
            ok = machine.IsOk();
            if (!ok)
                break;
            ++done;
        }
    }
    geometry::SetItemOffset(origin);
    return EXEC_DONE;
}

int ExecGoto(RunContext &ctx)
{
    // With no top-level block or no jump-target string, nothing would seek the label.
    QString *target = ctx.block ? ctx.block->jumpTarget : nullptr;
    if (!target) {
        platform::AlertBox(ctx.machine->m_strSection, model::g_language.GetString(kTextNoJumpTarget));
        return EXEC_FAILED;
    }
    *target = model::ExpandField(ctx.current->text, 0);
    // An empty label after expansion means no jump. Otherwise the runner reads the name from the
    // shared string.
    return target->isEmpty() ? EXEC_DONE : EXEC_JUMP;
}

int ExecLabel(RunContext &)
{
    return EXEC_DONE;
}

int ExecHome(RunContext &ctx)
{
    // The Home call's result is not looked at, and the element always returns EXEC_DONE.
    ctx.machine->Home(0, ctx.home[0], ctx.home[1], ctx.home[2], ctx.home[3]);
    return EXEC_DONE;
}

} // namespace machine
