/*
 * Forwards a variable's value change to the installed display service, if one is installed.
 */
#include "model/variable_display.h"

#include "platform/service.h"

namespace model {

void SendRemoteValue(const QString &name, Atom atom, const QString &value)
{
    if (const std::shared_ptr<VariableDisplay> display = platform::Service<VariableDisplay>::Get())
        display->sendRemoteValue(name, atom, value);
}

} // namespace model
