/*
 * Gives RunContext the part's configuration snapshot or the live one, and a sleep that ends early
 * when the quit event is set.
 */
#include "machine/exec_node.h"

#include "machine/machine_base.h"

#include <chrono>

namespace machine {

MachineConfig RunContext::Config() const
{
    return partConfig ? *partConfig : machine->ConfigSnapshot();
}

bool SleepUnlessClosing(const RunContext &ctx, std::int64_t milliseconds)
{
    if (milliseconds <= 0)
        return !ctx.quit.isSet();
    return !ctx.quit.wait(std::chrono::milliseconds(milliseconds));
}

} // namespace machine
