/*
 * Powers the machine off only when the embedded switch is set, tracing why a refused power-off
 * failed.
 */
#include "shell/shut_down.h"

#include "machine/trace.h"
#include "platform/process_settings.h"

namespace shell {

bool PowerOffWhenEmbedded(platform::SystemPower &power)
{
    if (platform::Switches().ntEmbedded == 0)
        return false;
    QString reason;
    if (power.PowerOff(&reason))
        return true;
    machine::Trace(u"Kavelmark: the machine was not powered off: %s", reason);
    return false;
}

} // namespace shell
