#pragma once

#include "machine/command_set.h"
#include "machine/job_threads.h"
#include "machine/machine_base.h"
#include "machine/motion_record.h"
#include "machine/nt_status.h"
#include "machine/socket_file_identity.h"
#include "machine/stroke_encoder.h"
#include "model/program_messages.h"
#include "platform/event.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace platform {
class DeviceChannel;
}

namespace machine {

// True for a machine name that names a controller: "USB" or "LPT" as its first three
// characters, case-sensitive.
bool IsControllerName(const QString &name);

// True for a name holding "LPT" anywhere: a parallel-port device, which takes motion records
// by CMD_WRITE in blocks of 200 records; any other device takes writes of 50.
bool IsParallelName(const QString &name);
int BlockSizeForName(const QString &name);

// The errno value that stands for a failed request's status in the operator's texts.
int ErrnoOfStatus(NtStatus status);

// The names ("USB<unit + 1>") of the attached controllers in `deviceDirectory` that are not
// in `selected`, in the device host's order. Each controller is opened briefly, so one that a
// machine holds open is not listed.
QStringList EnumUsbMachines(const std::filesystem::path &deviceDirectory,
                            const QStringList &selected);

// A machine driven by a Norq3 controller through the device host: its device is
// `<device dir>/KAVEL<section>`.
//
// Open, Close and the configuration run on the UI thread. The other operations may run on the
// UI thread, the machine's job threads and its event thread at the same time; each device
// command is one synchronous request. Open starts the event thread, which turns the
// controller's events into program messages for the owner; Close stops it (it ends within 3
// seconds: a request still pending then is cancelled) and closes the device. A closed machine
// is not opened again.
class CMachineNorq3 : public CMachineBase {
public:
    // How one write of motion records ended.
    enum class WriteOutcome {
        Written,  // the controller took every byte
        Failed,   // the device refused the write: `status` says why
        TimedOut, // not done within the time limit; the write was cancelled
        Aborted,  // the abort event came first; the write has ended (cancelled if need be)
        Removed,  // no device, or it was removed; the write (if any) has ended
    };
    struct WriteResult {
        WriteOutcome outcome = WriteOutcome::Failed;
        NtStatus status = STATUS_SUCCESS;
        bool started = true; // false: the device refused the write before it began
    };

    // Time limits of the writes of Home, Jog and Abort.
    static constexpr std::chrono::milliseconds kMoveTimeout{30000};
    static constexpr std::chrono::milliseconds kAbortTimeout{3000};
    // How long Close waits for the event thread before cancelling its request.
    static constexpr std::chrono::milliseconds kThreadJoinLimit{3000};

    // `name` is the section and device name, `interrupt` the configured interrupt number. The
    // device folder comes from the settings store (DeviceDirectory).
    CMachineNorq3(model::ProgramMessages *owner, const QString &name, std::int16_t interrupt);
    ~CMachineNorq3() override;

    QString GetErrorText(std::uint32_t error) override;
    bool Open() override;
    // Also ends the job, background and homing threads (each within 3 seconds; a device
    // request that holds one longer is cancelled).
    bool Close() override;
    // Starts the downloaded job (machine/job_threads.h). The job name in the production log is
    // m_strJobName as the caller set it, "UNTITLED" when empty.
    bool StartJob() override;
    bool Jog(const JogRequest &request) override;
    bool Pause(std::uint32_t notify) override;
    bool Resume() override;
    bool Abort() override;
    bool HomeAsync() override;
    bool Home(int mode, int unused1, int unused2, int zTarget, int wTarget) override;
    // Sets the abort event (a write in progress ends) and asks the job's blocks to continue at
    // their "RESET" label.
    bool Reset() override;
    bool SendSpeed() override;
    bool SendMotorConfig() override;
    bool Initialize() override;
    // Builds the run-time job from one downloaded record (machine/job_builder.h).
    int AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item,
                int flag, const QString &image) override;
    bool QueryValue(int kind) override;
    // Resets the abort event, then encodes and writes the strokes block by block (the packing
    // as the process's QuickLogo switch allows). A failed write is shown in an alert captioned
    // with the section name; choosing Abort there, or the driver's abort status, sets m_bAbort
    // and stops the sending, any other answer goes on with the next block.
    int SendStrokes(geometry::StrokeTransform *t, bool noLeadShift, bool lastPart) override;
    bool LcdWrite(const std::uint8_t *bytes, std::size_t length) override;
    bool LcdCommand(std::uint16_t command, std::uint16_t delayMs) override;
    int GetState(std::uint16_t *state) override;
    bool IsOk() override;
    // Closes and drops the serial port the machine holds, then opens a new one with the
    // settings (port 0: none). The result of opening it; failures are alerted.
    bool OpenAuxPort(datasources::AuxPortSettings *settings) override;
    // Closes and drops the TCP/IP link the machine holds, then makes a new one from the
    // settings; a server starts listening at once. True; false only for null settings, which
    // leave the machine without a link.
    bool OpenTcp(datasources::TcpPortSettings *settings) override;
    void WaitBackground() override;
    int Acquire() override;
    void Release() override;
    int GetAudibleOutput() override;
    bool Trigger(TriggerStamp armedBefore) override;
    int GetReadyOutput() override;
    void SetAudible(bool on) override;
    void SetReady(bool on) override;
    void SetFault(bool on) override;
    void SetComplete(bool on) override;
    // The listed outputs on when `off` is false, off when it is set (a negated entry the other
    // way round).
    bool SetOutputByName(const QString &outputs, bool off) override;
    bool SetOutputBit(std::int16_t number, bool clear) override;
    bool GetVersion(std::uint32_t *version, std::uint16_t *board, std::uint32_t *config,
                    std::uint16_t *unit, std::uint16_t *faults) override;
    void SignalBuffer() override;
    bool SetHotInput(std::uint32_t first, std::uint32_t second) override;
    bool GetInputOutput(std::uint32_t *inputs, std::uint32_t *outputs) override;
    bool IsPartPresent() override;
    bool GetPosition(std::int32_t *w, std::int32_t *x, std::int32_t *y, std::int32_t *z) override;
    bool GetEncoderUpdate(std::array<std::uint8_t, EncoderRecord::kSize> &out) override;
    int Reserved47() override;
    std::shared_ptr<datasources::CAuxPort> AuxPort() const override;
    std::shared_ptr<datasources::CTcpPort> TcpPort() const override;
    std::stop_token PortStopToken() const override;
    bool JobRunning() const override { return m_jobs.Running(); }
    bool DeviceAttached() const override;
    bool IsHeadEnabled() override;
    bool TestInterrupt() override;
    bool ArmTrigger() override;
    bool ResolveConfig() override;

    // Every synchronous controller command: tried up to ten times, 10 ms apart; the tenth
    // failure is shown once in an alert captioned with the section name. Fails at once, without
    // alert, when no device is open, the device was removed or the machine is closing. On
    // success `returned` (when given) holds the count of output bytes.
    bool DoIoctl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t *returned);

    // Writes motion records (whole 18-byte records) to the controller and waits for the write:
    // up to `timeout` (negative: no limit), and, when `watchAbort` is set, until the machine's
    // abort event comes. DeviceRemoved always ends the wait. A write that has not finished by
    // then is cancelled and waited for, so the bytes are no longer in use when this returns.
    // A parallel-port device takes them by CMD_WRITE instead. For the stroke encoder (blocks of
    // BlockSize() records, watchAbort set, no time limit) and for Home, Jog and Abort.
    // Any thread; shows nothing.
    WriteResult WriteRecords(std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds timeout, bool watchAbort);

    // The machine's abort event (manual reset): set by Abort and Close, reset by Home and by
    // the stroke encoder at the start of a job's marks.
    const platform::Event &AbortEvent() const { return m_abort; }
    // Set when the device is gone; commands then fail at once.
    bool DeviceRemoved() const { return m_hDeviceRemoved.isSet(); }
    // Where the device host offers this machine's device.
    std::filesystem::path socketPath() const;

    // OpenAuxPort with the device given instead of the one the port number names (an
    // adapter's device, a pseudo-terminal).
    bool OpenAuxPortDevice(const QString &device, const datasources::AuxPortSettings &settings);

    const OpenRecord &OpenRecordValue() const { return m_open; }
    int BlockSize() const { return m_nBlockSize; }
    void SetDeviceDirectory(std::filesystem::path directory) { m_deviceDirectory = std::move(directory); }
    // The status text of the last open, pause, resume or abort.
    QString StatusText() const;

private:
    std::shared_ptr<platform::DeviceChannel> device() const;
    bool command(std::uint32_t command, std::span<const std::uint8_t> in = {},
                 std::span<std::uint8_t> out = {}, std::uint32_t *returned = nullptr);
    // A command whose answer must be exactly `out.size()` bytes.
    bool read(std::uint32_t command, std::span<std::uint8_t> out);
    // A command whose output is the status text (open, pause, resume, abort).
    bool statusCommand(std::uint32_t command, std::span<const std::uint8_t> in = {});
    bool readState(std::uint16_t &state);
    bool readPosition(PositionRecord &position);
    bool outputRecord(const OutputRecord &record);
    // The record that switches output `number` on or off; none for a number of an input port.
    static std::optional<OutputRecord> outputBitRecord(std::int16_t number, bool clear);
    bool inputActive(std::uint32_t mask);
    void post(model::ProgramMessageId id, std::int64_t wParam, std::int64_t lParam,
              const QString &text = {});
    WriteResult writeRecord(const MotionRecord &record, std::chrono::milliseconds timeout);
    // The event thread's body: runs EventLoop until `stop`, then sets `done`, which
    // stopEventThread waits on before it joins.
    void EventThreadProc(std::stop_token stop, const std::shared_ptr<platform::Event> &done);
    void EventLoop(std::stop_token stop);
    void onInputUpdate();
    void stopEventThread();
    void cancelRequests();
    // Ends the job, background, homing and event threads (the machine is closing or going
    // away), then switches the Ready output off.
    void endThreads();
    void switchReadyOff();
    // Stops the reads and writes on the ports and wakes the serial port's readers.
    void stopPortWaits();
    // A fresh port stop token for the next job.
    void renewPortStop();

    OpenRecord m_open;
    std::filesystem::path m_deviceDirectory;
    // The device's socket file as it was when the machine opened it: the host leaves a removed
    // unit's file in place for a moment, and only a new file offers the unit again (UI thread).
    std::optional<SocketFileIdentity> m_openedSocket;
    mutable std::mutex m_deviceMutex;
    std::shared_ptr<platform::DeviceChannel> m_hDevice;

    platform::Event m_inputUpdate{platform::Event::Reset::Manual};
    // The event thread finds an input's edge against its last reading, m_lastInputs. SetHotInput
    // reads the inputs it begins to watch into it under the same lock, so that the event thread
    // never compares against a reading older than one it has been given.
    std::mutex m_inputReadMutex;
    std::uint32_t m_lastInputs = 0;
    platform::Event m_quit{platform::Event::Reset::Manual};
    platform::Event m_motorPaused{platform::Event::Reset::Manual};
    platform::Event m_abort{platform::Event::Reset::Manual};
    platform::Event m_hDeviceRemoved{platform::Event::Reset::Manual};
    platform::Event m_errorEvent{platform::Event::Reset::Manual};

    mutable std::mutex m_statusMutex;
    std::array<std::uint8_t, 256> m_status{};

    // Decoded input assignments.
    std::uint32_t m_triggerInput = 0, m_resetInput = 0, m_estopInput = 0, m_acknowledgeInput = 0,
                  m_partPresentInput = 0, m_enableInput = 0;

    std::jthread m_eventThread;
    std::shared_ptr<platform::Event> m_eventThreadDone;

    std::atomic<std::uint32_t> m_nVersion{0};
    std::atomic<std::uint16_t> m_nBoardVersion{0};
    std::atomic<bool> m_bHomed{false};
    bool m_bParallel = false;
    int m_nBlockSize = 50;
    // The serial port and the TCP/IP link. The UI thread replaces them; the job threads take
    // copies (AuxPort, TcpPort) under the lock.
    mutable std::mutex m_portMutex;
    std::shared_ptr<datasources::CAuxPort> m_pAuxPort;
    std::shared_ptr<datasources::CTcpPort> m_pTcp;
    std::stop_source m_portStop;

    StrokeEncoder m_strokeEncoder{50};
    JobThreads m_jobs{*this};
};

// The device folder where the device host serves its units: the environment's
// KAVEL_DEVICE_DIR (a development run or a test), else the store's DeviceDirectory value,
// else the device host's default (the system service's /run/kavelusb for an installed program
// with a protected store, else $XDG_RUNTIME_DIR/kavelusb).
std::filesystem::path DeviceDirectory();

} // namespace machine
