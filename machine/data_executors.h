#pragma once

#include "machine/exec_node.h"

namespace machine {

// The executors of the Get Variable, Put Variable, Data File, Buffer and Table nodes, run on a job or background thread
// with the record in ctx.current. Each returns an ExecResult.

// Data File (fields: operation letter; file name and argument, expanded): opens, closes or
// deletes the data file, moves its read position or searches it, under the data-file lock.
// Its own errors are shown by the data-file layer; always EXEC_DONE.
int ExecDatafile(RunContext &ctx);

// Get Variable (fields: the target '@NAME', the source letter, the format, text, step or
// label, expanded; the data file's name, expanded, or the source '@NAME'): sets the variable
// from the serial port ('C', under the serial read lock), the TCP/IP link ('S'), the data
// file ('D', under the data-file lock), the fixed text ('F'), its own value incremented by the
// step ('I'), the date code ('T') or another variable read with the format ('V'). 'L' (no
// machine has an LCD to ask on), 'V' without a source and any other letter store the value
// text of the thread as the previous Get Variable on it left it. For the operator prompt ('P', the label in field 2)
// the main window shows the prompt and the job waits: OK stores the answer, Cancel aborts
// every machine; an abort, the machine no longer being ok or closing ends the wait with the
// variable unchanged.
// Without a target a serial read is still made and thrown away. EXEC_FAILED, with the
// variable unchanged, when the data file gives nothing (the machine is then aborted), when a
// port read is cut short by the abort and when the machine holds no such port.
int ExecGetVar(RunContext &ctx);

// Put Variable (fields: the data, the destination letter, the format and the data file's name,
// the data, format and name expanded): sends the data with the format through the machine's
// serial port ('C', under the serial write lock) or TCP/IP link ('S'), or appends it to the
// data file ('D', under the data-file lock); any other letter sends nothing. Failures are
// shown by the port and data-file layers; always EXEC_DONE.
int ExecPutVar(RunContext &ctx);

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
