#pragma once

// The program's end of the device channel: an open handle on a device unit of the device host
// (`<device dir>/KAVEL<name>`), with synchronous device controls, overlapped writes and reads
// that complete an Event, CancelIo and the enumeration of attached devices.
//
// A DeviceChannel may be used from several threads at once: synchronous requests of different
// threads are pending together and each gets its own reply. One thread at a time reads the
// replies and completes the requests they answer: a synchronous caller whom nobody reads for
// reads for itself, so that its answer wakes it straight away and no other thread; the
// channel's own thread reads while overlapped requests wait and no caller does. When the
// device host closes the connection (it unloads, or the unit is gone) every pending request
// completes with STATUS_DEVICE_NOT_CONNECTED, and so does every later one, at once or once its
// frame is refused. Destroying the channel closes the handle: pending requests complete with
// STATUS_CANCELLED first.

#include "machine/nt_status.h"
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace platform {

struct IoStatus {
    machine::NtStatus status = machine::STATUS_PENDING;
    std::uint32_t information = 0;

    bool pending() const { return status == machine::STATUS_PENDING; }
    bool succeeded() const { return !pending() && machine::NT_SUCCESS(status); }
};

class DeviceChannel;

// One overlapped request, the OVERLAPPED of the channel. Copies refer to the same request. It
// may be started again once the previous request has completed.
class Overlapped {
public:
    // `completion` is reset when a request starts and set when it completes.
    explicit Overlapped(Event completion);

    const Event &event() const;
    // STATUS_PENDING while the request runs; then its status and information (bytes moved).
    IoStatus status() const;
    // The bytes a completed read returned.
    std::vector<std::uint8_t> output() const;

private:
    friend class DeviceChannel;
    struct State;
    std::shared_ptr<State> m_state;
};

struct OpenResult;

class DeviceChannel {
public:
    // Send and open time limits large enough for a busy machine, small enough that a device host
    // that stopped reading does not hold the program forever.
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    ~DeviceChannel();
    DeviceChannel(const DeviceChannel &) = delete;
    DeviceChannel &operator=(const DeviceChannel &) = delete;

    // Opens the unit at `path`. Fails cleanly when no device host serves it
    // (STATUS_NO_SUCH_DEVICE), when the unit is open elsewhere (the host's STATUS_ACCESS_DENIED),
    // or when the host does not answer within `timeout` (STATUS_IO_TIMEOUT).
    static OpenResult open(const std::filesystem::path &path,
                           std::chrono::milliseconds timeout = kDefaultTimeout);

    // DeviceIoControl: sends `code` with `input`, asking for up to output.size() bytes, and waits
    // up to `timeout` for the answer. The output bytes are copied into `output`; information is
    // their count. `descriptors` travel with the request (the events of CMD_OPEN). When no answer
    // comes in time the result is STATUS_IO_TIMEOUT and a late answer is dropped.
    IoStatus deviceIoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                             std::span<std::uint8_t> output, std::chrono::milliseconds timeout,
                             std::span<const int> descriptors = {});

    // Starts an overlapped write of `bytes`; STATUS_PENDING when it was sent. A write that cannot
    // be sent (too long, the channel closed, `request` still pending) fails at once with its
    // status; `request` then holds that status and its event is set.
    IoStatus write(std::span<const std::uint8_t> bytes, const Overlapped &request);
    // Starts an overlapped read of up to `length` bytes, like write.
    IoStatus read(std::uint32_t length, const Overlapped &request);

    // CancelIo: every pending request of this handle completes, cancelled ones with
    // STATUS_CANCELLED.
    void cancelIo();

    // False once the device host has closed the connection.
    bool connected() const;

private:
    struct Pending;
    // Who reads the replies now.
    enum class Reader { None, Caller, Thread };

    explicit DeviceChannel(int fd);
    IoStatus start(std::uint32_t kind, std::uint32_t code, std::uint32_t outputLength,
                   std::span<const std::uint8_t> input, std::span<const int> descriptors,
                   const std::shared_ptr<Pending> &pending);
    IoStatus startOverlapped(std::uint32_t kind, std::uint32_t outputLength,
                             std::span<const std::uint8_t> input, const Overlapped &request);
    // Sends one frame: its header, then its payload.
    machine::NtStatus send(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload,
                           std::span<const int> descriptors);
    // Reads replies for the caller of `pending` until it is answered or `deadline` passes.
    void readFor(const Pending &pending, std::chrono::steady_clock::time_point deadline,
                 std::vector<std::uint8_t> &buffer);
    // Reads replies on the channel's thread while overlapped requests wait and no caller reads.
    void readReplies();
    // Receives one reply frame into `buffer` and completes its request; false at the end of
    // the connection (every request is then completed).
    bool receiveReply(std::vector<std::uint8_t> &buffer, int flags);
    // With m_mutex held: the reading goes to a caller that still waits for its answer, else to
    // the channel's thread when overlapped requests wait.
    void handOnReading();
    void completeAll(machine::NtStatus status);
    // With m_mutex held: takes the request of `id` out of the pending ones; null when none is.
    std::shared_ptr<Pending> takePending(std::uint32_t id);
    std::uint32_t nextId();

    int m_fd = -1;
    std::mutex m_sendMutex;
    mutable std::mutex m_mutex;
    // The requests sent and not yet answered, a few at a time.
    std::vector<std::shared_ptr<Pending>> m_pending;
    std::size_t m_overlappedPending = 0;
    Reader m_readerNow = Reader::None;
    // Where a caller that reads receives: one caller reads at a time.
    std::vector<std::uint8_t> m_callerBuffer;
    // The socket's receive time limit as the reader last set it (0: none, as at first); only
    // whoever reads now touches it.
    std::chrono::milliseconds m_receiveTimeout{0};
    std::condition_variable m_readerWake;
    bool m_connected = true;
    bool m_closing = false;
    std::atomic<std::uint32_t> m_nextId{1};
    std::thread m_reader;
};

struct OpenResult {
    std::unique_ptr<DeviceChannel> channel; // null on failure
    machine::NtStatus status = machine::STATUS_SUCCESS;
    std::string message; // what went wrong, with the path; empty on success
};

// The device path of every attached, enabled unit in `deviceDirectory`, from the device host's
// interface folder, USB2 before USB10. Empty when no device host runs there.
std::vector<std::filesystem::path> EnumerateDevices(const std::filesystem::path &deviceDirectory);

} // namespace platform
