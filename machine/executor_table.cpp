/*
 * Maps each node kind to its executor through a constant table that ExecutorFor scans. Both
 * Background and task kinds run with RunLoopBlock, so the two differ only in how their blocks are
 * built and installed.
 */
#include "machine/executor_table.h"

#include "machine/block_runner.h"
#include "machine/data_executors.h"
#include "machine/flow_executors.h"
#include "machine/io_executors.h"
#include "machine/mark_executors.h"
#include "machine/root_executor.h"
#include "model/node_types.h"

#include <utility>

namespace machine {

namespace {

// One line per node kind the machine runs. Executors of further kinds join the table here.
constexpr std::pair<int, Executor> kExecutors[] = {
    {model::NODE_ROOT, ExecRoot},
    {model::NODE_MARK_TEXT, ExecMarkText},
    {model::NODE_MARK_LOGO, ExecMarkLogo},
    {model::NODE_PATH_THRU, ExecPathThru},
    {model::NODE_IF, ExecIf},
    {model::NODE_OUTPUT, ExecOutput},
    {model::NODE_INPUT, ExecWaitInput},
    {model::NODE_DELAY, ExecDelay},
    {model::NODE_HOME, ExecHome},
    {model::NODE_MATRIX, ExecMatrix},
    {model::NODE_TABLE, ExecTable},
    {model::NODE_BUFFER, ExecBuffer},
    {model::NODE_DATAFILE, ExecDatafile},
    {model::NODE_GET_VAR, ExecGetVar},
    {model::NODE_PUT_VAR, ExecPutVar},
    {model::NODE_BACKGROUND, RunLoopBlock},
    {model::NODE_GOTO, ExecGoto},
    {model::NODE_LABEL, ExecLabel},
    {model::NODE_UPDATE, ExecUpdateView},
    {model::NODE_SAY, ExecSay},
    {model::NODE_TASK, RunLoopBlock},
    {model::NODE_MARK_2D, ExecMark2d},
};

} // namespace

Executor ExecutorFor(int kind)
{
    // A linear scan over the 22 entries. If a kind were listed twice, the earlier line would win.
    for (const auto &[k, executor] : kExecutors)
        if (k == kind)
            return executor;
    // Null for any kind missing from the table, including kinds that are valid in the model.
    return nullptr;
}

} // namespace machine
