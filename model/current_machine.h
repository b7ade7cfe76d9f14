#pragma once

#include "model/tree_item.h"

#include <QString>

namespace model {

// The machine that the frame's commands address, as the job model reaches it. The frame
// installs an implementation that forwards to its current machine.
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
};

// Installs the machine used from now on; nullptr means there is no current machine.
void InstallCurrentMachine(CurrentMachine *machine);
CurrentMachine *GetCurrentMachine();

} // namespace model
