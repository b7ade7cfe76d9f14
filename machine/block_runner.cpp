/*
 * Runs an executable block's children in order and turns jumps into searches for a Label child by
 * name. Each child's executor returns a code. EXEC_JUMP, or a pending ctx.resetRequest, starts a
 * FindLabel search for the name in the string that jumpTarget points to, which a block shares with
 * its parent. When a block has no label of that name, it returns EXEC_JUMP with the request still
 * set, so the enclosing block searches for the same name.
 */
#include "machine/block_runner.h"

#include "machine/machine_base.h"
#include "model/fields.h"
#include "model/language.h"
#include "model/node_types.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

namespace machine {

namespace {

const QString kResetLabel = QStringLiteral("RESET");

} // namespace

std::optional<std::size_t> FindLabel(const ExecBlock &block, std::size_t from, const QString &target)
{
    const std::size_t count = block.children.size();
    for (std::size_t step = 1; step < count; ++step) {
        // Example: with five children and from 3, the search checks 4, 0, 1 and 2, never 3. A
        // block with one child finds nothing.
        const std::size_t i = (from + step) % count;
        const ExecNode &rec = *block.children[i];
        if (rec.kind == model::NODE_LABEL && model::ExpandField(rec.text, 0) == target)
            return i;
    }
    return std::nullopt;
}

int RunBlock(ExecBlock &block, RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    block.ifState = -1;
    if (block.parent)
        block.jumpTarget = block.parent->jumpTarget;
    QString ownTarget;
    QString &target = block.jumpTarget ? *block.jumpTarget : ownTarget;

    int last = EXEC_DONE;
    std::size_t i = 0;
    while (i < block.children.size()) {
        ExecNode &rec = *block.children[i];
        ctx.current = &rec;
        if (!machine.m_bAbort || rec.kind == model::NODE_HOME)
            last = rec.executor(ctx);
        if (last != EXEC_JUMP && !ctx.resetRequest) {
            if (last == EXEC_ABORTED)
                machine.RaiseAbort();
            ++i;
            continue;
        }
        if (ctx.resetRequest)
            target = kResetLabel;
        const std::optional<std::size_t> label = FindLabel(block, i, target);
        if (!label)
            return EXEC_JUMP;
        ctx.resetRequest = false;
        if (last == EXEC_ABORTED)
            machine.RaiseAbort();
        // The jump is done: a label skipped after an abort must not start another search.
        last = EXEC_DONE;
        i = *label;
    }
    return EXEC_DONE;
}

int RunLoopBlock(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    ExecBlock &block = *ctx.block;
    QString target;
    block.ifState = -1;
    // Nested blocks take this pointer from their parent, so every jump in the loop's subtree ends
    // up here. The pointer is valid only while this call runs.
    block.jumpTarget = &target;
    if (block.children.empty())
        return EXEC_DONE;

    std::size_t i = 0;
    for (;;) {
        ExecNode &rec = *block.children[i];
        ctx.current = &rec;
        const int r = rec.executor(ctx);
        // Checked after every child; apart from a missing jump label, this is the only way out.
        if (!machine.IsOk())
            return EXEC_DONE;
        if (r != EXEC_JUMP && !ctx.resetRequest) {
            i = (i + 1) % block.children.size();
            continue;
        }
        const bool reset = ctx.resetRequest;
        if (reset)
            target = kResetLabel;
        if (const std::optional<std::size_t> label = FindLabel(block, i, target)) {
            ctx.resetRequest = false;
            i = *label;
            continue;
        }
        if (!reset) {
            platform::AlertBox(machine.m_strSection,
                               platform::Format(model::g_language.GetString(kTextLabelNotFound), target));
            return EXEC_JUMP;
        }
        // A reset without a "RESET" label starts the block over, once.
        ctx.resetRequest = false;
        i = 0;
    }
}

} // namespace machine
