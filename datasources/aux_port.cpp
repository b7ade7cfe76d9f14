/*
 * Runs one serial device for the program: opening takes an exclusive lock on the device, sets the
 * line up, checks that the settings were taken, and starts a reader thread. The thread moves
 * incoming bytes into a bounded queue guarded by m_mutex and records line errors and read failures
 * beside it. ReadByte drains that queue and turns those errors into alerts. writeBytes writes
 * straight to the current device under its own mutex. When a read fails, the thread drops the
 * device and tries to reopen it with the same settings every 250 ms until it succeeds or is
 * stopped.
 */
#include "datasources/aux_port.h"

#include "datasources/poll_wait.h"
#include "datasources/system_error_text.h"
#include "model/debug_log.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/text_codec.h"
#include "platform/user_dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

namespace datasources {

namespace {

// How long a write waits for the device to take more bytes before it gives up.
constexpr int kWriteTimeoutMs = 10000;
// How often the reader tries to open a device that went away.
constexpr auto kReopenInterval = std::chrono::milliseconds(250);

// Raises or clears one modem line; the result is ignored on purpose.
void setModemLine(int fd, int line, bool on)
{
    // Devices without modem lines (pseudo-terminals, some adapters) refuse this; the line
    // settings still apply.
    (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

// Owns the descriptor and closes it on destruction. It is handed around by shared_ptr, so a writer
// holding a copy keeps the descriptor open even after the reader drops it.
class CAuxPort::Device {
public:
    explicit Device(int fd) : m_fd(fd) {}
    ~Device() { close(m_fd); }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    int fd() const { return m_fd; }

    // The reader thread's alone: the marks of the bytes read so far, and the driver's overrun
    // count when it keeps one.
    MarkedInput input;
    std::optional<std::uint32_t> overruns;

private:
    int m_fd;
};

// Attribute reads and writes and overrun counts all go through `line`.
CAuxPort::CAuxPort(std::shared_ptr<const SerialLine> line) : m_line(std::move(line)) {}

CAuxPort::~CAuxPort()
{
    Close();
}

bool CAuxPort::Open(const AuxPortSettings &settings)
{
    return OpenDevice(AuxPortDevice(settings.port), settings);
}

// Any earlier device and thread are closed first. Port 0 means no port: the call succeeds and the
// port stays closed. Every failure raises an alert and returns false with the port closed, and the
// opened descriptor is closed when `opened` goes out of scope.
bool CAuxPort::OpenDevice(const QString &device, const AuxPortSettings &settings)
{
    const std::lock_guard life(m_lifeMutex);
    closeDevice();
    if (settings.port == 0)
        return true;

    m_path = device;
    m_name = AuxPortName(settings.port);
    m_settings = settings;
    std::shared_ptr<Device> opened;
    if (const int error = openDevice(opened); error != 0) {
        model::DebugLog(u"%s (%s): %s", m_name, m_path, GetSystemErrorText(error));
        platform::AlertBox(QString(), platform::Format(model::g_language.GetString(kOpenFailedText), m_name));
        return false;
    }
    // An empty result means the settings cannot be expressed as a mode.
    if (!AuxPortModeText(settings)) {
        platform::AlertBox(QString(), QStringLiteral("BuildCommDCB failed"));
        return false;
    }
    if (const QString problem = setUpLine(*opened, settings); !problem.isEmpty()) {
        model::DebugLog(u"%s (%s): %s", m_name, m_path, problem);
        platform::AlertBox(QString(), platform::Format(model::g_language.GetString(kOpenFailedText), m_name));
        return false;
    }

    {
        const std::lock_guard lock(m_mutex);
        m_device = std::move(opened);
        m_open = true;
        m_echo = settings.echo != 0;
        m_queue.clear();
        m_pendingError = 0;
        m_lineErrors = {};
    }
    // The thread starts only after the device is published under the lock, so its first
    // currentDevice() sees it.
    m_reader = std::jthread([this](std::stop_token stop) { readerLoop(std::move(stop)); });
    return true;
}

int CAuxPort::openDevice(std::shared_ptr<Device> &device) const
{
    // O_NONBLOCK makes reads and writes return at once; all waiting is done by polling.
    const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The Device exists before the lock is tried, so an early return on error closes the
    // descriptor through its destructor.
    auto opened = std::make_shared<Device>(fd);
    // flock keeps out every other program (also one running as root); TIOCEXCL refuses the
    // device to ordinary users that do not take the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
        return errno;
    device = std::move(opened);
    return 0;
}

// Sets the line up and reads the settings back: a device that keeps others (one that has no
// parity, or only 8 data bits) would pass on bytes that do not mean what they seem. Returns
// what went wrong; empty when the line is set.
QString CAuxPort::setUpLine(Device &device, const AuxPortSettings &settings) const
{
    // The current attributes are read first, so settings that MakeAuxPortTermios does not touch
    // keep their values.
    termios wanted{};
    if (m_line->GetAttributes(device.fd(), wanted) != 0 || !MakeAuxPortTermios(wanted, settings)
        || m_line->SetAttributes(device.fd(), wanted) != 0)
        return QStringLiteral("line settings refused: ") + GetSystemErrorText(errno);
    termios taken{};
    if (m_line->GetAttributes(device.fd(), taken) != 0)
        return QStringLiteral("line settings cannot be read back: ") + GetSystemErrorText(errno);
    if (!AuxPortTermiosTaken(wanted, taken))
        return QStringLiteral("the device did not take the line settings ") + AuxPortModeText(settings).value_or(QString());
    // The modem lines are set only after the line settings are confirmed.
    setModemLine(device.fd(), TIOCM_DTR, settings.dtr != 0);
    setModemLine(device.fd(), TIOCM_RTS, settings.rts != 0);
    // Starting count that later overrun figures are measured from; it stays empty when the driver
    // keeps none.
    device.overruns = m_line->GetOverruns(device.fd());
    return {};
}

// Returns a copy made under the lock, so the caller keeps the device alive after the lock is
// released.
std::shared_ptr<CAuxPort::Device> CAuxPort::currentDevice() const
{
    const std::lock_guard lock(m_mutex);
    return m_device;
}

// readInto returns true when stopped and false when the device failed. On failure, m_device is
// cleared only if it is still the same device, so one installed in the meantime is not dropped.
void CAuxPort::readerLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::shared_ptr<Device> device = currentDevice();
        if (!device) {
            reopenLoop(stop);
            continue;
        }
        if (readInto(*device, stop))
            continue;
        {
            const std::lock_guard lock(m_mutex);
            if (m_device == device)
                m_device.reset();
        }
        // The device is closed (once a writer lets go of it) before it is opened again.
        device.reset();
    }
}

// Waits until the queue is below kQueueLimit, then reads at most the free room; with 100 bytes
// free, room is min(256, 100) = 100, so the queue never grows past the limit.
bool CAuxPort::readInto(Device &device, std::stop_token stop)
{
    char buffer[256];
    for (;;) {
        std::size_t room = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, stop, [this] { return m_queue.size() < kQueueLimit; });
            if (stop.stop_requested())
                return true;
            room = std::min(sizeof buffer, kQueueLimit - m_queue.size());
        }
        // No timeout: only data, an error or a stop ends the poll, and 0 means stop.
        const int events = PollWithStop(device.fd(), POLLIN, stop, -1);
        if (events == 0)
            return true;
        int error = 0;
        if (events < 0) {
            error = errno;
        } else if (events & POLLNVAL) {
            error = EBADF;
        } else {
            const ssize_t n = read(device.fd(), buffer, room);
            if (n > 0) {
                LineErrors errors;
                const QByteArray data = device.input.Decode(QByteArrayView(buffer, n), errors);
                if (device.overruns) {
                    if (const std::optional<std::uint32_t> overruns = m_line->GetOverruns(device.fd())) {
                        // Unsigned subtraction still gives the right difference after the driver's
                        // counter wraps.
                        errors.overruns = std::uint32_t(*overruns - *device.overruns);
                        device.overruns = overruns;
                    }
                }
                const std::lock_guard lock(m_mutex);
                m_queue.insert(m_queue.end(), data.begin(), data.end());
                m_lineErrors.damaged += errors.damaged;
                m_lineErrors.breaks += errors.breaks;
                m_lineErrors.overruns += errors.overruns;
                m_changed.notify_all();
                continue;
            }
            // A poll that reported data with nothing to read, or an interrupted read, is simply
            // retried.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // A read of nothing after the device reported data means the line hung up.
            error = n == 0 ? EIO : errno;
        }
        model::DebugLog(u"%s lost: %s", m_name, GetSystemErrorText(error));
        const std::lock_guard lock(m_mutex);
        // Left for ReadByte to report. Returning false makes readerLoop drop the device.
        m_pendingError = error;
        m_changed.notify_all();
        return false;
    }
}

// The predicate is always false, so notifications do not cut the wait short; each attempt comes a
// full interval after the last, unless a stop arrives. A failed attempt's Device closes its
// descriptor on leaving scope.
void CAuxPort::reopenLoop(std::stop_token stop)
{
    for (;;) {
        {
            // A device that just went away needs a moment to disappear for good.
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, stop, kReopenInterval, [] { return false; }) || stop.stop_requested())
                return;
        }
        std::shared_ptr<Device> device;
        if (openDevice(device) == 0 && setUpLine(*device, m_settings).isEmpty()) {
            model::DebugLog(u"%s reopened", m_name);
            const std::lock_guard lock(m_mutex);
            m_device = std::move(device);
            return;
        }
    }
}

// Returns a byte (0 to 255), or kReadStop or kReadAgain. While the port is closed it alerts over
// and over until Abort or a stop.
int CAuxPort::ReadByte(std::stop_token stop)
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (!m_open) {
            lock.unlock();
            if (stop.stop_requested())
                return kReadStop;
            const QString text = QStringLiteral("WaitCommEvent Error:") + GetSystemErrorText(EBADF);
            if (platform::AlertBox(QString(), text) == platform::IDABORT)
                return kReadStop;
            continue;
        }
        const std::uint64_t wake = m_wakeCount;
        m_changed.wait(lock, stop, [&] {
            // A CancelWait ends the wait through m_wakeCount; with nothing queued, the loop then
            // starts over and waits again.
            return !m_queue.empty() || m_pendingError != 0 || m_lineErrors.Any() || !m_open || m_wakeCount != wake;
        });
        if (stop.stop_requested())
            return kReadStop;
        // Line errors are reported before read failures and before any byte. They are reset to
        // zero as they are taken, so each one is reported once.
        if (m_lineErrors.Any()) {
            const LineErrors errors = std::exchange(m_lineErrors, {});
            lock.unlock();
            model::DebugLog(u"Kavelmark: RearThread event Error Mask");
            const QString text = QStringLiteral("Get Com Error:") + LineErrorText(errors);
            if (platform::AlertBox(QString(), text) == platform::IDABORT)
                return kReadStop;
            continue;
        }
        if (m_pendingError != 0) {
            const int error = std::exchange(m_pendingError, 0);
            lock.unlock();
            const QString text = QStringLiteral("Get Com Error:") + GetSystemErrorText(error);
            return platform::AlertBox(QString(), text) == platform::IDABORT ? kReadStop : kReadAgain;
        }
        if (m_queue.empty())
            continue;
        const std::uint8_t byte = m_queue.front();
        m_queue.pop_front();
        const bool echo = m_echo;
        // Frees room that the reader thread may be waiting for in readInto.
        m_changed.notify_all();
        lock.unlock();
        // The echo is written after unlocking because writeBytes takes m_mutex itself.
        if (echo) {
            const char c = char(byte);
            writeBytes(&c, 1);
        }
        return byte;
    }
}

int CAuxPort::WriteString(const QString &text)
{
    // The text is sent as Windows-1252 bytes.
    const QByteArray bytes = platform::EncodeWindows1252(text);
    return writeBytes(bytes.constData(), std::size_t(bytes.size()));
}

// m_writeMutex keeps the bytes of two callers from interleaving. Returns 0 or an errno value:
// EBADF when closed, and EIO when the device is lost and not yet reopened. Partial writes advance
// through the buffer.
int CAuxPort::writeBytes(const char *data, std::size_t size)
{
    const std::lock_guard writing(m_writeMutex);
    std::shared_ptr<Device> device;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_open)
            return EBADF;
        device = m_device;
    }
    if (!device)
        return EIO;
    while (size > 0) {
        const ssize_t n = write(device->fd(), data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return errno;
        // A full output buffer is waited on for up to 10 s, with no stop token.
        const int events = PollWithStop(device->fd(), POLLOUT, {}, kWriteTimeoutMs);
        if (events < 0)
            return errno;
        if (events == 0)
            return ETIMEDOUT;
        if (events & (POLLERR | POLLHUP | POLLNVAL))
            return EIO;
    }
    return 0;
}

void CAuxPort::CancelWait()
{
    const std::lock_guard lock(m_mutex);
    // The count rather than a flag, so a waiter can tell that a cancel came after it started
    // waiting.
    ++m_wakeCount;
    m_changed.notify_all();
}

// Clears both the queued bytes and the driver's unread input, and wakes a reader waiting for room.
void CAuxPort::PurgeInput()
{
    const std::lock_guard lock(m_mutex);
    m_queue.clear();
    if (m_device)
        tcflush(m_device->fd(), TCIFLUSH);
    m_changed.notify_all();
}

void CAuxPort::Close()
{
    const std::lock_guard life(m_lifeMutex);
    closeDevice();
}

// The thread is joined before the state is cleared, so it cannot put a reopened device back
// afterwards; callers hold m_lifeMutex.
void CAuxPort::closeDevice()
{
    if (m_reader.joinable()) {
        m_reader.request_stop();
        m_reader.join();
    }
    const std::lock_guard lock(m_mutex);
    m_device.reset();
    m_open = false;
    m_queue.clear();
    m_pendingError = 0;
    m_lineErrors = {};
    m_changed.notify_all();
}

bool CAuxPort::IsOpen() const
{
    const std::lock_guard lock(m_mutex);
    return m_open;
}

std::size_t CAuxPort::QueuedCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

} // namespace datasources
