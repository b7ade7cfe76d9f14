#include "machine/root_executor.h"

#include "geometry/stroke_thread_state.h"
#include "machine/block_runner.h"
#include "machine/count_prompt.h"
#include "machine/machine_base.h"
#include "machine/machine_identity.h"
#include "machine/production_log.h"
#include "machine/run_status.h"
#include "machine/trigger_gate.h"
#include "model/expression.h"
#include "model/fields.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

namespace machine {

namespace {

int quantity(const QString &text, const CMachineBase &machine)
{
    const MachineIdentityOf identity(machine);
    int error = 0;
    return std::int16_t(model::IntegerPart(model::GetNumber(text, 2, error, &identity)));
}

// Counts one part: the machine's and the process's counters, the count message and the
// production log line, SUCCESS or FAIL.
void countPart(CMachineBase &machine, bool succeeded)
{
    ++machine.m_nDone;
    platform::IncrementCycleCounter();
    PostCycleCount(machine);
    WriteProductionLog(platform::ProductionLogPath(), machine.m_strJobName, succeeded);
}

// Runs the root block once for one part; the part's marks have not failed yet.
int runPart(ExecBlock &root, RunContext &ctx)
{
    ctx.partFailed = false;
    // The part is marked wholly with the configuration it begins with.
    ctx.partConfig = ctx.machine->ConfigSnapshot();
    const std::array<model::Fixed16, 4> &offset = ctx.partConfig->offset;
    geometry::SetItemOffset({offset[0], offset[1], offset[2], offset[3]});
    return RunBlock(root, ctx);
}

// After a part that stops a run of parts (modes A, X and C): one whose mark failed is counted
// and logged as failed; one that an abort only cut short elsewhere is neither.
void countStoppedPart(CMachineBase &machine, const RunContext &ctx)
{
    if (ctx.partFailed)
        countPart(machine, false);
}

} // namespace

bool WaitForTrigger(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    // Armed before the operator is told: a trigger that comes once "Wait Trigger..." shows is
    // never lost.
    TriggerWait wait(machine);
    machine.SetHotInput(0, machine.m_triggerMask | machine.m_hotMask);
    PostMachineStatus(machine, QStringLiteral("Wait Trigger..."));
    return wait.Wait(ctx.quit) != TriggerWait::End::Closed;
}

int ExecRoot(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    ExecBlock &root = *ctx.block;
    QString target;
    root.jumpTarget = &target;
    PostMachineStatus(machine, QStringLiteral("Root"));
    if (!platform::Switches().manualResetCounter) {
        machine.m_nDone = 0;
        machine.m_nTotal = 0;
    }

    int result = EXEC_DONE;
    switch (model::FirstLetter(model::GetField(root.text, 1)).unicode()) {
    case u'A': {
        const std::optional<int> count = AskCount(1);
        if (!count)
            break;
        machine.m_nTotal += *count;
        platform::IncrementCycleCounter();
        PostCycleCount(machine);
        while (machine.m_nDone < machine.m_nTotal) {
            if (platform::Switches().forceSingleCycle && !WaitForTrigger(ctx))
                break;
            result = runPart(root, ctx);
            if (machine.m_bAbort || !machine.IsOk()) {
                countStoppedPart(machine, ctx);
                break;
            }
            countPart(machine, !ctx.partFailed);
        }
        break;
    }
    case u'X':
        machine.m_nTotal = quantity(root.text, machine);
        PostCycleCount(machine);
        if (machine.m_nDone >= machine.m_nTotal) {
            machine.m_nDone = 0;
            break;
        }
        for (;;) {
            result = runPart(root, ctx);
            if (machine.m_bAbort || !machine.IsOk()) {
                countStoppedPart(machine, ctx);
                break;
            }
            countPart(machine, !ctx.partFailed);
            if (machine.m_nDone >= machine.m_nTotal) {
                machine.m_nDone = 0;
                break;
            }
        }
        break;
    case u'C':
        machine.m_nTotal = quantity(root.text, machine);
        PostCycleCount(machine);
        for (;;) {
            ++machine.m_nTotal;
            result = runPart(root, ctx);
            if (machine.m_bAbort || !machine.IsOk()) {
                countStoppedPart(machine, ctx);
                break;
            }
            countPart(machine, !ctx.partFailed);
        }
        break;
    default:
        ++machine.m_nTotal;
        PostCycleCount(machine);
        result = runPart(root, ctx);
        countPart(machine, !machine.m_bAbort && !ctx.partFailed);
        break;
    }

    if (result == EXEC_JUMP)
        platform::AlertBox(machine.m_strSection,
                           platform::Format(model::g_language.GetString(kTextLabelNotFound), target));
    return result;
}

} // namespace machine
