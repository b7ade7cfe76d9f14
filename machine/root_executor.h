#pragma once

#include "machine/exec_node.h"

namespace machine {

// Executor of the Root block (ctx.block): marks the parts of one cycle by the mode letter of
// field 1: 'A' as many as the operator gives in the count dialog (each after its own trigger
// when ForceSingleCycle is set), 'X' up to the quantity of field 2, 'C' until the machine is
// aborted, any other letter one part. Keeps the machine's part counters (cleared first unless
// ManualResetCounter is set) and the process's cycle counter, posts them after every part and
// writes one production log line per counted part: FAIL for a part whose mark failed
// (ctx.partFailed) or, in the single mode, that an abort cut short. An abort or a blocked
// controller ends the other modes; the part it cut short is counted only when a mark of it
// failed. Returns the last result of the block; a jump whose label was never found is
// reported.
int ExecRoot(RunContext &ctx);

// Arms the trigger and hot inputs, shows "Wait Trigger..." and waits until a trigger comes
// or the machine is aborted (machine/trigger_gate.h); false when the machine closed first.
bool WaitForTrigger(RunContext &ctx);

} // namespace machine
