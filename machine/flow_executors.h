#pragma once

#include "machine/exec_node.h"

namespace machine {

// The executors of the flow nodes, run on a job or background thread with the record in
// ctx.current. Each returns an ExecResult.

// If, Else If and Else (fields: condition kind 'I', 'A' or 'X'; condition; branch letter
// empty, 'F' Else If or 'E' Else). Keeps the If chain's state in the enclosing block and runs
// the children of the branch taken. An Else or Else If with no If before it in the block is
// reported and aborts the job.
int ExecIf(RunContext &ctx);

// Matrix (fields: columns, rows, column step, row step, count; count 0 means every cell): runs
// the children once per cell, columns first, with the cell's displacement added to the
// machine's offsets as the item offset of this thread; the offsets are restored at the end.
int ExecMatrix(RunContext &ctx);

// Goto (field 0 the label, variables expanded): EXEC_JUMP towards it; EXEC_DONE for an empty
// label; EXEC_FAILED with an alert when no runner is there to take the jump.
int ExecGoto(RunContext &ctx);

// Label: only a place the runners look for.
int ExecLabel(RunContext &ctx);

// The Home element that closes the root: homes the machine to ctx.home.
int ExecHome(RunContext &ctx);

} // namespace machine
