#include "machine/machine_norq3.h"

#include "datasources/aux_port.h"
#include "datasources/machine_events.h"
#include "datasources/tcp_port.h"
#include "datasources/system_error_text.h"
#include "machine/device_channel_frames.h"
#include "machine/homing_sequence.h"
#include "machine/input_rules.h"
#include "machine/setup.h"
#include "machine/trace.h"
#include "model/debug_log.h"
#include "model/io_bit_code.h"
#include "model/io_conditions.h"
#include "model/language.h"
#include "platform/device_channel.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/text_codec.h"
#include "platform/user_dialogs.h"
#include "platform/worker_stop.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {

using namespace std::chrono_literals;

constexpr char kInitialStatus[] = "Device not Initialized";
constexpr int kIoctlTries = 10;
constexpr auto kIoctlPause = 10ms;
// How long one synchronous request may wait for the device host's answer.
constexpr std::chrono::milliseconds kRequestTimeout{5000};
constexpr std::uint16_t kMotorBits = STATE_MOTOR_MASK;
// A parallel-port device takes its records in one synchronous request; a block of 200
// records is done long before this.
constexpr std::chrono::milliseconds kParallelWriteLimit = std::chrono::hours(1);

QString text(int id)
{
    return model::g_language.GetString(id);
}

std::string pathText(const std::filesystem::path &path)
{
    return path.string();
}

// Statuses with which the device host ends requests of a unit that is going away.
bool goneStatus(NtStatus status)
{
    return status == STATUS_DEVICE_REMOVED || status == STATUS_DEVICE_NOT_CONNECTED ||
           status == STATUS_NO_SUCH_DEVICE || status == STATUS_DELETE_PENDING ||
           status == STATUS_CANCELLED;
}

} // namespace

bool IsControllerName(const QString &name)
{
    return name.startsWith(QLatin1String("USB")) || name.startsWith(QLatin1String("LPT"));
}

bool IsParallelName(const QString &name)
{
    return name.contains(QLatin1String("LPT"));
}

int BlockSizeForName(const QString &name)
{
    return IsParallelName(name) ? 200 : 50;
}

int ErrnoOfStatus(NtStatus status)
{
    switch (status) {
    case STATUS_SUCCESS:
        return 0;
    case STATUS_NO_SUCH_DEVICE:
    case STATUS_DEVICE_NOT_CONNECTED:
    case STATUS_DEVICE_REMOVED:
    case STATUS_DELETE_PENDING:
        return ENODEV;
    case STATUS_ACCESS_DENIED:
        return EBUSY;
    case STATUS_IO_TIMEOUT:
    case STATUS_TIMEOUT:
        return ETIMEDOUT;
    case STATUS_CANCELLED:
        return ECANCELED;
    case STATUS_INVALID_DEVICE_REQUEST:
    case STATUS_NOT_IMPLEMENTED:
        return ENOTTY;
    case STATUS_INVALID_PARAMETER:
    case STATUS_BUFFER_TOO_SMALL:
        return EINVAL;
    case STATUS_INSUFFICIENT_RESOURCES:
        return ENOMEM;
    default:
        return EIO;
    }
}

std::filesystem::path DeviceDirectory()
{
    // A development run or a test names the folder of the device host it started.
    if (const char *named = std::getenv("KAVEL_DEVICE_DIR"); named && *named)
        return named;
    const platform::SettingsStore store(
        platform::SettingsStore::PathForProgram(platform::ProgramDirectory()));
    if (const auto value =
            store.ReadString(platform::SettingsStore::kMachineKey, u"DeviceDirectory");
        value && !value->isEmpty())
        return std::filesystem::path(QFile::encodeName(*value).toStdString());
    if (store.IsProtected())
        return "/run/kavelusb";
    return channel::DefaultDeviceDirectory();
}

QStringList EnumUsbMachines(const std::filesystem::path &deviceDirectory,
                            const QStringList &selected)
{
    QStringList available;
    for (const auto &path : platform::EnumerateDevices(deviceDirectory)) {
        auto opened = platform::DeviceChannel::open(path, kRequestTimeout);
        if (!opened.channel)
            continue;
        std::array<std::uint8_t, VersionRecord::kSize> buffer{};
        const auto status = opened.channel->deviceIoControl(ControlCode(CMD_VERSION), buffer,
                                                            buffer, kRequestTimeout);
        if (status.succeeded() && status.information == VersionRecord::kSize) {
            VersionRecord version;
            DecodeRecord(buffer, version);
            const QString name = QStringLiteral("USB%1").arg(int(version.unit) + 1);
            if (!selected.contains(name) && !available.contains(name))
                available << name;
        }
        std::this_thread::sleep_for(kIoctlPause);
    }
    return available;
}

CMachineNorq3::CMachineNorq3(model::ProgramMessages *owner, const QString &name,
                             std::int16_t interrupt)
    : CMachineBase(owner, name),
      m_deviceDirectory(DeviceDirectory()),
      m_bParallel(IsParallelName(name)),
      m_nBlockSize(BlockSizeForName(name)),
      m_strokeEncoder(m_nBlockSize)
{
    m_open.interrupt = std::uint32_t(std::int32_t(interrupt));
    const QByteArray bytes = platform::EncodeWindows1252(name);
    SetMachineName(m_open, std::string_view(bytes.constData(), std::size_t(bytes.size()))
                               .substr(0, OpenRecord::kMachineNameSize - 1));
    std::memcpy(m_status.data(), kInitialStatus, sizeof kInitialStatus);
}

CMachineNorq3::~CMachineNorq3()
{
    m_bStop = true;
    m_bAbort = true;
    m_jobs.RequestStop();
    stopPortWaits();
    stopEventThread();
    m_jobs.Stop([this] { cancelRequests(); });
}

void CMachineNorq3::cancelRequests()
{
    if (const auto channel = device())
        channel->cancelIo();
}

std::shared_ptr<platform::DeviceChannel> CMachineNorq3::device() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_device;
}

QString CMachineNorq3::StatusText() const
{
    std::lock_guard lock(m_statusMutex);
    const auto end = std::find(m_status.begin(), m_status.end(), std::uint8_t(0));
    return platform::DecodeWindows1252(
        QByteArrayView(reinterpret_cast<const char *>(m_status.data()), end - m_status.begin()));
}

void CMachineNorq3::post(model::ProgramMessageId id, std::int64_t wParam, std::int64_t lParam,
                         const QString &message)
{
    if (!m_pOwner)
        return;
    model::ProgramMessage m;
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    m.text = message;
    m_pOwner->Post(std::move(m));
}

// ---------------------------------------------------------------------------------------
// Device access

bool CMachineNorq3::DoIoctl(std::uint32_t code, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out, std::uint32_t *returned)
{
    if (out.size() >= 2) {
        out[0] = 0xEF;
        out[1] = 0xFE;
    }
    if (returned)
        *returned = 0xBBDDEEFFu;
    NtStatus lastStatus = STATUS_SUCCESS;
    for (int failures = 0;;) {
        const auto channel = device();
        if (!channel || m_deviceRemoved.isSet() || m_quit.isSet())
            return false;
        const platform::IoStatus status = channel->deviceIoControl(code, in, out, kRequestTimeout);
        std::this_thread::sleep_for(kIoctlPause);
        if (status.succeeded()) {
            if (returned)
                *returned = status.information;
            return true;
        }
        if (!channel->connected())
            m_deviceRemoved.set();
        lastStatus = status.status;
        Trace(u"Kavelmark: cmd %x bytes %d status %x error %x", code, status.information, 0,
              ErrnoOfStatus(lastStatus));
        if (++failures == kIoctlTries) {
            platform::AlertBox(m_strSection, GetErrorText(std::uint32_t(ErrnoOfStatus(lastStatus))));
            return false;
        }
    }
}

bool CMachineNorq3::command(std::uint32_t cmd, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out, std::uint32_t *returned)
{
    return DoIoctl(ControlCode(cmd), in, out, returned);
}

bool CMachineNorq3::read(std::uint32_t cmd, std::span<std::uint8_t> out)
{
    std::uint32_t returned = 0;
    return command(cmd, {}, out, &returned) && returned == out.size();
}

bool CMachineNorq3::readState(std::uint16_t &state)
{
    std::array<std::uint8_t, 2> word{};
    if (!read(CMD_GET_STATE, word))
        return false;
    state = le::GetU16(word, 0);
    return true;
}

bool CMachineNorq3::readPosition(PositionRecord &position)
{
    std::array<std::uint8_t, PositionRecord::kSize> bytes{};
    if (!read(CMD_GET_POSITION, bytes))
        return false;
    DecodeRecord(bytes, position);
    return true;
}

CMachineNorq3::WriteResult CMachineNorq3::WriteRecords(std::span<const std::uint8_t> bytes,
                                                       std::chrono::milliseconds timeout,
                                                       bool watchAbort)
{
    const auto channel = device();
    if (!channel || m_deviceRemoved.isSet())
        return {WriteOutcome::Removed, STATUS_DEVICE_REMOVED};

    if (m_bParallel) {
        const auto limit = timeout.count() < 0 ? kParallelWriteLimit : timeout;
        const platform::IoStatus status =
            channel->deviceIoControl(ControlCode(CMD_WRITE), bytes, {}, limit);
        if (status.succeeded())
            return {WriteOutcome::Written, status.status};
        if (status.status == STATUS_IO_TIMEOUT)
            return {WriteOutcome::TimedOut, status.status};
        return {WriteOutcome::Failed, status.status};
    }

    platform::Overlapped request{platform::Event(platform::Event::Reset::Manual)};
    const platform::IoStatus started = channel->write(bytes, request);
    if (!started.pending()) {
        if (started.succeeded())
            return {WriteOutcome::Written, started.status};
        return {WriteOutcome::Failed, started.status, false};
    }

    std::vector<platform::Event> waits{request.event(), m_deviceRemoved};
    if (watchAbort)
        waits.push_back(m_abort);
    const auto signalled = platform::Event::waitAny(waits, timeout);

    if (signalled == 0u) {
        const platform::IoStatus done = request.status();
        if (done.succeeded())
            return {WriteOutcome::Written, done.status};
        // A write that ends because its device went away is a removal, not a write error,
        // whichever of the two the device host reported first.
        if (goneStatus(done.status) || m_deviceRemoved.isSet() || !channel->connected())
            return {WriteOutcome::Removed, done.status};
        return {WriteOutcome::Failed, done.status};
    }
    if (signalled == 1u) {
        channel->cancelIo();
        request.event().wait(std::chrono::milliseconds(-1));
        return {WriteOutcome::Removed, STATUS_DEVICE_REMOVED};
    }
    if (signalled == 2u) {
        if (!request.event().wait(kAbortTimeout)) {
            Trace(u"Abort recv.d but overlapp didn't finish");
            channel->cancelIo();
            request.event().wait(std::chrono::milliseconds(-1));
        }
        return {WriteOutcome::Aborted, STATUS_CANCELLED};
    }
    channel->cancelIo();
    request.event().wait(std::chrono::milliseconds(-1));
    return {WriteOutcome::TimedOut, STATUS_IO_TIMEOUT};
}

CMachineNorq3::WriteResult CMachineNorq3::writeRecord(const MotionRecord &record,
                                                      std::chrono::milliseconds timeout)
{
    const MotionRecordBytes bytes = EncodeMotionRecord(record);
    return WriteRecords(bytes, timeout, false);
}

QString CMachineNorq3::GetErrorText(std::uint32_t error)
{
    if (!device())
        return QStringLiteral("No Device attached");
    if (m_deviceRemoved.isSet())
        return QStringLiteral("Device Removed");
    return datasources::GetSystemErrorText(int(error));
}

bool CMachineNorq3::Open()
{
    m_nBlockSize = BlockSizeForName(m_strSection);
    m_open.ownerWindow = 0;

    const QByteArray name = platform::EncodeWindows1252(m_strSection);
    const auto path = channel::DevicePath(
        m_deviceDirectory, std::string_view(name.constData(), std::size_t(name.size())));
    platform::OpenResult opened = platform::DeviceChannel::open(path, kRequestTimeout);
    if (!opened.channel) {
        const QString message =
            platform::Format(text(327), QString::fromStdString(pathText(path)),
                             datasources::GetSystemErrorText(ErrnoOfStatus(opened.status)));
        Trace(message);
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Error);
        m_strConfigName = m_strConfigXY;
        return false;
    }
    {
        std::lock_guard lock(m_deviceMutex);
        m_device = std::move(opened.channel);
    }

    // The events travel with CMD_OPEN; the record names them by their place in that list.
    m_open.inputUpdate = 1;
    m_open.motorPaused = 2;
    m_open.deviceRemoved = 3;
    m_open.errorEvent = 4;

    std::uint16_t faults = 0;
    std::uint32_t config = 0;
    std::uint32_t version = 0;
    std::uint16_t board = 0;
    if (!GetVersion(&version, &board, &config, &m_nUnit, &faults)) {
        platform::AlertBox(m_strSection, text(328));
        return false;
    }
    m_nVersion = version;
    m_nBoardVersion = board;
    m_nConfigValue = config;
    m_nFaults = faults;
    if ((version >> 16) != kSupportedVersionWord) {
        platform::AlertBox(m_strSection, platform::Format(text(329), int(version >> 24),
                                                          int((version >> 16) & 0xFF), 4, 2));
        return false;
    }

    ResolveConfig();

    std::array<std::uint8_t, OpenRecord::kSize> record{};
    EncodeRecord(m_open, record);
    const int descriptors[] = {m_inputUpdate.fd(), m_motorPaused.fd(), m_deviceRemoved.fd(),
                               m_errorEvent.fd()};
    platform::IoStatus status;
    {
        std::lock_guard lock(m_statusMutex);
        status = device()->deviceIoControl(ControlCode(CMD_OPEN), record, m_status,
                                           kRequestTimeout, descriptors);
    }
    if (!status.succeeded()) {
        Trace(u"Kavelmark: Failed to get VNorq3");
        platform::AlertBox(m_strSection, GetErrorText(std::uint32_t(ErrnoOfStatus(status.status))));
        return false;
    }

    m_eventThreadDone = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    m_eventThread = std::jthread([this, done = m_eventThreadDone](std::stop_token stop) {
        eventLoop(stop);
        done->set();
    });

    m_bOpen = true;
    m_triggerInput = model::DecodeBitCode(m_io[IO_TRIGGER]);
    m_resetInput = model::DecodeBitCode(m_io[IO_RESET]);
    m_estopInput = model::DecodeBitCode(m_io[IO_ESTOP]);
    m_acknowledgeInput = model::DecodeBitCode(m_io[IO_ACKNOWLEDGE]);
    m_partPresentInput = model::DecodeBitCode(m_io[IO_PART_PRESENT]);
    m_enableInput = model::DecodeBitCode(m_io[IO_ENABLE]);
    m_hotMask = InputBits(m_resetInput) | InputBits(m_estopInput) | InputBits(m_acknowledgeInput);
    m_triggerMask = InputBits(m_triggerInput);
    m_nDone = 0;
    m_nTotal = 0;
    post(model::WM_CYCLE_COUNT, 0, 0);
    return true;
}

void CMachineNorq3::stopEventThread()
{
    m_abort.set();
    m_quit.set();
    if (!m_eventThread.joinable())
        return;
    m_eventThread.request_stop();
    if (!m_eventThreadDone->wait(kThreadJoinLimit)) {
        // A request of the thread is stuck in the device host: cancel it so the thread ends.
        Trace(u"Kavelmark: event thread of %s did not end in time", m_strSection);
        cancelRequests();
    }
    m_eventThread.join();
}

bool CMachineNorq3::Close()
{
    // The job's threads see the machine closing before the device goes.
    m_bStop = true;
    m_bAbort = true;
    m_jobs.RequestStop();
    stopPortWaits();
    stopEventThread();
    m_jobs.Stop([this] { cancelRequests(); });
    std::shared_ptr<datasources::CAuxPort> auxPort;
    std::shared_ptr<datasources::CTcpPort> tcp;
    {
        std::lock_guard lock(m_portMutex);
        auxPort = m_pAuxPort;
        tcp = m_pTcp;
    }
    if (auxPort)
        auxPort->Close();
    if (tcp)
        tcp->Close();
    std::shared_ptr<platform::DeviceChannel> channel;
    {
        std::lock_guard lock(m_deviceMutex);
        channel = std::move(m_device);
    }
    const bool closed = channel != nullptr;
    channel.reset();
    m_bOpen = false;
    post(model::WM_MACHINE_STATUS, m_nIndex, 0, QStringLiteral("Removed"));
    m_bStop = true;
    return closed;
}

bool CMachineNorq3::GetVersion(std::uint32_t *version, std::uint16_t *board,
                               std::uint32_t *config, std::uint16_t *unit, std::uint16_t *faults)
{
    if (version)
        *version = 0;
    if (board)
        *board = 0;
    std::array<std::uint8_t, VersionRecord::kSize> buffer{};
    std::uint32_t returned = 0;
    if (!command(CMD_VERSION, buffer, buffer, &returned) || returned != VersionRecord::kSize)
        return false;
    VersionRecord record;
    DecodeRecord(buffer, record);
    if (version)
        *version = record.driverVersion;
    if (board)
        *board = record.boardVersion;
    if (config)
        *config = record.configValue;
    if (unit)
        *unit = record.unit;
    if (faults)
        *faults = record.errorCount;
    return true;
}

bool CMachineNorq3::ResolveConfig()
{
    if (m_strConfigXY != QLatin1String("Auto")) {
        m_strConfigName = m_strConfigXY;
        return false;
    }
    m_strConfigName = CSetup::SelectConfigByOhms(m_strIniPath, m_nConfigValue);
    return true;
}

// ---------------------------------------------------------------------------------------
// Simple commands

bool CMachineNorq3::statusCommand(std::uint32_t cmd, std::span<const std::uint8_t> in)
{
    std::array<std::uint8_t, 256> status{};
    std::uint32_t returned = 0;
    const bool ok = command(cmd, in, status, &returned);
    if (ok && returned > 0) {
        std::lock_guard lock(m_statusMutex);
        std::copy_n(status.begin(), std::min<std::size_t>(returned, status.size()),
                    m_status.begin());
    }
    return ok;
}

bool CMachineNorq3::Pause(std::uint32_t notify)
{
    std::array<std::uint8_t, 4> flag{};
    le::PutU32(flag, 0, notify);
    return statusCommand(CMD_PAUSE, flag);
}

bool CMachineNorq3::Resume()
{
    return statusCommand(CMD_RESUME);
}

bool CMachineNorq3::SendSpeed()
{
    std::array<std::uint8_t, SpeedRecord::kSize> bytes{};
    EncodeRecord(MakeSpeedRecord(m_speed), bytes);
    return command(CMD_SPEED, bytes);
}

bool CMachineNorq3::SendMotorConfig()
{
    for (int axis = 0; axis < 4; ++axis) {
        std::array<std::uint8_t, MotorRecord::kSize> bytes{};
        EncodeRecord(m_motor[std::size_t(axis)], bytes);
        if (!command(CMD_SET_MOTOR0 + std::uint32_t(axis), bytes))
            return false;
    }
    return true;
}

bool CMachineNorq3::Initialize()
{
    return true;
}

int CMachineNorq3::SendStrokes(geometry::StrokeTransform *t, bool noLeadShift, bool lastPart)
{
    // The driver's status for a write that the controller ended because of an abort.
    constexpr NtStatus kWriteAbortedStatus = 0xE0040201;

    // Hands the encoder's blocks to the device and turns the write's outcome into its answer.
    class BlockWriter : public MotionBlockWriter {
    public:
        explicit BlockWriter(CMachineNorq3 &machine)
            : m_machine(machine)
        {
        }

        bool DeviceReady() override { return m_machine.device() && !m_machine.DeviceRemoved(); }

        Result WriteBlock(std::span<const std::uint8_t> bytes) override
        {
            const WriteResult result = m_machine.WriteRecords(bytes, std::chrono::milliseconds(-1), true);
            switch (result.outcome) {
            case WriteOutcome::Written:
                return Result::Written;
            case WriteOutcome::Failed:
                break;
            default:
                return Result::Interrupted;
            }
            QString text = m_machine.GetErrorText(std::uint32_t(ErrnoOfStatus(result.status)));
            if (text.isEmpty())
                text = platform::Format(u"error return status=%x\n", result.status);
            const int answer = platform::AlertBox(m_machine.m_strSection, text);
            // A write the device refused before it began only stops the sending.
            if (result.started && (answer == platform::IDABORT || result.status == kWriteAbortedStatus))
                m_machine.m_bAbort = true;
            return Result::Failed;
        }

    private:
        CMachineNorq3 &m_machine;
    };

    if (!t)
        return 0;
    m_abort.reset();
    BlockWriter writer(*this);
    return m_strokeEncoder.SendStrokes(*t, noLeadShift, lastPart, platform::Switches().quickLogo != 0, writer);
}

int CMachineNorq3::AddNode(unsigned kind, const QString &text, unsigned, model::TreeItem item, int,
                           const QString &image)
{
    return m_jobs.Builder().AddNode(kind, text, item, image);
}

bool CMachineNorq3::StartJob()
{
    m_abort.reset();
    renewPortStop();
    return m_jobs.StartJob();
}

bool CMachineNorq3::HomeAsync()
{
    return m_jobs.HomeAsync();
}

bool CMachineNorq3::Reset()
{
    m_abort.set();
    m_jobs.Reset();
    return true;
}

void CMachineNorq3::WaitBackground()
{
    m_jobs.WaitBackground();
}

bool CMachineNorq3::QueryValue(int)
{
    return true;
}

bool CMachineNorq3::LcdWrite(const std::uint8_t *bytes, std::size_t length)
{
    return command(CMD_LCD_WRITE, std::span<const std::uint8_t>(bytes, length));
}

bool CMachineNorq3::LcdCommand(std::uint16_t lcdCommand, std::uint16_t delayMs)
{
    std::array<std::uint8_t, LcdCommandRecord::kSize> bytes{};
    EncodeRecord(LcdCommandRecord{lcdCommand, delayMs}, bytes);
    return command(CMD_LCD_COMMAND, bytes);
}

int CMachineNorq3::Acquire()
{
    std::array<std::uint8_t, 1> answer{};
    std::uint32_t returned = 0;
    if (command(CMD_ACQUIRE, {}, answer, &returned) && returned == 1)
        return answer[0];
    platform::AlertBox(m_strSection, QStringLiteral("Acquire device failed"));
    return 0;
}

void CMachineNorq3::Release()
{
    if (device())
        command(CMD_RELEASE);
}

int CMachineNorq3::GetAudibleOutput()
{
    return m_io[IO_AUDIBLE];
}

int CMachineNorq3::GetReadyOutput()
{
    return m_io[IO_READY];
}

bool CMachineNorq3::Trigger()
{
    const platform::Event &trigger = datasources::TriggerEvent();
    if (trigger.isSet())
        return false;
    trigger.set();
    return true;
}

void CMachineNorq3::SignalBuffer()
{
    datasources::BufferEvent().set();
}

bool CMachineNorq3::outputRecord(const OutputRecord &record)
{
    std::array<std::uint8_t, OutputRecord::kSize> bytes{};
    EncodeRecord(record, bytes);
    return command(CMD_OUTPUT, bytes);
}

bool CMachineNorq3::SetOutputBit(std::int16_t number, bool clear)
{
    const auto port = std::uint8_t(std::uint16_t(number) >> 8);
    if (port & 1) {
        platform::AlertBox(m_strSection, platform::Format(text(337), int(number)));
        return false;
    }
    const std::uint32_t bits = std::uint32_t(std::uint16_t(number) & 0xFF) << ((4 * port) % 32);
    return outputRecord(clear ? OutputOff(bits) : OutputOn(bits));
}

void CMachineNorq3::SetAudible(bool on)
{
    if (m_io[IO_AUDIBLE])
        SetOutputBit(m_io[IO_AUDIBLE], !on);
}

void CMachineNorq3::SetReady(bool on)
{
    if (m_io[IO_READY])
        SetOutputBit(m_io[IO_READY], !on);
}

void CMachineNorq3::SetFault(bool on)
{
    if (m_io[IO_FAULT])
        SetOutputBit(m_io[IO_FAULT], !on);
}

void CMachineNorq3::SetComplete(bool on)
{
    if (m_io[IO_COMPLETE])
        SetOutputBit(m_io[IO_COMPLETE], !on);
}

bool CMachineNorq3::SetOutputByName(const QString &outputs, bool off)
{
    model::OutputRecord parsed;
    model::ParseOutputBits(parsed, outputs, off);
    return outputRecord(OutputRecord{parsed.setBits, parsed.keepMask});
}

bool CMachineNorq3::SetHotInput(std::uint32_t first, std::uint32_t second)
{
    std::array<std::uint8_t, HotInputRecord::kSize> bytes{};
    EncodeRecord(HotInputRecord{first, second}, bytes);
    if (!command(CMD_SET_HOT_INPUT, bytes))
        return false;
    RememberHotInputs(first, second);
    return true;
}

bool CMachineNorq3::ArmTrigger()
{
    return SetHotInput(0, m_triggerMask);
}

bool CMachineNorq3::GetInputOutput(std::uint32_t *inputs, std::uint32_t *outputs)
{
    std::array<std::uint8_t, IoRecord::kSize> bytes{};
    if (!read(CMD_GET_INPUT_OUT, bytes))
        return false;
    IoRecord record;
    DecodeRecord(bytes, record);
    if (inputs)
        *inputs = record.inputs;
    if (outputs)
        *outputs = record.outputs;
    return true;
}

bool CMachineNorq3::inputActive(std::uint32_t mask)
{
    std::uint32_t inputs = 0;
    // Inputs that cannot be read count as inactive: no part, no enabled head.
    return GetInputOutput(&inputs, nullptr) && IsInputActive(mask, inputs);
}

bool CMachineNorq3::IsPartPresent()
{
    return m_io[IO_PART_PRESENT] == 0 ||
           inputActive(model::DecodeBitCode(m_io[IO_PART_PRESENT]));
}

bool CMachineNorq3::IsHeadEnabled()
{
    return m_io[IO_ENABLE] == 0 || inputActive(model::DecodeBitCode(m_io[IO_ENABLE]));
}

bool CMachineNorq3::GetEncoderUpdate(std::array<std::uint8_t, EncoderRecord::kSize> &out)
{
    return read(CMD_ENC_UPDATE, out);
}

bool CMachineNorq3::OpenAuxPort(datasources::AuxPortSettings *settings)
{
    if (!settings)
        return false;
    return OpenAuxPortDevice(datasources::AuxPortDevice(settings->port), *settings);
}

bool CMachineNorq3::OpenAuxPortDevice(const QString &device, const datasources::AuxPortSettings &settings)
{
    std::shared_ptr<datasources::CAuxPort> old;
    {
        std::lock_guard lock(m_portMutex);
        old = std::move(m_pAuxPort);
    }
    // A reader still holding the old port sees it closed and ends its read.
    if (old)
        old->Close();
    auto port = std::make_shared<datasources::CAuxPort>();
    const bool opened = port->OpenDevice(device, settings);
    std::lock_guard lock(m_portMutex);
    m_pAuxPort = std::move(port);
    return opened;
}

bool CMachineNorq3::OpenTcp(datasources::TcpPortSettings *settings)
{
    std::shared_ptr<datasources::CTcpPort> old;
    {
        std::lock_guard lock(m_portMutex);
        old = std::move(m_pTcp);
    }
    if (old)
        old->Close();
    if (!settings)
        return false;
    auto link = std::make_shared<datasources::CTcpPort>(*settings);
    if (settings->host > 0)
        link->StartListenThread();
    std::lock_guard lock(m_portMutex);
    m_pTcp = std::move(link);
    return true;
}

std::shared_ptr<datasources::CAuxPort> CMachineNorq3::AuxPort() const
{
    std::lock_guard lock(m_portMutex);
    return m_pAuxPort;
}

std::shared_ptr<datasources::CTcpPort> CMachineNorq3::TcpPort() const
{
    std::lock_guard lock(m_portMutex);
    return m_pTcp;
}

std::stop_token CMachineNorq3::PortStopToken() const
{
    std::lock_guard lock(m_portMutex);
    return m_portStop.get_token();
}

void CMachineNorq3::stopPortWaits()
{
    std::shared_ptr<datasources::CAuxPort> auxPort;
    {
        std::lock_guard lock(m_portMutex);
        m_portStop.request_stop();
        auxPort = m_pAuxPort;
    }
    if (auxPort)
        auxPort->CancelWait();
}

void CMachineNorq3::renewPortStop()
{
    std::lock_guard lock(m_portMutex);
    if (m_portStop.stop_requested() && !m_bStop)
        m_portStop = std::stop_source();
}

int CMachineNorq3::Reserved47()
{
    return 1;
}

bool CMachineNorq3::TestInterrupt()
{
    std::array<std::uint8_t, 1024> table{};
    std::uint32_t returned = 0;
    if (!command(CMD_TEST_INTERRUPT, {}, table, &returned))
        return false;
    model::DebugLog(u"State: From,Ack,Enable,Flag");
    const std::uint32_t count = std::min<std::uint32_t>(returned, table.size()) / 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = le::GetU32(table, i * 4);
        model::DebugLog(u"%d: %d %d %d %d", int(entry >> 16), int((entry >> 3) & 1),
                        int((entry >> 2) & 1), int((entry >> 1) & 1), int(entry & 1));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// State

int CMachineNorq3::GetState(std::uint16_t *state)
{
    if (!device())
        return MACHINE_NO_DEVICE;
    if ((m_nVersion >> 16) != kSupportedVersionWord)
        return MACHINE_WRONG_VERSION;
    std::array<std::uint8_t, 2> word{};
    std::uint32_t returned = 0;
    if (!command(CMD_GET_STATE, {}, word, &returned) || returned != word.size()) {
        Trace(u"Kavelmark: VNorq3_GET_STATE bytes %d status %x error %x ", returned, 0,
              m_deviceRemoved.isSet() ? ENODEV : EIO);
        return MACHINE_NO_DEVICE;
    }
    const std::uint16_t value = le::GetU16(word, 0);
    if (state)
        *state = value;
    else
        m_wState = value;
    if (!(value & STATE_INITIALISED))
        return MACHINE_NOT_INITIALISED;
    return (value & STATE_PAUSED) ? MACHINE_BUSY : MACHINE_READY;
}

bool CMachineNorq3::IsOk()
{
    if (m_bAbort)
        return false;
    std::uint16_t state = 0;
    if (!readState(state)) {
        platform::AlertBox(m_strSection, QStringLiteral("DeviceIo fail"));
        return false;
    }
    m_wState = state;
    return !(state & STATE_BLOCKED);
}

bool CMachineNorq3::GetPosition(std::int32_t *w, std::int32_t *x, std::int32_t *y, std::int32_t *z)
{
    PositionRecord position;
    std::uint16_t state = 0;
    if (!readState(state))
        return false;
    if (!(state & STATE_NO_POSITION) && !readPosition(position))
        return false;
    if (w)
        *w = position.w;
    if (x)
        *x = position.x;
    if (y)
        *y = position.y;
    if (z)
        *z = position.z;
    return true;
}

// ---------------------------------------------------------------------------------------
// Moves

bool CMachineNorq3::Jog(const JogRequest &request)
{
    if ((m_wState & kMotorBits) || !device() || m_deviceRemoved.isSet())
        return false;
    const MotionRecord record{std::uint16_t(request.mode > 0 ? MOTION_JOG : MOTION_END), request.x,
                              request.y, request.z, request.w};
    return writeRecord(record, kMoveTimeout).outcome == WriteOutcome::Written;
}

bool CMachineNorq3::Abort()
{
    // A job waiting on a port is released even when the controller is gone.
    stopPortWaits();
    if (!device() || m_deviceRemoved.isSet())
        return false;
    m_bAbort = true;
    m_abort.set();
    statusCommand(CMD_ABORT);
    m_wState &= std::uint16_t(~kMotorBits);
    const WriteResult written = writeRecord(MotionRecord{}, kAbortTimeout);
    if (written.outcome == WriteOutcome::Failed)
        Trace(u"Error Abort Return status=%x", written.status);
    Trigger();
    datasources::BufferEvent().set();
    return true;
}

bool CMachineNorq3::Home(int mode, int, int, int zTarget, int wTarget)
{
    m_wState &= std::uint16_t(~kMotorBits);
    m_abort.reset();
    post(model::WM_MACHINE_STATUS, m_nIndex, 0, QStringLiteral("Homing"));

    HomingSituation now;
    if (!readState(now.state))
        return false;
    if (!(now.state & STATE_INITIALISED)) {
        platform::AlertBox(m_strSection, platform::Format(text(330), int(now.state)));
        Trace(u"Kavelmark: Home w/o init");
        return false;
    }
    if (!GetInputOutput(&now.inputs, nullptr))
        return false;
    if ((now.state & STATE_NO_HOME) ||
        (m_io[IO_ESTOP] && IsInputActive(model::DecodeBitCode(m_io[IO_ESTOP]), now.inputs))) {
        platform::AlertBox(m_strSection, text(331));
        return false;
    }
    if (!readPosition(now.position))
        return false;

    HomingAxes axes;
    for (std::size_t axis = 0; axis < 4; ++axis) {
        axes.homeMask[axis] = model::DecodeBitCode(m_homeCode[axis]);
        axes.encoder[axis] = m_motor[axis].encoder;
    }
    axes.steps = {m_geometry.stepX, m_geometry.stepY, m_geometry.stepZ, m_geometry.stepW};
    axes.homeFirst = m_strHomeFirst;
    if (mode == 1 && AtHome(axes, AXIS_X, now.inputs) && AtHome(axes, AXIS_Y, now.inputs))
        return true;
    now.homed = m_bHomed;
    now.zTarget = zTarget;
    now.wTarget = wTarget;

    const std::vector<MotionRecord> sequence = BuildHomingSequence(axes, now);
    std::vector<std::uint8_t> bytes(sequence.size() * kMotionRecordSize);
    for (std::size_t i = 0; i < sequence.size(); ++i)
        EncodeMotionRecord(sequence[i],
                           std::span<std::uint8_t, kMotionRecordSize>(bytes.data() + i * kMotionRecordSize,
                                                                      kMotionRecordSize));

    if (!device() || m_deviceRemoved.isSet())
        return false;
    const WriteResult written = WriteRecords(bytes, kMoveTimeout, false);
    switch (written.outcome) {
    case WriteOutcome::Written:
        m_bHomed = true;
        break;
    case WriteOutcome::TimedOut:
        platform::AlertBox(m_strSection, text(333));
        Abort();
        post(model::WM_MACHINE_STATUS, m_nIndex, 0, QStringLiteral("Failed"));
        return false;
    case WriteOutcome::Removed:
    case WriteOutcome::Aborted:
        return false;
    case WriteOutcome::Failed: {
        const QString error = GetErrorText(std::uint32_t(ErrnoOfStatus(written.status)));
        if (!written.started) {
            platform::AlertBox(m_strSection, platform::Format(text(332), error));
            return false;
        }
        if (platform::AlertBox(m_strSection, platform::Format(text(334), error)) ==
            platform::IDABORT)
            return false;
        break;
    }
    }

    PositionRecord after;
    readPosition(after);
    const QString line =
        platform::Format(u"Kavelmark: Homing Error %d,%d,%d,%d", after.x, after.y, after.z, after.w);
    Trace(line);
    const std::uint32_t expected = platform::Switches().homingError;
    if (expected != 0 && (after.x != std::int32_t(expected) || after.y != std::int32_t(expected)))
        platform::AlertBox(m_strSection, line);
    model::DebugLog(line);

    post(model::WM_POSITION_XY, 0, 0);
    m_nFaults = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Event thread

void CMachineNorq3::eventLoop(std::stop_token stop)
{
    const platform::ScopedWorkerStop workerStop(stop);
    const std::stop_callback wake(stop, [this] { m_quit.set(); });
    const std::vector<platform::Event> waits{m_quit, m_motorPaused, m_inputUpdate,
                                             m_deviceRemoved, m_errorEvent};
    std::uint32_t lastInputs = 0;
    for (;;) {
        platform::Event::waitAny(waits, std::chrono::milliseconds(-1));
        if (m_quit.isSet())
            return;
        if (m_inputUpdate.isSet())
            onInputUpdate(lastInputs);
        if (m_motorPaused.isSet()) {
            m_motorPaused.reset();
            std::uint16_t state = 0;
            GetState(&state);
            const int motor = (state & kMotorBits) >> 12;
            Trace(u"Event Motor %d state %x", motor, int(state));
            std::uint16_t current = m_wState;
            while (!m_wState.compare_exchange_weak(
                current, std::uint16_t((current & ~kMotorBits) | (state & kMotorBits)))) {
            }
            post(model::WM_MOTOR_EVENT, m_nIndex, motor);
        }
        if (m_deviceRemoved.isSet()) {
            // Closed before the frame hears of it, so that it never sees the machine open; a
            // job that runs cannot mark any more and ends as aborted.
            m_bOpen = false;
            m_jobs.Interrupt();
            post(model::WM_DEVICE_REMOVED, m_nIndex, 0);
            return;
        }
        if (m_errorEvent.isSet()) {
            m_errorEvent.reset();
            ++m_nFaults;
            ++m_nFaultsTotal;
            post(model::WM_USB_FAULT, m_nFaults, m_nFaultsTotal);
        }
    }
}

void CMachineNorq3::onInputUpdate(std::uint32_t &lastInputs)
{
    // Reset before the read: a change that the controller reports while the inputs are read
    // (a pulsed trigger going inactive again) sets it anew and is read on the next pass.
    m_inputUpdate.reset();
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    if (!GetInputOutput(&inputs, &outputs)) {
        // InputUpdate is set again: the next pass reads again.
        m_inputUpdate.set();
        Trace(u"Unable to read inputs");
        return;
    }
    if (m_pOwner) {
        model::ProgramMessage update;
        update.id = model::WM_IO_UPDATE;
        update.wParam = m_nIndex;
        update.outputs = outputs;
        update.inputs = inputs;
        m_pOwner->Post(std::move(update));
    }
    Trace(u"Event Input Update %x last %x inp %x", inputs ^ lastInputs, lastInputs, inputs);
    if (BecameActive(m_resetInput, lastInputs, inputs))
        post(model::WM_RESET, m_nIndex, 0);
    if (BecameActive(m_estopInput, lastInputs, inputs))
        post(model::WM_ESTOP, m_nIndex, 0);
    if (BecameActive(m_acknowledgeInput, lastInputs, inputs)) {
        Trace(u"Kavelmark: Sending WM_ACKNOWLEDGE");
        post(model::WM_ACKNOWLEDGE, m_nIndex, 0);
    }
    if (BecameActive(m_triggerInput, lastInputs, inputs))
        post(model::WM_TRIGGER, m_nIndex, 0);
    lastInputs = inputs;
}

} // namespace machine
