#pragma once

#include "datasources/aux_port_settings.h"
#include "datasources/line_errors.h"
#include "datasources/serial_line.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace datasources {

// A machine's auxiliary serial port. A reader thread of the port moves the bytes that arrive
// into a queue; the job and background threads of the machine take them with ReadByte and send
// texts with WriteString, any number of threads at a time. The device is held exclusively
// (TIOCEXCL and flock) so that two programs never share a port.
//
// The machine owns the port through a shared_ptr and hands copies to the threads that read, so
// the port stays alive while a reader uses it even when the machine replaces it. Every
// operation may be called from any thread. Alerts go through platform::AlertBox on the calling
// thread. When the device goes away (the line hangs up or a read fails), the error is reported
// by the next ReadByte and the reader thread opens the device again until it is back or the
// port is closed.
//
// Line errors: a byte received with a parity or framing error and a break are dropped, never
// passed on, and overruns the driver counts are noticed; the next ReadByte reports them all at
// once ("Get Com Error:" with LineErrorText).
class CAuxPort {
public:
    static constexpr int kReadStop = -1;  // stopped, or the operator chose Abort
    static constexpr int kReadAgain = -2; // an error was reported; read again

    // Language text of the port that cannot be opened, with the port name.
    static constexpr int kOpenFailedText = 341;

    // A port on the device's own line, or on `line` (tests).
    explicit CAuxPort(std::shared_ptr<const SerialLine> line = SystemSerialLine());
    ~CAuxPort();
    CAuxPort(const CAuxPort &) = delete;
    CAuxPort &operator=(const CAuxPort &) = delete;

    // Closes the port when open, then opens the device of `settings.port` (see AuxPortDevice)
    // with the settings. Port 0 leaves the port closed and returns true. A device that cannot
    // be opened, is held by another program, refuses the line settings or does not keep them
    // (they are read back) is alerted with language text 341 and the port name; line settings
    // out of range with "BuildCommDCB failed"; all of these leave the port closed and return
    // false.
    bool Open(const AuxPortSettings &settings);
    // As Open, with the device path given (a pseudo-terminal, an adapter's device).
    bool OpenDevice(const QString &device, const AuxPortSettings &settings);

    // The next byte received (0-255), waiting without time limit; kReadStop when `stop` is
    // triggered or the operator answers an alert with Abort; kReadAgain after an alerted error
    // of the device. Line errors are alerted and, unless the answer is Abort, the wait goes on.
    // With echo on, the byte is written back before it is returned.
    int ReadByte(std::stop_token stop);

    // Sends `text` as Windows-1252 bytes (characters it lacks become its replacement). Returns
    // 0 when every byte was written, else the errno value (ENOTCONN when the port is not open).
    // Writes and echoes never interleave.
    int WriteString(const QString &text);

    // Wakes a ReadByte waiting on another thread so that it sees its stop token.
    void CancelWait();
    // Drops the bytes received and not yet read.
    void PurgeInput();
    // Closes the device and ends the reader thread; a ReadByte waiting meanwhile reports the
    // closed port.
    void Close();

    bool IsOpen() const;
    // The bytes received and not yet read (for tests and diagnostics).
    std::size_t QueuedCount() const;

    // How many received bytes the port holds at most; the reader leaves the rest to the device
    // (and the line's flow control) until there is room.
    static constexpr std::size_t kQueueLimit = 4096;

private:
    class Device;

    int openDevice(std::shared_ptr<Device> &device) const;
    QString setUpLine(Device &device, const AuxPortSettings &settings) const;
    void closeDevice(); // with m_lifeMutex held
    void readerLoop(std::stop_token stop);
    bool readInto(Device &device, std::stop_token stop);
    void reopenLoop(std::stop_token stop);
    std::shared_ptr<Device> currentDevice() const;
    int writeBytes(const char *data, std::size_t size);

    const std::shared_ptr<const SerialLine> m_line;
    mutable std::mutex m_mutex; // guards everything below but m_writeMutex and m_reader
    std::condition_variable_any m_changed;
    std::shared_ptr<Device> m_device;
    QString m_path;
    QString m_name;
    AuxPortSettings m_settings;
    bool m_open = false; // a device was opened and Close has not been called since
    bool m_echo = false;
    std::deque<std::uint8_t> m_queue;
    int m_pendingError = 0; // an errno of the reader thread, reported by the next ReadByte
    LineErrors m_lineErrors; // line errors not yet reported
    std::uint64_t m_wakeCount = 0;

    std::mutex m_writeMutex; // one write at a time: echoes and texts
    std::mutex m_lifeMutex;  // serializes opening and closing
    std::jthread m_reader;   // touched only under m_lifeMutex
};

} // namespace datasources
