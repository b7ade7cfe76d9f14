#pragma once

#include "machine/exec_node.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace machine {

// The language text that reports a jump to a label no block holds.
inline constexpr int kTextLabelNotFound = 342;

// The place of the Label element among `block`'s children whose name (field 0, variables
// expanded) equals `target` exactly: searched from the child after `from`, wrapping to the
// first child, up to but not including `from` itself.
std::optional<std::size_t> FindLabel(const ExecBlock &block, std::size_t from, const QString &target);

// Runs `block`'s children once on the thread of `ctx` (for the Root, If and Matrix). Once the
// machine is aborted only Home elements run. A jump (or a reset request, which seeks "RESET")
// continues at the label in this block; EXEC_JUMP when the block has none, so that the
// enclosing block searches its own children. Otherwise EXEC_DONE.
int RunBlock(ExecBlock &block, RunContext &ctx);

// Executor of the Background and task blocks: runs the children of ctx.block over and over
// until the machine is no longer ok (aborted or blocked). Jumps and reset requests seek their
// label in the block; a jump whose label is missing ends the run with an alert and EXEC_JUMP;
// a reset without a "RESET" label starts the block over.
int RunLoopBlock(RunContext &ctx);

} // namespace machine
