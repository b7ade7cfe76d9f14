/*
 * Runs the I/O and service nodes against a RunContext, reading their fields from
 * ctx.current->text. I/O words come through readInputs, which reads again for as long as the
 * operator answers Ignore. Wait Input and the U and W modes of Output poll in 50 ms steps and fail
 * when SleepUnlessClosing reports closing. Say and Update View send a message to the machine's
 * owner, and send nothing when it has none.
 */
#include "machine/io_executors.h"

#include "machine/machine_base.h"
#include "machine/machine_identity.h"
#include "machine/run_status.h"
#include "model/expression.h"
#include "model/fields.h"
#include "model/io_conditions.h"
#include "model/program_messages.h"
#include "platform/format.h"
#include "platform/muldiv.h"
#include "platform/user_dialogs.h"
#include "platform/worker_stop.h"

namespace machine {

namespace {

constexpr std::int64_t kPollMilliseconds = 50;

// A field evaluated as seconds, in milliseconds.
std::int32_t milliseconds(const QString &text, int n, const CMachineBase &machine)
{
    const MachineIdentityOf identity(machine);
    int error = 0;
    // The evaluated number is scaled by 1000/65536, so 98304 gives 1500 ms and 65536 gives 1000
    // ms.
    return platform::MulDiv(model::GetNumber(text, n, error, &identity), 1000, 65536);
}

enum class Read { Done, Failed };

// Reads the I/O words; on failure the operator chooses between reading again (Ignore) and
// giving up.
Read readInputs(RunContext &ctx, std::uint32_t &inputs, std::uint32_t &outputs)
{
    CMachineBase &machine = *ctx.machine;
    // Each failed read shows the alert again. Any answer but Ignore gives up, and so does Ignore
    // once the machine is aborting or the run is quitting.
    while (!machine.GetInputOutput(&inputs, &outputs)) {
        if (platform::AlertBox(machine.m_strSection, QStringLiteral("Unable to read inputs")) !=
                platform::IDIGNORE ||
            machine.m_bAbort || ctx.quit.isSet())
            return Read::Failed;
    }
    return Read::Done;
}

} // namespace

int ExecWaitInput(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    Announce(machine, platform::Format(u"Input %s\n", Announced(text)));
    const QString condition = model::GetField(text, 0);
    const std::int32_t timeout = milliseconds(text, 1, machine);
    std::int64_t elapsed = 0;
    while (!machine.m_bAbort) {
        std::uint32_t inputs = 0;
        std::uint32_t outputs = 0;
        if (readInputs(ctx, inputs, outputs) == Read::Failed)
            return EXEC_FAILED;
        if (model::EvalInputCondition(condition, outputs, inputs))
            return EXEC_DONE;
        // elapsed adds 50 per sleep and leaves out the read time. With a 1 s time-out the message
        // comes on the 22nd read, after 21 sleeps. A negative time-out shows it on the first read
        // whose condition fails.
        if (timeout != 0 && elapsed > timeout) {
            const QString message = model::GetField(text, 2) + QStringLiteral("\n Input ") + condition;
            if (platform::ShowMessage(message, platform::MessageButtons::RetryCancel) !=
                platform::IDRETRY)
                return EXEC_FAILED;
            // Retry restarts the count, and the sleep below still follows.
            elapsed = 0;
        } else {
            elapsed += kPollMilliseconds;
        }
        if (!SleepUnlessClosing(ctx, kPollMilliseconds))
            return EXEC_FAILED;
    }
    return EXEC_FAILED;
}

int ExecOutput(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    const QString &text = ctx.current->text;
    const QString outputs = model::GetField(text, 0);
    Announce(machine, platform::Format(u"Out %s\n", Announced(outputs)));
    machine.SetOutputByName(outputs, false);
    // Any mode letter other than D, U or W leaves the outputs as the first call set them.
    const QChar mode = model::FirstLetter(model::GetField(text, 1));
    if (mode == u'D') {
        // The sleep's result is not checked, so the second call is made even when the run is
        // closing.
        SleepUnlessClosing(ctx, milliseconds(text, 2, machine));
        machine.SetOutputByName(outputs, true);
    } else if (mode == u'U' || mode == u'W') {
        const QString condition = model::GetField(text, 2);
        for (;;) {
            std::uint32_t inputs = 0;
            std::uint32_t words = 0;
            if (readInputs(ctx, inputs, words) == Read::Failed)
                return EXEC_FAILED;
            // The condition is tested against the output word as well as the input word.
            if (model::EvalInputCondition(condition, words, inputs))
                break;
            if (machine.m_bAbort || !SleepUnlessClosing(ctx, kPollMilliseconds))
                return EXEC_FAILED;
        }
        if (mode == u'U')
            machine.SetOutputByName(outputs, true);
    }
    return EXEC_DONE;
}

int ExecDelay(RunContext &ctx)
{
    const QString &text = ctx.current->text;
    Announce(*ctx.machine, platform::Format(u"Delay %s\n", Announced(text)));
    // A sleep cut short by closing still returns EXEC_DONE.
    SleepUnlessClosing(ctx, milliseconds(text, 0, *ctx.machine));
    return EXEC_DONE;
}

int ExecSay(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    if (machine.m_pOwner) {
        model::ProgramMessage say;
        say.id = model::WM_SAY;
        say.text = model::ExpandField(ctx.current->text, 0);
        machine.m_pOwner->Send(platform::WorkerStopToken(), std::move(say));
    }
    return EXEC_DONE;
}

int ExecUpdateView(RunContext &ctx)
{
    CMachineBase &machine = *ctx.machine;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    // This is a single read with no Ignore retry: on failure the alert is shown and the node
    // fails.
    if (!machine.GetInputOutput(&inputs, &outputs)) {
        platform::AlertBox(machine.m_strSection, QStringLiteral("Unable to read inputs"));
        return EXEC_FAILED;
    }
    if (machine.m_pOwner) {
        model::ProgramMessage update;
        update.id = model::WM_UPDATE_VIEW;
        update.wParam = machine.m_nIndex;
        update.outputs = outputs;
        update.inputs = inputs;
        machine.m_pOwner->Send(platform::WorkerStopToken(), std::move(update));
    }
    return EXEC_DONE;
}

std::uint32_t InputEdge(std::uint32_t inputs, std::int32_t mask, std::uint32_t previous)
{
    const auto bits = std::uint32_t(mask);
    // With no earlier read the change test is skipped, so an input that is already active counts.
    // For a mask of ~4, previous 4 and inputs 0: m is 4, the bit changed, and ~0 & 4 gives 4.
    if (previous != 0xFFFFFFFFu) {
        const std::uint32_t m = mask < 0 ? ~bits : bits;
        if ((inputs & m) == (previous & m))
            return 0;
    }
    if (mask >= 0)
        return inputs & bits;
    return ~inputs & ~bits;
}

} // namespace machine
