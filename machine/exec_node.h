#pragma once

#include "machine/machine_config.h"
#include "model/tree_item.h"
#include "platform/event.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace machine {

class CMachineBase;
struct RunContext;

// Results of every executor and block runner.
enum ExecResult : int {
    EXEC_DONE = 0,     // go on with the next record
    EXEC_FAILED = -1,  // the node failed; go on with the next record
    EXEC_ABORTED = -2, // the machine is aborted: from now on only Home elements run
    EXEC_JUMP = -3,    // a jump is pending: seek the label named by the jump target
};

// Runs one record of a job on the thread that owns `ctx`; returns an ExecResult.
using Executor = int (*)(RunContext &ctx);

struct ExecBlock;

// One record of a machine's run-time copy of a job: an element (a leaf node) or, as
// ExecBlock, a node that holds children. A record owns its parameter string; the Mark Text and
// Mark 2D executors may rewrite it while the job runs.
struct ExecNode {
    ExecNode(int kind, Executor executor, model::TreeItem item, QString text)
        : kind(kind), executor(executor), item(item), text(std::move(text))
    {
    }
    virtual ~ExecNode() = default;
    ExecNode(const ExecNode &) = delete;
    ExecNode &operator=(const ExecNode &) = delete;

    // The block itself, or null for an element.
    virtual ExecBlock *AsBlock() { return nullptr; }

    int kind;
    Executor executor;
    model::TreeItem item; // the tree entry the record was made from
    QString text;
};

// A record that holds children: the Root, Background and task blocks at the top, If and
// Matrix blocks inside them.
struct ExecBlock : ExecNode {
    using ExecNode::ExecNode;
    ExecBlock *AsBlock() override { return this; }

    std::vector<std::unique_ptr<ExecNode>> children;
    ExecBlock *parent = nullptr; // the block that held this one; null at the top
    // The label name of a pending jump. The top-level runner of each thread installs its own
    // string; an inner block takes its parent's each time it starts.
    QString *jumpTarget = nullptr;
    // The If chain among the children: -1 no If seen, 0 a branch was taken, 1 every condition
    // so far was false. -1 each time the block starts.
    int ifState = -1;
};

// The state of one thread that runs a job: the job thread and the background thread each
// have one. Only that thread touches it, except `resetRequest`, which Reset sets from any
// thread.
struct RunContext {
    RunContext(CMachineBase &machine, platform::Event quit)
        : machine(&machine), quit(std::move(quit))
    {
    }

    // The configuration of the part being run, taken as it began (runPart, and the background
    // block as it starts); unset outside a part.
    std::optional<MachineConfig> partConfig;
    // partConfig, or the machine's configuration as it is now when no part runs (an executor
    // run on its own).
    MachineConfig Config() const;

    CMachineBase *machine;
    ExecBlock *block = nullptr;    // the top-level block the thread runs
    ExecNode *current = nullptr;   // the record being executed
    std::atomic<bool> resetRequest{false};
    // Set by a mark executor that fails: the part is not marked whole. The Root clears it
    // before each part and counts the part as failed when it is set.
    bool partFailed = false;
    // Set once the alert about an Else without an If has been shown in this job run: the
    // Background block runs such a node over and over, and the operator is told once.
    bool elseWithoutIfShown = false;
    // The Get Variable executor's result; it keeps its content from one Get to the next.
    QString value;
    // The Home executor's target in controller steps: X, Y, Z, W.
    std::array<std::int32_t, 4> home{};
    // Set when the machine closes: every wait of an executor ends at once.
    platform::Event quit;
};

// Waits `milliseconds` (0 or less: not at all) unless the machine closes first; false when it
// closed.
bool SleepUnlessClosing(const RunContext &ctx, std::int64_t milliseconds);

} // namespace machine
