#include "model/current_machine.h"

#include <atomic>

namespace model {

namespace {

std::atomic<CurrentMachine *> g_machine{nullptr};

} // namespace

void InstallCurrentMachine(CurrentMachine *machine)
{
    g_machine.store(machine);
}

CurrentMachine *GetCurrentMachine()
{
    return g_machine.load();
}

} // namespace model
