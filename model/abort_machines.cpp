#include "model/abort_machines.h"

#include <atomic>

namespace model {

namespace {

std::atomic<MachineAborter *> g_aborter{nullptr};

} // namespace

void InstallMachineAborter(MachineAborter *aborter)
{
    g_aborter.store(aborter);
}

void AbortMachines()
{
    if (MachineAborter *aborter = g_aborter.load())
        aborter->abortMachines();
}

} // namespace model
