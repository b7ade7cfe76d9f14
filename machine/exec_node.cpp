#include "machine/exec_node.h"

#include <chrono>

namespace machine {

bool SleepUnlessClosing(const RunContext &ctx, std::int64_t milliseconds)
{
    if (milliseconds <= 0)
        return !ctx.quit.isSet();
    return !ctx.quit.wait(std::chrono::milliseconds(milliseconds));
}

} // namespace machine
