#pragma once

#include "model/expr_services.h"
#include "model/tree_item.h"

#include <QString>

#include <memory>

namespace model {

// The machine that the frame's commands address, as the job model reaches it. The frame
// installs an implementation that forwards to its current machine as
// platform::Service<CurrentMachine>.
class CurrentMachine {
public:
    virtual ~CurrentMachine() = default;
    // True for a controller that runs jobs by itself.
    virtual bool IsStandalone() = 0;
    // Hands the machine one record: the node kind, its text and the text's length in
    // characters including the terminator, the tree entry, a flag the machines of this
    // program do not read, and the node's display name. Nonzero when the record was taken.
    virtual int AddNode(unsigned kind, const QString &text, unsigned length, TreeItem item, int flag,
                        const QString &name) = 0;
    // The machine as the expression function '%head' reads it, for the preview's evaluations;
    // nullptr while there is no current machine. Valid until the next call.
    virtual const MachineIdentity *Identity() = 0;
};

// The installed machine, held for the caller's use; nullptr when there is no current machine.
std::shared_ptr<CurrentMachine> GetCurrentMachine();

} // namespace model
