#pragma once

#include "machine/exec_node.h"

namespace machine {

// The executors of the mark nodes, run on a job or background thread with the record in
// ctx.current. Each resolves the node's data (fixed, incremented, a date code, a data file or
// the operator's prompt answer), checks that a part is present, builds the node's geometry
// with the same builders as the preview and sends the strokes to the machine. Data read at
// run time is sent to the tree node (WM_SET_NODE_TEXT) so that the job view shows it; an
// increment also rewrites the record, so the next part of the run marks the next value.
// Each returns an ExecResult.

// The run-time data of a Mark 2D holds at most this many characters: what goes into its symbol.
inline constexpr int kRunTimeDataCapacity = 256;

// Mark Text: glyph by glyph; the last glyph ends the motion. No Mark "Y" skips the node.
int ExecMarkText(RunContext &ctx);
// Mark Logo: the logo in one call. No Mark "Y" skips the node.
int ExecMarkLogo(RunContext &ctx);
// Mark 2D: the dark modules of the symbol, in lists sent from the symbol's origin. Data that
// cannot be encoded fails the part with the reason.
int ExecMark2d(RunContext &ctx);
// Path Thru: one jump to the point.
int ExecPathThru(RunContext &ctx);

} // namespace machine
