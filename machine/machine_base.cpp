/*
 * Gives every machine operation a do-nothing default: most answer false or zero, and a few that
 * callers chain or poll answer true or a ready state. Close and RaiseAbort still set their flags.
 * The real shared state here is the hot-input masks, packed into one atomic, and the configuration
 * snapshot, copied under the mutex that LockConfig also takes.
 */
#include "machine/machine_base.h"

namespace machine {

CMachineBase::CMachineBase(model::ProgramMessages *owner, const QString &section)
    : m_pOwner(owner), m_strSection(section)
{
}

CMachineBase::~CMachineBase() = default;

QString CMachineBase::GetErrorText(std::uint32_t)
{
    return {};
}

int CMachineBase::Reserved1()
{
    return 0;
}

bool CMachineBase::Open()
{
    return false;
}

bool CMachineBase::Close()
{
    // The stop flag is set although nothing is held to close, and false is returned, as Open does.
    m_bStop = true;
    return false;
}

bool CMachineBase::StartJob()
{
    return false;
}

bool CMachineBase::Jog(const JogRequest &)
{
    return false;
}

bool CMachineBase::Pause(std::uint32_t)
{
    return false;
}

bool CMachineBase::Resume()
{
    return false;
}

bool CMachineBase::Abort()
{
    return false;
}

bool CMachineBase::HomeAsync()
{
    return false;
}

bool CMachineBase::Home(int, int, int, int, int)
{
    return false;
}

bool CMachineBase::Reset()
{
    return false;
}

bool CMachineBase::SendSpeed()
{
    return false;
}

bool CMachineBase::SendMotorConfig()
{
    return false;
}

bool CMachineBase::Initialize()
{
    return false;
}

int CMachineBase::AddNode(unsigned, const QString &, unsigned, model::TreeItem, int, const QString &)
{
    return 0;
}

bool CMachineBase::QueryValue(int)
{
    return false;
}

int CMachineBase::SendStrokes(geometry::StrokeTransform *, bool, bool)
{
    // SEND_DONE tells the caller the shape was marked whole, though nothing was sent.
    return SEND_DONE;
}

bool CMachineBase::LcdWrite(const std::uint8_t *, std::size_t)
{
    return false;
}

bool CMachineBase::LcdCommand(std::uint16_t, std::uint16_t)
{
    return false;
}

int CMachineBase::GetState(std::uint16_t *)
{
    return MACHINE_READY;
}

bool CMachineBase::IsOk()
{
    return false;
}

int CMachineBase::Acquire()
{
    return 1;
}

void CMachineBase::Release() {}

bool CMachineBase::Reserved24()
{
    return true;
}

bool CMachineBase::IsStandalone()
{
    return false;
}

bool CMachineBase::OpenAuxPort(datasources::AuxPortSettings *)
{
    return false;
}

bool CMachineBase::OpenTcp(datasources::TcpPortSettings *)
{
    return false;
}

void CMachineBase::WaitBackground() {}

int CMachineBase::GetAudibleOutput()
{
    return 0;
}

bool CMachineBase::Trigger(TriggerStamp)
{
    return false;
}

bool CMachineBase::JobRunning() const
{
    return false;
}

bool CMachineBase::DeviceAttached() const
{
    return false;
}

void CMachineBase::RaiseAbort()
{
    // The flag is set before the wake, so that a job thread woken from its trigger wait already
    // sees the abort.
    m_bAbort = true;
    WakeTriggerWait(*this);
}

int CMachineBase::GetReadyOutput()
{
    return 0;
}

bool CMachineBase::IsJobStarted()
{
    return m_bJobStarted;
}

void CMachineBase::SetAudible(bool) {}
void CMachineBase::SetReady(bool) {}
void CMachineBase::SetFault(bool) {}
void CMachineBase::SetComplete(bool) {}

bool CMachineBase::SetOutputByName(const QString &, bool)
{
    return true;
}

bool CMachineBase::SetOutputBit(std::int16_t, bool)
{
    return true;
}

bool CMachineBase::GetVersion(std::uint32_t *version, std::uint16_t *board, std::uint32_t *config,
                              std::uint16_t *unit, std::uint16_t *faults)
{
    // Each non-null pointer gets 0 and the call succeeds, so a caller reads a zero version rather
    // than stale values.
    if (version)
        *version = 0;
    if (board)
        *board = 0;
    if (config)
        *config = 0;
    if (unit)
        *unit = 0;
    if (faults)
        *faults = 0;
    return true;
}

void CMachineBase::SignalBuffer() {}

bool CMachineBase::SetHotInput(std::uint32_t first, std::uint32_t second)
{
    // The masks count as in force at once, because there is no controller here to refuse them.
    RememberHotInputs(first, second);
    return true;
}

HotInputRecord CMachineBase::HotInputsInForce() const
{
    // Both masks come from one load, so a reader never pairs the first mask of one SetHotInput
    // with the second of another.
    const std::uint64_t both = m_hotInputsInForce.load();
    return HotInputRecord{std::uint32_t(both), std::uint32_t(both >> 32)};
}

void CMachineBase::RememberHotInputs(std::uint32_t first, std::uint32_t second)
{
    // With second in the high 32 bits, first 0xF and second 0x2 store 0x000000020000000F, which
    // HotInputsInForce splits back into (0xF, 0x2).
    m_hotInputsInForce.store(std::uint64_t(second) << 32 | first);
}

bool CMachineBase::GetInputOutput(std::uint32_t *, std::uint32_t *)
{
    return true;
}

bool CMachineBase::IsPartPresent()
{
    return true;
}

bool CMachineBase::GetPosition(std::int32_t *w, std::int32_t *x, std::int32_t *y, std::int32_t *z)
{
    for (std::int32_t *p : {w, x, y, z})
        if (p)
            *p = 0;
    return false;
}

bool CMachineBase::GetEncoderUpdate(std::array<std::uint8_t, EncoderRecord::kSize> &)
{
    return false;
}

int CMachineBase::Reserved46()
{
    return 0;
}

int CMachineBase::Reserved47()
{
    return 0;
}

MachineConfig CMachineBase::ConfigSnapshot() const
{
    // The lock is held for the whole copy, so the six fields come from one state and never from
    // half a change made under LockConfig.
    const std::lock_guard lock(m_configMutex);
    return {m_geometry, m_dHpglScale, m_offset, m_motor, m_homeCode, m_strHomeFirst};
}

bool CMachineBase::IsDisabled()
{
    return m_bDisabled != 0;
}

bool CMachineBase::IsHeadEnabled()
{
    return true;
}

bool CMachineBase::IsOpen()
{
    return m_bOpen;
}

bool CMachineBase::TestInterrupt()
{
    return true;
}

bool CMachineBase::ArmTrigger()
{
    return true;
}

bool CMachineBase::ResolveConfig()
{
    // The resolved name is just the XY configuration name. CSetup::resolvedConfigName swaps
    // m_strConfigXY around this call to learn what a name resolves to.
    m_strConfigName = m_strConfigXY;
    return false;
}

std::shared_ptr<datasources::CAuxPort> CMachineBase::AuxPort() const
{
    return nullptr;
}

std::shared_ptr<datasources::CTcpPort> CMachineBase::TcpPort() const
{
    return nullptr;
}

std::stop_token CMachineBase::PortStopToken() const
{
    return {};
}

} // namespace machine
