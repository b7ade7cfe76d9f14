#pragma once

#include "machine/exec_node.h"

namespace machine {

// The executor of each node kind that a machine runs; null for a kind it does not run, which
// the download then leaves out of the job. The Root's executor is ExecRoot; Background and
// task blocks run with RunLoopBlock.
Executor ExecutorFor(int kind);

} // namespace machine
