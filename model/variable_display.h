#pragma once

#include "model/atom_table.h"

#include <QString>

namespace model {

// Told about the value changes of the variables whose display flag is set (the document's
// automation link installs it). Called on the thread that changed the value.
class VariableDisplay {
public:
    virtual ~VariableDisplay() = default;
    virtual void sendRemoteValue(const QString &name, Atom atom, const QString &value) = 0;
};

// Installs the observer used from now on; nullptr means nobody is told.
void InstallVariableDisplay(VariableDisplay *display);
// Passes a change to the installed observer, if any.
void SendRemoteValue(const QString &name, Atom atom, const QString &value);

} // namespace model
