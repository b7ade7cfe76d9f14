#pragma once

#include "machine/exec_node.h"

#include <cstdint>

namespace machine {

// The executors of the I/O and service nodes, run on a job or background thread with the
// record in ctx.current. Each returns an ExecResult. Inputs that cannot be read are shown in
// an alert: Ignore reads again, Abort fails the node.

// Wait Input (fields: input condition; time-out in seconds, 0 without limit; error text):
// waits, reading the inputs every 50 ms, until the condition holds (EXEC_DONE). After the
// time-out the operator gets the error text with Retry (wait again) and Cancel (EXEC_FAILED).
// An abort of the machine fails the node.
int ExecWaitInput(RunContext &ctx);

// Output (fields: output list; mode 'F' simple, 'D' delay, 'U' until, 'W' wait; duration or
// condition): switches the listed outputs on; 'D' switches them off again after the duration,
// 'U' once the input condition holds, 'W' waits for the condition and leaves them on.
int ExecOutput(RunContext &ctx);

// Delay (field 0 seconds, an expression): sleeps; an abort does not shorten it.
int ExecDelay(RunContext &ctx);

// Say (field 0, variables expanded): shows the text in the say bar, waiting until the main
// window has it.
int ExecSay(RunContext &ctx);

// Update View: sends the machine's I/O words to the main window's views.
int ExecUpdateView(RunContext &ctx);

// Non-zero when the inputs under `mask` (active low when the mask is negative) have become
// active since `previous`; 0xFFFFFFFF as `previous` means nothing was read before.
std::uint32_t InputEdge(std::uint32_t inputs, std::int32_t mask, std::uint32_t previous);

} // namespace machine
