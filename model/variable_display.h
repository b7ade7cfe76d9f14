#pragma once

#include "model/atom_table.h"

#include <QString>

namespace model {

// Told about the value changes of the variables whose display flag is set (the document's
// automation link installs it as platform::Service<VariableDisplay>). Called on the thread that changed the value.
class VariableDisplay {
public:
    virtual ~VariableDisplay() = default;
    virtual void sendRemoteValue(const QString &name, Atom atom, const QString &value) = 0;
};

// Passes a change to the installed observer; without one nobody is told.
void SendRemoteValue(const QString &name, Atom atom, const QString &value);

} // namespace model
