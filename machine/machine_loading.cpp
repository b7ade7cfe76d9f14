// Loading, homing and moving the machines of the configuration (the main frame's entry points).

#include "machine/setup.h"

#include "model/program_messages.h"

#include <chrono>
#include <thread>

namespace machine {

void CSetup::CloseMachines()
{
    for (const auto &machine : m_machines)
        machine->Close();
}

bool CSetup::LoadMachines(MachineMenu *menu)
{
    while (!m_machines.empty()) {
        m_machines.front()->Close();
        m_machines.erase(m_machines.begin());
    }
    if (menu)
        menu->ClearMachineMenu();
    // The device host needs a moment to offer a controller again after it was closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReadMachines();

    for (std::size_t i = 0; i < m_machines.size(); ++i) {
        CMachineBase &machine = *m_machines[i];
        machine.m_nIndex = int(i);
        if (menu)
            menu->AddMachineMenu(machine);
        const bool opened = machine.Open();
        ReadAxisConfig(machine);
        if (!opened)
            return false;
        // Each step must answer exactly true; the first that does not ends the loading.
        if (!machine.Initialize() || !machine.SendMotorConfig() || !machine.SendSpeed()
            || !machine.ArmTrigger())
            return false;
    }
    return true;
}

bool CSetup::HomeMachine(CMachineBase *machine)
{
    return machine && machine->HomeAsync();
}

bool CSetup::MoveHead(CMachineBase *machine, int x, int y, int z, int w, bool bStop) const
{
    if (machine) {
        // The request carries W before Z.
        return machine->Jog(JogRequest{bStop ? 0 : 20, x, y, w, z});
    }
    if (m_pOwner) {
        m_pOwner->Send({}, model::MakeMessage(model::WM_POSITION_XY, x, y));
        m_pOwner->Send({}, model::MakeMessage(model::WM_POSITION_ZW, w, z));
    }
    return true;
}

} // namespace machine
