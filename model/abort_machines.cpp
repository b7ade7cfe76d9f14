/*
 * Forwards AbortMachines to the installed MachineAborter service and does nothing when none is
 * installed.
 */
#include "model/abort_machines.h"

#include "platform/service.h"

namespace model {

void AbortMachines()
{
    if (const std::shared_ptr<MachineAborter> aborter = platform::Service<MachineAborter>::Get())
        aborter->abortMachines();
}

} // namespace model
