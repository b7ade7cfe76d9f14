/*
 * Drives a Norq3 controller through a device channel opened at this machine's socket path in the
 * device directory, and turns each operation into one synchronous device I/O control request. Open
 * reads and checks the version, sends the open record with four event descriptors, starts the
 * event thread and decodes the input assignments. Close and the destructor both go through
 * endThreads, which stops the job threads, the port waits and the event thread, then switches
 * Ready off with one last direct request. The channel sits under m_deviceMutex and device() hands
 * out shared copies, so a thread can keep using it while Close drops the member. Free helpers
 * classify machine names, map NT statuses to errno values, locate the device directory and list
 * the attached USB units.
 */
#include "machine/machine_norq3.h"
#include "machine/machine_norq3_p.h"

#include "datasources/aux_port.h"
#include "datasources/machine_events.h"
#include "datasources/tcp_port.h"
#include "datasources/system_error_text.h"
#include "machine/device_channel_frames.h"
#include "machine/input_rules.h"
#include "machine/run_status.h"
#include "machine/setup.h"
#include "machine/trace.h"
#include "machine/trigger_gate.h"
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

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {

using namespace norq3;

// Copied with its terminator into m_status by the constructor, so StatusText shows it until the
// first open or status command overwrites the buffer.
constexpr char kInitialStatus[] = "Device not Initialized";

// Narrow form of the path, used to put it into the open-failure message.
std::string pathText(const std::filesystem::path &path)
{
    return path.string();
}

} // namespace

// A case-sensitive prefix test: "USB1" and "LPT2" pass, but "usb1" and "COM1" do not.
bool IsControllerName(const QString &name)
{
    return name.startsWith(QLatin1String("USB")) || name.startsWith(QLatin1String("LPT"));
}

// Unlike IsControllerName, this matches anywhere in the name, so "MyLPT" also counts as parallel.
bool IsParallelName(const QString &name)
{
    return name.contains(QLatin1String("LPT"));
}

// The constructor sizes the stroke encoder with this value, and Open recomputes it from the
// section name.
int BlockSizeForName(const QString &name)
{
    return IsParallelName(name) ? 200 : 50;
}

// Several statuses of one cause share a value. Any status not listed here becomes EIO, so a
// failure never maps to 0.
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
    // This store is read only when the environment names no folder; a missing or empty
    // DeviceDirectory value falls through to the defaults.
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
        // A device that cannot be opened, such as one a machine already holds, is skipped without
        // the pause below.
        auto opened = platform::DeviceChannel::open(path, kRequestTimeout);
        if (!opened.channel)
            continue;
        std::array<std::uint8_t, VersionRecord::kSize> buffer{};
        const auto status = opened.channel->deviceIoControl(ControlCode(CMD_VERSION), buffer,
                                                            buffer, kRequestTimeout);
        // Only a complete version record counts; a short answer leaves the device unlisted.
        if (status.succeeded() && status.information == VersionRecord::kSize) {
            VersionRecord version;
            DecodeRecord(buffer, version);
            // Unit numbers are zero-based, so unit 0 is listed as "USB1".
            const QString name = QStringLiteral("USB%1").arg(int(version.unit) + 1);
            // Two devices reporting the same unit yield a single name.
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
    // The value is sign-extended through int32 first, so an interrupt of -1 becomes 0xFFFFFFFF
    // rather than 0x0000FFFF.
    m_open.interrupt = std::uint32_t(std::int32_t(interrupt));
    const QByteArray bytes = platform::EncodeWindows1252(name);
    // At most kMachineNameSize - 1 bytes are stored, which leaves room for a terminator in the
    // record's field.
    SetMachineName(m_open, std::string_view(bytes.constData(), std::size_t(bytes.size()))
                               .substr(0, OpenRecord::kMachineNameSize - 1));
    std::memcpy(m_status.data(), kInitialStatus, sizeof kInitialStatus);
}

CMachineNorq3::~CMachineNorq3()
{
    // The job and event threads hold this object, so they must end even when Close was never
    // called.
    endThreads();
}

void CMachineNorq3::endThreads()
{
    // The job's threads see the machine closing before the device goes.
    m_bStop = true;
    RaiseAbort();
    // The stop is only requested here; the job threads are joined later, after the port waits and
    // the event thread have been stopped.
    m_jobs.RequestStop();
    stopPortWaits();
    stopEventThread();
    // cancelRequests is passed in so that pending device I/O can be cancelled while the job
    // threads are joined.
    m_jobs.Stop([this] { cancelRequests(); });
    switchReadyOff();
}

void CMachineNorq3::switchReadyOff()
{
    // The machine refuses commands once its event thread has stopped, so the job's own "Ready
    // off" may have been refused: the line would take the unit for waiting and pass it a part
    // nobody marks. No thread of the machine runs now; one request, without retries, switches
    // Ready off while the device is still there.
    const std::optional<OutputRecord> off = outputBitRecord(m_io[IO_READY], true);
    const auto channel = device();
    // Nothing is sent when Ready is unassigned (0), names an input port, no channel is open, or
    // the device was removed.
    if (!m_io[IO_READY] || !off || !channel || m_hDeviceRemoved.isSet())
        return;
    std::array<std::uint8_t, OutputRecord::kSize> bytes{};
    EncodeRecord(*off, bytes);
    // The request goes straight to the channel as a single attempt, with no retries and no alert.
    const platform::IoStatus status =
        channel->deviceIoControl(ControlCode(CMD_OUTPUT), bytes, {}, kRequestTimeout);
    // A failure is only traced, because nothing remains that could retry the request.
    if (!status.succeeded())
        Trace(u"Kavelmark: Ready of %s not switched off, error %x", m_strSection,
              ErrnoOfStatus(status.status));
}

void CMachineNorq3::cancelRequests()
{
    // The local copy keeps the channel alive during the cancel, even if Close drops the member at
    // the same time.
    if (const auto channel = device())
        channel->cancelIo();
}

std::shared_ptr<platform::DeviceChannel> CMachineNorq3::device() const
{
    // Returns a shared copy under the lock, so the caller's channel stays valid after Close moves
    // the member out.
    std::lock_guard lock(m_deviceMutex);
    return m_hDevice;
}

QString CMachineNorq3::StatusText() const
{
    std::lock_guard lock(m_statusMutex);
    // The text ends at the first zero byte, or fills all 256 bytes when there is none. The lock
    // guards against Open writing the device's answer into the buffer concurrently.
    const auto end = std::find(m_status.begin(), m_status.end(), std::uint8_t(0));
    return platform::DecodeWindows1252(
        QByteArrayView(reinterpret_cast<const char *>(m_status.data()), end - m_status.begin()));
}

void CMachineNorq3::post(model::ProgramMessageId id, std::int64_t wParam, std::int64_t lParam,
                         const QString &message)
{
    // With no owner, the message is dropped.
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
// Opening and closing

QString CMachineNorq3::GetErrorText(std::uint32_t error)
{
    // The device state is checked first: with no device or a removed device, the error number is
    // ignored.
    if (!device())
        return QStringLiteral("No Device attached");
    if (m_hDeviceRemoved.isSet())
        return QStringLiteral("Device Removed");
    return datasources::GetSystemErrorText(int(error));
}

bool CMachineNorq3::Open()
{
    // Recomputed because the parallel or USB choice follows the current section name.
    m_nBlockSize = BlockSizeForName(m_strSection);
    m_open.ownerWindow = 0;

    const std::filesystem::path path = socketPath();
    // The socket's identity is recorded before opening, so DeviceAttached can later tell this file
    // apart from a new one.
    m_openedSocket = SocketFileIdentityOf(path);
    platform::OpenResult opened = platform::DeviceChannel::open(path, kRequestTimeout);
    if (!opened.channel) {
        const QString message =
            platform::Format(Text(327), QString::fromStdString(pathText(path)),
                             datasources::GetSystemErrorText(ErrnoOfStatus(opened.status)));
        Trace(message);
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Error);
        // On failure, the config name falls back to the configured value, as ResolveConfig does
        // when the value is not "Auto".
        m_strConfigName = m_strConfigXY;
        return false;
    }
    {
        std::lock_guard lock(m_deviceMutex);
        m_hDevice = std::move(opened.channel);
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
    // This needs the channel stored just above, because GetVersion sends its request through
    // command().
    if (!GetVersion(&version, &board, &config, &m_nUnit, &faults)) {
        platform::AlertBox(m_strSection, Text(328));
        return false;
    }
    m_nVersion = version;
    m_nBoardVersion = board;
    m_nConfigValue = config;
    m_nFaults = faults;
    // The upper 16 bits hold the version word. The alert shows its two bytes; for example, version
    // 0x03010000 shows 3 and 1.
    if ((version >> 16) != kSupportedVersionWord) {
        platform::AlertBox(m_strSection, platform::Format(Text(329), int(version >> 24),
                                                          int((version >> 16) & 0xFF), 4, 2));
        return false;
    }

    // Uses m_nConfigValue, which was just read from the version record.
    ResolveConfig();

    std::array<std::uint8_t, OpenRecord::kSize> record{};
    EncodeRecord(m_open, record);
    // The order must match the numbers 1 to 4 set above: m_inputUpdate comes first and
    // m_errorEvent fourth.
    const int descriptors[] = {m_inputUpdate.fd(), m_motorPaused.fd(), m_hDeviceRemoved.fd(),
                               m_errorEvent.fd()};
    platform::IoStatus status;
    {
        // The status lock is held while the device writes its status text into m_status, so
        // StatusText never reads a half-written answer.
        std::lock_guard lock(m_statusMutex);
        status = device()->deviceIoControl(ControlCode(CMD_OPEN), record, m_status,
                                           kRequestTimeout, descriptors);
    }
    if (!status.succeeded()) {
        Trace(u"Kavelmark: Failed to get VNorq3");
        platform::AlertBox(m_strSection, GetErrorText(std::uint32_t(ErrnoOfStatus(status.status))));
        return false;
    }

    // Nothing has been read of the unit yet, and it watches only what it is told from now on.
    m_lastInputs = 0;
    // With nothing remembered as watched, SetHotInput treats every input it watches later as newly
    // watched and reads it first.
    RememberHotInputs(0, 0);
    // Each thread gets a fresh done event, and the lambda holds its own shared copy of it.
    m_eventThreadDone = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    m_eventThread = std::jthread([this, done = m_eventThreadDone](std::stop_token stop) {
        EventThreadProc(stop, done);
    });

    m_bOpen = true;
    m_triggerInput = model::DecodeBitCode(m_io[IO_TRIGGER]);
    m_resetInput = model::DecodeBitCode(m_io[IO_RESET]);
    m_estopInput = model::DecodeBitCode(m_io[IO_ESTOP]);
    m_acknowledgeInput = model::DecodeBitCode(m_io[IO_ACKNOWLEDGE]);
    m_partPresentInput = model::DecodeBitCode(m_io[IO_PART_PRESENT]);
    m_enableInput = model::DecodeBitCode(m_io[IO_ENABLE]);
    // For example, reset on bit 0x01 and estop on bit 0x04 give a hot mask of 0x05, assuming
    // InputBits returns those bits.
    m_hotMask = InputBits(m_resetInput) | InputBits(m_estopInput) | InputBits(m_acknowledgeInput);
    m_triggerMask = InputBits(m_triggerInput);
    m_nDone = 0;
    m_nTotal = 0;
    // Tells the owner that the cycle counts start again at zero.
    post(model::WM_CYCLE_COUNT, 0, 0);
    return true;
}

bool CMachineNorq3::Close()
{
    // The threads end before the ports and the device close, so none of them uses a port or the
    // channel being closed.
    endThreads();
    std::shared_ptr<datasources::CAuxPort> auxPort;
    std::shared_ptr<datasources::CTcpPort> tcp;
    {
        // Copies are taken under the lock and closed outside it, so closing a port never happens
        // with m_portMutex held.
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
        channel = std::move(m_hDevice);
    }
    // The result is false when no channel was open, for example on a second Close.
    const bool closed = channel != nullptr;
    // Drops this reference only; threads holding copies from device() keep the channel alive until
    // they release them.
    channel.reset();
    m_bOpen = false;
    PostMachineStatus(*this, QStringLiteral("Removed"));
    return closed;
}

std::filesystem::path CMachineNorq3::socketPath() const
{
    const QByteArray name = platform::EncodeWindows1252(m_strSection);
    // The section name, as Windows-1252 bytes, forms the file name inside the device directory.
    return channel::DevicePath(m_deviceDirectory, std::string_view(name.constData(), std::size_t(name.size())));
}

bool CMachineNorq3::DeviceAttached() const
{
    if (device())
        return !m_hDeviceRemoved.isSet();
    // The device host offers a unit's socket while the unit is plugged in; the file of a unit
    // that was removed stays a moment after its removal, and is then no offer.
    const std::optional<SocketFileIdentity> offered = SocketFileIdentityOf(socketPath());
    // The device counts as attached only when a file exists and differs from the one opened.
    // Before any open, m_openedSocket is empty, so any existing file counts.
    return offered && offered != m_openedSocket;
}

bool CMachineNorq3::GetVersion(std::uint32_t *version, std::uint16_t *board,
                               std::uint32_t *config, std::uint16_t *unit, std::uint16_t *faults)
{
    // Version and board are zeroed so that a failure leaves them 0; config, unit and faults keep
    // whatever they held.
    if (version)
        *version = 0;
    if (board)
        *board = 0;
    std::array<std::uint8_t, VersionRecord::kSize> buffer{};
    std::uint32_t returned = 0;
    // A short or oversized answer counts as a failure, just as a refused command does.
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
    // Returns true only when the config was chosen from the measured value, that is, in "Auto"
    // mode.
    if (m_strConfigXY != QLatin1String("Auto")) {
        m_strConfigName = m_strConfigXY;
        return false;
    }
    m_strConfigName = CSetup::SelectConfigByOhms(m_strIniPath, m_nConfigValue);
    return true;
}

// ---------------------------------------------------------------------------------------
// Simple commands

bool CMachineNorq3::Pause(std::uint32_t notify)
{
    std::array<std::uint8_t, 4> flag{};
    // The notify value is sent as four little-endian bytes.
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
    // Axis k uses code CMD_SET_MOTOR0 + k. The loop stops at the first refusal, leaving the later
    // axes unsent.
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

int CMachineNorq3::AddNode(unsigned kind, const QString &text, unsigned, model::TreeItem item, int,
                           const QString &image)
{
    return m_jobs.Builder().AddNode(kind, text, item, image);
}

bool CMachineNorq3::StartJob()
{
    // Both are renewed before the job starts, so an earlier abort or port stop cannot end the new
    // job at once.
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
    // The abort event is set before the jobs are told to reset, so a write in progress ends first.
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
    // The answer must be exactly one byte; anything else raises an alert and returns 0.
    if (command(CMD_ACQUIRE, {}, answer, &returned) && returned == 1)
        return answer[0];
    platform::AlertBox(m_strSection, QStringLiteral("Acquire device failed"));
    return 0;
}

void CMachineNorq3::Release()
{
    // The command is skipped without a device, so no failure is reported for a machine that is not
    // open.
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

bool CMachineNorq3::Trigger(TriggerStamp armedBefore)
{
    return PullTrigger(armedBefore);
}

void CMachineNorq3::SignalBuffer()
{
    // This event comes from the shared data sources and is not one of this machine's own events.
    datasources::BufferEvent().set();
}

bool CMachineNorq3::outputRecord(const OutputRecord &record)
{
    std::array<std::uint8_t, OutputRecord::kSize> bytes{};
    EncodeRecord(record, bytes);
    return command(CMD_OUTPUT, bytes);
}

std::optional<OutputRecord> CMachineNorq3::outputBitRecord(std::int16_t number, bool clear)
{
    // The high byte is the port and the low byte is the output bits. Odd ports are inputs, so they
    // get no record.
    const auto port = std::uint8_t(std::uint16_t(number) >> 8);
    if (port & 1)
        return std::nullopt;
    // Each even port occupies the next 8 bits. For example, 0x0203 gives port 2 and 0x03 << 8 =
    // 0x300, while 0x0005 gives 0x05.
    const std::uint32_t bits = std::uint32_t(std::uint16_t(number) & 0xFF) << ((4 * port) % 32);
    return clear ? OutputOff(bits) : OutputOn(bits);
}

bool CMachineNorq3::SetOutputBit(std::int16_t number, bool clear)
{
    const std::optional<OutputRecord> record = outputBitRecord(number, clear);
    if (!record) {
        // The alert names the rejected number.
        platform::AlertBox(m_strSection, platform::Format(Text(337), int(number)));
        return false;
    }
    return outputRecord(*record);
}

void CMachineNorq3::SetAudible(bool on)
{
    // An assignment of 0 means no such output and sends nothing; "clear" is the inverse of "on".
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
    // The parsed set bits and keep mask go to the controller as a single output record.
    return outputRecord(OutputRecord{parsed.setBits, parsed.keepMask});
}

bool CMachineNorq3::SetHotInput(std::uint32_t first, std::uint32_t second)
{
    // The controller reports only changes of the inputs it watches, so an input that was not
    // watched may have changed unseen (a trigger contact let go during a part), and the event
    // thread's last reading of it is stale. Such an input is read before it is watched again:
    // its next closing is then an edge, and a contact still held is none. The event thread reads
    // once more after the change, for a closing between that reading and the controller's
    // watching it.
    const std::uint32_t newlyWatched = second & ~HotInputsInForce().second;
    if (newlyWatched != 0) {
        // The event thread compares against m_lastInputs under this same lock.
        const std::lock_guard lock(m_inputReadMutex);
        std::uint32_t inputs = 0;
        if (GetInputOutput(&inputs, nullptr))
            m_lastInputs = (m_lastInputs & ~newlyWatched) | (inputs & newlyWatched);
    }
    std::array<std::uint8_t, HotInputRecord::kSize> bytes{};
    EncodeRecord(HotInputRecord{first, second}, bytes);
    if (!command(CMD_SET_HOT_INPUT, bytes))
        return false;
    // The masks are remembered only once the controller has accepted them, so after a refusal the
    // same inputs still count as new.
    RememberHotInputs(first, second);
    if (newlyWatched != 0)
        m_inputUpdate.set();
    return true;
}

bool CMachineNorq3::ArmTrigger()
{
    // The trigger mask goes in the second slot and the first slot is cleared.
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
    // An unassigned sensor (0) counts as a part present without reading the device.
    return m_io[IO_PART_PRESENT] == 0 ||
           inputActive(model::DecodeBitCode(m_io[IO_PART_PRESENT]));
}

bool CMachineNorq3::IsHeadEnabled()
{
    // An unassigned enable input (0) counts as enabled without reading the device.
    return m_io[IO_ENABLE] == 0 || inputActive(model::DecodeBitCode(m_io[IO_ENABLE]));
}

bool CMachineNorq3::GetEncoderUpdate(std::array<std::uint8_t, EncoderRecord::kSize> &out)
{
    return read(CMD_ENC_UPDATE, out);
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
    // Only whole 4-byte entries are logged: a 10-byte answer gives 2 entries, and the count is
    // clamped to the 1024-byte table.
    const std::uint32_t count = std::min<std::uint32_t>(returned, table.size()) / 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The high 16 bits are the source, and bits 3 to 0 are printed in the order of the header
        // line.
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
    // A version outside the supported word rules out any further request.
    if ((m_nVersion >> 16) != kSupportedVersionWord)
        return MACHINE_WRONG_VERSION;
    std::array<std::uint8_t, 2> word{};
    std::uint32_t returned = 0;
    if (!command(CMD_GET_STATE, {}, word, &returned) || returned != word.size()) {
        Trace(u"Kavelmark: VNorq3_GET_STATE bytes %d status %x error %x ", returned, 0,
              m_hDeviceRemoved.isSet() ? ENODEV : EIO);
        return MACHINE_NO_DEVICE;
    }
    const std::uint16_t value = le::GetU16(word, 0);
    // When no pointer is given, the value is kept in m_wState instead.
    if (state)
        *state = value;
    else
        m_wState = value;
    // Not initialised outranks paused: a value with STATE_PAUSED but without STATE_INITIALISED
    // gives MACHINE_NOT_INITIALISED.
    if (!(value & STATE_INITIALISED))
        return MACHINE_NOT_INITIALISED;
    return (value & STATE_PAUSED) ? MACHINE_BUSY : MACHINE_READY;
}

bool CMachineNorq3::IsOk()
{
    // An aborted machine reports not OK without making a device request.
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
    // When STATE_NO_POSITION is set, no position is read and the values of the default-constructed
    // record are reported.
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

} // namespace machine
