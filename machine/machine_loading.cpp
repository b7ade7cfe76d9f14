// Loading, homing and moving the machines of the configuration (the main frame's entry points).

#include "machine/setup.h"

#include "machine/port_values.h"
#include "model/fixed16.h"
#include "model/program_messages.h"
#include "platform/user_dialogs.h"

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

    m_nMenuItems = 0;
    for (std::size_t i = 0; i < m_machines.size(); ++i) {
        CMachineBase &machine = *m_machines[i];
        machine.m_nIndex = int(i);
        if (menu)
            menu->AddMachineMenu(machine);
        ++m_nMenuItems;
        if (!openMachine(i))
            return false;
    }
    return true;
}

bool CSetup::ReloadMachine(std::size_t index, MachineMenu *menu)
{
    if (index >= m_machines.size() || index >= m_names.size())
        return false;
    m_machines[index]->Close();
    // The device host needs a moment to offer a controller again after it was closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QString refused;
    m_machines[index] = readMachine(m_names[index], refused);
    m_keysRefused[index] = refused;
    CMachineBase &machine = *m_machines[index];
    machine.m_nIndex = int(index);
    if (index == m_nMenuItems) {
        if (menu)
            menu->AddMachineMenu(machine);
        ++m_nMenuItems;
    }
    return openMachine(index);
}

bool CSetup::openMachine(std::size_t index)
{
    CMachineBase &machine = *m_machines[index];
    if (!machine.Open()) {
        ReadAxisConfig(machine);
        return false;
    }
    // A machine whose own keys or axis values it cannot use is not loaded: like one that
    // fails a later step, it gets none of its set-up and nothing is homed.
    QString refused;
    const bool axesTaken = ReadAxisConfig(machine, &refused);
    if (const QString keysRefused = KeysRefused(index); !keysRefused.isEmpty())
        refused = keysRefused;
    if (!axesTaken || !refused.isEmpty()) {
        platform::AlertBox(machine.m_strSection, refused);
        return false;
    }
    return StartMachine(machine);
}

bool CSetup::StartMachine(CMachineBase &machine) const
{
    // Each step must answer exactly true; the first that does not ends the start.
    datasources::AuxPortSettings aux = AuxPortSettingsOf(m_aux);
    datasources::TcpPortSettings tcp = TcpPortSettingsOf(m_tcp);
    return machine.Initialize() && machine.SendMotorConfig() && machine.SendSpeed()
        && machine.OpenAuxPort(&aux) && machine.OpenTcp(&tcp) && machine.ArmTrigger();
}

bool CSetup::ApplyAuxPort(const datasources::AuxPortSettings &settings, CMachineBase &machine, QString *message)
{
    m_aux = AuxPortValuesOf(settings, m_aux);
    datasources::AuxPortSettings opened = AuxPortSettingsOf(m_aux);
    machine.OpenAuxPort(&opened);
    return WriteAuxPort(message);
}

bool CSetup::ApplyTcp(const datasources::TcpPortSettings &settings, CMachineBase &machine, QString *message)
{
    m_tcp = TcpPortValuesOf(settings);
    datasources::TcpPortSettings opened = TcpPortSettingsOf(m_tcp);
    machine.OpenTcp(&opened);
    return WriteTcp(message);
}

FieldValues CSetup::FieldValuesOf(const CMachineBase &machine)
{
    FieldValues values;
    values.disabled = machine.m_bDisabled != 0;
    values.name = machine.m_strName;
    values.configXY = machine.m_strConfigXY;
    values.configStylus = machine.m_strConfigStylus;
    values.configZ = machine.m_strConfigZ;
    values.configW = machine.m_strConfigW;
    QString *offsets[] = {&values.offsetX, &values.offsetY, &values.offsetZ, &values.offsetW};
    for (std::size_t i = 0; i < 4; ++i)
        *offsets[i] = model::FormatFixed(machine.m_offset[i], 3);
    values.hpglScale = QString::number(machine.m_dHpglScale);
    return values;
}

bool CSetup::ApplyField(const FieldValues &values, CMachineBase &machine, QString *message)
{
    if (const FieldProblem problem = CheckFieldValues(values); problem.entry != FieldEntry::None) {
        if (message)
            *message = problem.message;
        return false;
    }
    machine.m_strName = values.name;
    machine.m_bDisabled = values.disabled ? 1 : 0;
    machine.m_strConfigXY = values.configXY;
    machine.m_strConfigStylus = values.configStylus;
    machine.m_strConfigZ = values.configZ;
    machine.m_strConfigW = values.configW;
    const QString *offsets[] = {&values.offsetX, &values.offsetY, &values.offsetZ, &values.offsetW};
    for (std::size_t i = 0; i < 4; ++i)
        machine.m_offset[i] = model::ParseFixed(*offsets[i]);
    machine.ResolveConfig();
    machine.m_dHpglScale = HpglScaleOf(values);
    const bool written = WriteMachine(machine, message);
    // The controller keeps the axis and speed values it has when the chosen configurations
    // hold one it cannot use: the speeds are read before the axes are taken.
    QString refused;
    const std::optional<SpeedValues> speeds =
        speedsOf(machine, machine.m_nSpeedSelect, machine.m_nDepthSelect, &refused);
    if (!speeds || !ReadAxisConfig(machine, &refused)) {
        if (message)
            *message = written ? refused : *message + QStringLiteral("\n\n") + refused;
        return false;
    }
    machine.m_speed = *speeds;
    machine.Initialize();
    machine.SendMotorConfig();
    machine.SendSpeed();
    return written;
}

bool CSetup::ApplyStylusLevels(const StylusLevels &levels, CMachineBase &machine, QString *message)
{
    const std::optional<SpeedValues> speeds = speedsOf(machine, levels.speed, levels.depth, message);
    if (!speeds)
        return false;
    machine.m_nSpeedSelect = levels.speed;
    machine.m_nDepthSelect = levels.depth;
    const bool written = WriteSpeedSelect(machine, message);
    machine.m_speed = *speeds;
    machine.SendSpeed();
    return written;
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
