#pragma once

#include "platform/system_power.h"

namespace shell {

// The program's last step, after the main window and the DDE service have ended: when it runs
// embedded (the NtEmbedded switch, which the settings take only from a protected store), the
// machine is powered off through `power`. A refused power-off goes to the trace; the program
// ends either way. True when the power-off was asked for and accepted.
bool PowerOffWhenEmbedded(platform::SystemPower &power);

} // namespace shell
