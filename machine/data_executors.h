#pragma once

#include "machine/exec_node.h"

namespace machine {

// The executors of the Data File, Buffer and Table nodes, run on a job or background thread
// with the record in ctx.current. Each returns an ExecResult.

// Data File (fields: operation letter; file name and argument, expanded): opens, closes or
// deletes the data file, moves its read position or searches it, under the data-file lock.
// Its own errors are shown by the data-file layer; always EXEC_DONE.
int ExecDatafile(RunContext &ctx);

// Buffer (fields: operation letter; the signed count for 'M'/'m'; one field per column):
// takes the top ('G') or bottom ('g') record into the variables, waiting while the buffer is
// empty; puts the expanded fields as a record at the top ('P') or bottom ('p'), waiting while
// the buffer is full; or moves the top ('M') or bottom ('m') end. Without a buffer (and none
// chosen) EXEC_FAILED; a record the checks refuse is shown, and Abort ends with EXEC_ABORTED.
int ExecBuffer(RunContext &ctx);

// Table (fields: table name and operation, expanded; get: the key and a variable per column
// after the first; put: a value per column): looks the key up and sets the variables, or
// puts the row (replacing one with the same key) and saves the table. The table stays in the
// cache. Always EXEC_DONE.
int ExecTable(RunContext &ctx);

} // namespace machine
