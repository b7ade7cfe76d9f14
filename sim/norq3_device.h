#pragma once

// The simulated Norq3 controller as a USB device, for a host's bus layer to sit on in place of
// a real controller: control transfers on endpoint 0 (standard requests and the controller's
// vendor requests), asynchronous bulk OUT transfers that carry motion records, asynchronous
// interrupt IN transfers that carry status packets, cancellation, port status and reset, and
// removal. Its own thread carries out the motion records and runs every completion callback.
//
// Test controls inject faults and input changes, pace the motion records and read back what
// the controller received and drew.

#include "machine/motion_record.h"
#include "sim/norq3_controller.h"
#include "sim/usb_types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace sim {

using machine::MotionRecord;

struct PortStatus {
    bool connected = false;
    bool enabled = false;
};

// How often an injected control fault applies.
enum class FaultRepeat { Once, Always };

// Matches every vendor request in failControlRequests.
inline constexpr int kAnyRequest = -1;

class Norq3Device {
public:
    explicit Norq3Device(const Norq3Settings &settings = {});
    // Stops the device's thread. Transfers still pending are dropped without completion, so a
    // host cancels its transfers (and waits for their callbacks) first.
    ~Norq3Device();

    Norq3Device(const Norq3Device &) = delete;
    Norq3Device &operator=(const Norq3Device &) = delete;

    // ---- Bus side

    // A control transfer on endpoint 0, carried out before the call returns. `data` holds the
    // OUT data stage, or receives the IN data stage; it must hold at least setup.length bytes.
    // Vendor requests work whether or not a configuration is selected.
    TransferResult controlTransfer(const SetupPacket &setup, std::span<std::uint8_t> data);

    // Submits a bulk OUT transfer of at most 4096 bytes on endpoint 0x02; the bytes are copied.
    // The piece completes when the controller has carried out every motion record that ends in
    // it. Anything but Success means nothing was submitted and `done` is never called.
    UsbStatus submitBulkOut(std::span<const std::uint8_t> data, TransferCallback done, TransferId *id);

    // Submits an interrupt IN transfer of `length` bytes on endpoint 0x81; it completes when
    // the controller has a status packet. Anything but Success: nothing submitted.
    UsbStatus submitInterruptIn(std::size_t length, TransferCallback done, TransferId *id);

    // Cancels a pending transfer: it completes with Cancelled (a bulk piece with the bytes of
    // the records already carried out) and its records not yet carried out are dropped. False
    // when no such transfer is pending.
    bool cancelTransfer(TransferId id);

    // The hub's view of the port.
    PortStatus portStatus() const;

    // Resets the port: pending transfers complete with Cancelled, hung control requests end with
    // Cancelled; the configuration stays, and so does a halted endpoint (only CLEAR_FEATURE of
    // the endpoint halt clears that).
    UsbStatus resetPort();

    // Called on the device's thread when the device is unplugged.
    void setDisconnectHandler(std::function<void()> handler);

    // ---- Test controls

    void setInputs(std::uint32_t inputs);
    // Makes the inputs of `mask` active until the host has read the inputs once, then
    // inactive again (each change raises an input-update packet when the input is hot).
    void pulseTrigger(std::uint32_t mask, bool activeLow = false);
    void setStateBits(std::uint16_t set, std::uint16_t clear);
    // Sets the motor state and raises a motor-event packet.
    void raiseMotorEvent(int motorState);

    // Makes vendor requests fail with Timeout, NotResponding or Stall before they reach the
    // controller: the next matching one, or every one until clearControlFaults.
    void failControlRequests(UsbStatus status, FaultRepeat repeat, int request = kAnyRequest);
    // The same for standard requests (GET_DESCRIPTOR, SET_CONFIGURATION ... during start).
    void failStandardRequests(UsbStatus status, FaultRepeat repeat, int request = kAnyRequest);
    // The next `count` vendor requests hang: the call returns only when releaseHungRequests
    // is called (Timeout), the port is reset (Cancelled) or the device is unplugged (NoDevice).
    void hangControlRequests(int count);
    // Every vendor request takes `delay` before the controller answers it, on the caller's
    // thread, as a controller busy with something else would (zero: at once). A release, port
    // reset or removal ends the wait as it ends a hang.
    void slowControlRequests(std::chrono::milliseconds delay);
    void releaseHungRequests();
    // How many control requests hang or wait out their delay now, and how many vendor requests
    // are still to hang.
    int hungRequests() const;
    int armedControlHangs() const;
    // Ends every control fault, hang included.
    void clearControlFaults();
    // Whether CMD_PAUSE raises its motor event; a faulty controller never reports it.
    void setPauseNotification(bool notify);

    // The next `count` bulk pieces complete with `status` (Stall, Timeout, NotResponding ...)
    // without the controller taking any of their bytes. A stall halts the bulk endpoint.
    void failBulkPieces(int count, UsbStatus status);
    // The next bulk piece fails with `status` after the controller took its first `bytes`
    // bytes (actual length `bytes`).
    void failBulkPieceAfter(std::size_t bytes, UsbStatus status);
    // The next `count` interrupt IN transfers complete with `status` at once; a stall halts
    // the interrupt endpoint.
    void failInterruptPolls(int count, UsbStatus status);
    // While an endpoint is halted every transfer on it completes with Stall and takes nothing,
    // until the host clears the halt (CLEAR_FEATURE ENDPOINT_HALT, a pipe reset).
    bool endpointHalted(std::uint8_t endpoint) const;
    // The port as the hub reports it: connected but not enabled until a port reset enables it.
    void disablePort();
    // The next `count` port resets fail with `status` and change nothing.
    void failPortResets(int count, UsbStatus status);
    // The next `count` bulk pieces are never completed; only cancel, reset or removal ends them.
    void neverCompleteBulkPieces(int count);

    // Unplugs the device: pending transfers complete with NoDevice, everything after fails.
    void unplug();

    // Queues a status packet exactly as given (for example 28 bytes).
    void queueInterruptPacket(std::vector<std::uint8_t> packet);

    // Turns the motion-time model on or off (Norq3Settings::motionTime).
    void setMotionTime(bool on);

    // Pacing of motion records: with the gate closed the controller carries out only the
    // records allowed since; an open gate lets all through.
    void closeRecordGate();
    void allowRecords(std::size_t count);
    void openRecordGate();

    // Blocks until the device has nothing left to do: no callback to run or running, no
    // motion record it may carry out. Must not be called from a completion callback.
    void waitIdle();

    // The motion records received, in order, whether carried out or flushed; the last
    // Norq3Settings::logLimit of them.
    std::vector<MotionRecord> recordLog() const;
    // How many motion records were received since the device was made or its logs cleared.
    std::size_t recordsReceived() const;
    // Motion records received and not yet carried out.
    std::size_t queuedRecords() const;
    // When the first motion record since the device was made or its logs cleared arrived, and
    // how many vendor requests the controller had answered since then before it: what a
    // program did between an event and its first motion.
    struct FirstRecord {
        std::chrono::steady_clock::time_point at;
        std::size_t requestsBefore = 0;
    };
    std::optional<FirstRecord> firstRecord() const;
    // Blocks until that first motion record has arrived or `limit` has passed; false then.
    // Must not be called from a completion callback.
    bool waitFirstRecord(std::chrono::milliseconds limit) const;
    // When the test controls last set or pulsed the inputs; nothing before they first did.
    std::optional<std::chrono::steady_clock::time_point> inputsSetAt() const;
    // A copy of the controller's state: position, I/O, state word, plot, request log ...
    Norq3Controller controller() const;
    // Empties the record log, the request log, the LCD bytes and the plot.
    void clearLogs();

private:
    struct Transfer {
        TransferId id = 0;
        TransferCallback done;
        std::size_t length = 0;
    };
    struct Piece : Transfer {
        std::size_t recordsLeft = 0;
        std::size_t bytesDone = 0;
    };
    struct QueuedRecord {
        MotionRecord record;
        TransferId piece = 0;
        std::size_t endOffset = 0; // where the record ends in its piece
    };
    struct Packet {
        bool generated = false; // flags only, sized for the current alternate setting
        std::uint16_t flags = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct ControlFault {
        UsbStatus status;
        FaultRepeat repeat;
        int request;
        bool standard;
    };

    void run();
    bool isIdle() const;
    bool mayExecuteRecord() const;
    void executeRecord();
    TransferResult standardRequest(const SetupPacket &setup, std::span<std::uint8_t> data);
    TransferResult vendorRequest(const SetupPacket &setup, std::span<std::uint8_t> data);
    std::optional<UsbStatus> takeControlFault(std::uint8_t request, bool standard);
    // Holds a request with the lock released until the hang is ended (its status) or `delay`,
    // when given, has passed (nothing).
    std::optional<UsbStatus> hang(std::unique_lock<std::mutex> &lock,
                                  std::optional<std::chrono::milliseconds> delay = std::nullopt);
    void endHangs(UsbStatus status);
    void takeRecordBytes(Piece &piece, std::span<const std::uint8_t> data);
    void logRecord(const MotionRecord &record);
    void complete(Transfer transfer, UsbStatus status, std::size_t actual,
                  std::vector<std::uint8_t> data = {});
    void completeFinishedPieces();
    void takeInterruptFlags();
    void deliverPackets();
    void flushRecords();
    void endAllTransfers(UsbStatus status);
    std::vector<std::uint8_t> packetBytes(const Packet &packet) const;
    TransferId nextId() { return ++m_lastId; }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    mutable std::condition_variable m_firstRecordCame;
    std::condition_variable m_unhang;
    Norq3Controller m_controller;
    bool m_connected = true;
    std::uint8_t m_configuration = 0;
    std::uint8_t m_alternateSetting = 0;
    TransferId m_lastId = 0;
    TransferId m_lastPieceId = 0;
    std::deque<Piece> m_pieces;
    std::vector<Transfer> m_heldPieces;
    std::deque<Transfer> m_interruptIn;
    std::deque<QueuedRecord> m_records;
    std::vector<std::uint8_t> m_partialRecord;
    std::deque<MotionRecord> m_recordLog;
    std::size_t m_recordsReceived = 0;
    std::size_t m_vendorRequests = 0; // answered since the logs were cleared
    std::optional<FirstRecord> m_firstRecord;
    std::optional<std::chrono::steady_clock::time_point> m_inputsSetAt;
    // The record being gathered belongs to a stream an abort flushed: it is dropped once whole,
    // so the records after it keep their framing.
    bool m_dropPartialRecord = false;
    std::optional<std::chrono::steady_clock::time_point> m_recordDue;
    bool m_motionTime = false;
    bool m_bulkHalted = false;
    bool m_interruptHalted = false;
    std::optional<std::pair<std::size_t, UsbStatus>> m_bulkPartialFailure;
    int m_interruptFailures = 0;
    UsbStatus m_interruptFailureStatus = UsbStatus::Stall;
    bool m_portEnabled = true;
    int m_portResetFailures = 0;
    UsbStatus m_portResetFailureStatus = UsbStatus::Timeout;
    // Changed under m_mutex; read without it by armedControlHangs().
    std::atomic<int> m_controlHangs{0};
    std::chrono::milliseconds m_controlDelay{0};
    int m_hungRequests = 0;
    std::uint64_t m_hangGeneration = 0;
    UsbStatus m_hangEnd = UsbStatus::Timeout;
    std::deque<Packet> m_packets;
    std::vector<ControlFault> m_controlFaults;
    int m_bulkFailures = 0;
    UsbStatus m_bulkFailureStatus = UsbStatus::Stall;
    int m_bulkHolds = 0;
    bool m_gateOpen = true;
    std::size_t m_allowedRecords = 0;
    std::vector<std::uint8_t> m_answer; // a vendor request's IN data stage, kept for the next
    std::deque<std::function<void()>> m_callbacks;
    bool m_inCallback = false;
    std::function<void()> m_disconnectHandler;
    bool m_stop = false;
    std::thread m_thread; // last: starts after every other member exists
};

} // namespace sim
