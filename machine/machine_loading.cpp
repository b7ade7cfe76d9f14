// Loading, homing and moving the machines of the configuration (the main frame's entry points).

#include "machine/setup.h"

#include "machine/port_values.h"
#include "machine/run_status.h"
#include "machine/setup_p.h"
#include "model/fixed16.h"
#include "model/program_messages.h"
#include "platform/user_dialogs.h"

#include <QLocale>

#include <chrono>
#include <thread>
#include <utility>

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
        // Opened, it would take jobs and triggers with none of its settings: it is closed and
        // sits everything out until a loading takes its settings.
        machine.Close();
        machine.m_bSectionRefused = true;
        PostMachineStatus(machine, QStringLiteral("Disabled"));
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
    values.hpglScale = QString::number(machine.m_dHpglScale, 'f', QLocale::FloatingPointShortest);
    return values;
}

bool CSetup::ApplyField(const FieldValues &values, CMachineBase &machine, QString *message)
{
    const auto refuse = [message](const QString &why) {
        if (message)
            *message = why;
        return false;
    };
    if (const FieldProblem problem = CheckFieldValues(values); problem.entry != FieldEntry::None)
        return refuse(problem.message);
    MachineKeys keys;
    keys.name = values.name;
    keys.disabled = values.disabled ? 1 : 0;
    keys.offsets = {OffsetOf(values.offsetX), OffsetOf(values.offsetY), OffsetOf(values.offsetZ),
                    OffsetOf(values.offsetW)};
    keys.configXY = values.configXY;
    keys.configZ = values.configZ;
    keys.configW = values.configW;
    keys.configStylus = values.configStylus;
    keys.configName = resolvedConfigName(machine, values.configXY);
    keys.hpglScale = HpglScaleOf(values);

    // Everything the machine is to take is read and checked before anything is written or
    // taken: the speeds come first, as ReadSpeedDepth reads them.
    QString refused;
    const std::optional<SpeedValues> speeds =
        speedsOf(keys.configXY, keys.configStylus, machine.m_nSpeedSelect, machine.m_nDepthSelect, &refused);
    const std::optional<AxisConfig> axes =
        speeds ? axisConfigOf(keys.configName, keys.configZ, keys.configW, keys.hpglScale, &refused) : std::nullopt;
    if (!axes)
        return refuse(refused);
    if (!writeMachine(machine.m_strSection, keys, message))
        return false;
    {
        // The machine's threads take the new configuration from their next part or homing on.
        const auto lock = machine.LockConfig();
        takeKeys(machine, keys);
        takeAxisConfig(machine, *axes);
        machine.m_speed = *speeds;
    }
    machine.Initialize();
    machine.SendMotorConfig();
    machine.SendSpeed();
    return true;
}

QString CSetup::resolvedConfigName(CMachineBase &machine, const QString &configXY)
{
    const QString configured = std::exchange(machine.m_strConfigXY, configXY);
    const QString resolved = machine.m_strConfigName;
    machine.ResolveConfig();
    machine.m_strConfigXY = configured;
    return std::exchange(machine.m_strConfigName, resolved);
}

bool CSetup::ApplyStylusLevels(const StylusLevels &levels, CMachineBase &machine, QString *message)
{
    const std::optional<SpeedValues> speeds =
        speedsOf(machine.m_strConfigXY, machine.m_strConfigStylus, levels.speed, levels.depth, message);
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
