/*
 * Opens a sequenced-packet Unix socket to a device host, checks the host's first frame as the
 * answer to the open, and then exchanges framed requests and replies over it. Each request gets a
 * nonzero id and a shared Pending record in m_pending, and each reply is matched back to it by
 * that id. Only one thread receives at a time, as recorded in m_readerNow: either a synchronous
 * caller reading for its own answer or the channel's thread reading while overlapped requests
 * wait. handOnReading passes that role on whenever a reader stops. When the connection ends,
 * completeAll finishes every pending request and marks the channel disconnected for good.
 */
#include "platform/device_channel.h"

#include "machine/device_channel_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

using namespace machine;
namespace ch = machine::channel;

using Clock = std::chrono::steady_clock;

// Longer waits than this are cut to it, so that a deadline never overflows the clock.
constexpr std::chrono::hours kLongestWait{24 * 365};

// Shared by every copy of an Overlapped and by the Pending of its running request. The mutex
// guards result and output, and the event is set only after both are written.
struct Overlapped::State {
    mutable std::mutex mutex;
    Event event;
    // Starts as a finished success rather than STATUS_PENDING, so a fresh Overlapped can be
    // started; startOverlapped refuses a state that is still pending.
    IoStatus result{STATUS_SUCCESS, 0};
    std::vector<std::uint8_t> output;

    explicit State(Event completion) : event(std::move(completion)) {}
};

// A request sent and not yet answered. Apart from an overlapped request's state, which has a
// lock of its own, it is guarded by the channel's m_mutex, with which a synchronous caller
// waits on `wake`.
struct DeviceChannel::Pending {
    // nextId never hands out 0, so no pending request has the id 0 that the Cancel frame carries,
    // and a reply naming 0 finds no request.
    std::uint32_t id = 0;
    std::condition_variable wake;
    bool answered = false;
    // Set by handOnReading and cleared by the caller when it takes the reading over; m_readerNow
    // is already Caller while it is set.
    bool mayRead = false; // the reading was handed to this request's caller
    IoStatus result;
    // A synchronous caller's output buffer, at least outputLength bytes, which the answer is
    // copied into; its caller waits for the answer until the request has left the pending ones.
    std::span<std::uint8_t> output;
    std::uint32_t outputLength = 0;
    std::shared_ptr<Overlapped::State> overlapped; // null for a synchronous request

    // Stores the outcome and wakes whoever waits for it, once the request has left the pending
    // ones; a synchronous request's with m_mutex held. An answer with more output than asked
    // for is a broken peer: the request fails rather than losing bytes silently.
    void complete(IoStatus status, std::span<const std::uint8_t> bytes)
    {
        // With an outputLength of 16, a 20-byte answer becomes STATUS_UNSUCCESSFUL with no bytes.
        // For a synchronous request this check also keeps the copy below within `output`, since
        // outputLength never exceeds output.size().
        if (bytes.size() > outputLength) {
            status = {STATUS_UNSUCCESSFUL, 0};
            bytes = {};
        }
        // Only the state's own lock is taken; receiveReply and completeAll drop m_mutex before
        // completing an overlapped request.
        if (overlapped) {
            {
                std::lock_guard lock(overlapped->mutex);
                overlapped->result = status;
                overlapped->output.assign(bytes.begin(), bytes.end());
            }
            overlapped->event.set();
            return;
        }
        // The waiting caller re-checks `answered` under m_mutex, so these writes are seen together
        // once it wakes.
        result = status;
        std::copy(bytes.begin(), bytes.end(), output.begin());
        answered = true;
        wake.notify_one();
    }
};

namespace {

// Owns a descriptor during open, so that every early return closes it; release() hands it to the
// channel.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// For example, 2500 ms gives {2 s, 500000 µs}. A zero timeval on SO_RCVTIMEO or SO_SNDTIMEO means
// no limit.
timeval ToTimeval(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    return {time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
}

bool SetTimeout(int fd, int option, std::chrono::milliseconds timeout)
{
    const timeval tv = ToTimeval(timeout);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Leaves the channel null and puts the path in front of the reason.
OpenResult Failed(NtStatus status, const std::filesystem::path &path, std::string_view what)
{
    OpenResult result;
    result.status = status;
    result.message = path.string() + ": " + std::string(what);
    return result;
}

} // namespace

Overlapped::Overlapped(Event completion)
    : m_state(std::make_shared<State>(std::move(completion)))
{
}

const Event &Overlapped::event() const
{
    return m_state->event;
}

IoStatus Overlapped::status() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->result;
}

std::vector<std::uint8_t> Overlapped::output() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->output;
}

OpenResult DeviceChannel::open(const std::filesystem::path &path, std::chrono::milliseconds timeout)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // The name plus its terminating null must fit sun_path, so a name exactly as long as the array
    // is refused.
    if (name.size() >= sizeof address.sun_path)
        return Failed(STATUS_INVALID_PARAMETER, path, "device path too long");
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    // SOCK_SEQPACKET keeps message boundaries, so each recv returns exactly one frame, and one
    // sendmsg sends exactly one frame.
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return Failed(STATUS_INSUFFICIENT_RESOURCES, path, std::strerror(errno));
    // The limit is at least 1 ms, because a zero limit would make the open wait forever.
    if (!SetTimeout(fd.get(), SO_RCVTIMEO, std::max(timeout, std::chrono::milliseconds(1))) ||
        !SetTimeout(fd.get(), SO_SNDTIMEO, kDefaultTimeout))
        return Failed(STATUS_UNSUCCESSFUL, path, std::strerror(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        // A missing socket file or a socket nobody listens on means no host serves the unit. A
        // permission error maps to access denied.
        const NtStatus status = error == EACCES || error == EPERM ? STATUS_ACCESS_DENIED
                                : error == ENOENT || error == ECONNREFUSED ? STATUS_NO_SUCH_DEVICE
                                                                           : STATUS_UNSUCCESSFUL;
        return Failed(status, path, std::strerror(error));
    }

    // The device host's first frame is its answer to the open.
    std::vector<std::uint8_t> buffer(ch::kHeaderSize + 1);
    // The buffer is one byte longer than a header. A sequenced-packet recv cuts a longer frame to
    // the buffer size, so such a frame still arrives with an extra byte instead of looking like a
    // bare header.
    ssize_t n;
    do
        n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    // When SO_RCVTIMEO runs out, recv fails with EAGAIN or EWOULDBLOCK.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Failed(STATUS_IO_TIMEOUT, path, "the device host did not answer the open");
    if (n <= 0)
        return Failed(STATUS_DEVICE_NOT_CONNECTED, path, "the device host closed the connection");
    const auto reply = ch::DecodeReply(std::span(buffer).first(std::size_t(n)));
    if (reply.error != ch::FrameError::None || reply.frame.kind != ch::FrameKind::Create)
        return Failed(STATUS_UNSUCCESSFUL, path, "the device host's answer to the open is malformed");
    if (!NT_SUCCESS(reply.frame.status)) {
        char text[16];
        // Eight hex digits plus the null fit in the 16-byte buffer.
        std::snprintf(text, sizeof text, "%08X", reply.frame.status);
        return Failed(reply.frame.status, path,
                      std::string("the device refused the open (status 0x") + text + ")");
    }
    // Replies are read by the channel's thread without a time limit (0 = none); a send that the
    // device host does not take within kDefaultTimeout fails.
    if (!SetTimeout(fd.get(), SO_RCVTIMEO, std::chrono::milliseconds(0)))
        return Failed(STATUS_UNSUCCESSFUL, path, std::strerror(errno));
    // Before this point the receive limit was reset to 0, which matches the initial value of
    // m_receiveTimeout.
    OpenResult result;
    result.channel.reset(new DeviceChannel(fd.release()));
    return result;
}

DeviceChannel::DeviceChannel(int fd) : m_fd(fd), m_callerBuffer(ch::kMaxFrameSize)
{
    // The thread sleeps on m_readerWake until overlapped requests wait and nobody else reads.
    m_reader = std::thread([this] { readReplies(); });
}

DeviceChannel::~DeviceChannel()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under m_mutex so that the reader thread's wait predicate sees it.
        m_closing = true;
    }
    // shutdown then wakes any recv that is blocked, whether on a caller or on the thread. That
    // recv sees the end of the connection and, because m_closing is set, completes requests with
    // STATUS_CANCELLED.
    m_readerWake.notify_one();
    // Whoever reads sees the end of the connection and cancels what is pending.
    ::shutdown(m_fd, SHUT_RDWR);
    // The thread must have finished before completeAll runs and the descriptor is closed, since it
    // still uses m_fd.
    m_reader.join();
    completeAll(STATUS_CANCELLED);
    ::close(m_fd);
}

bool DeviceChannel::connected() const
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

std::uint32_t DeviceChannel::nextId()
{
    // fetch_add wraps around at 2^32, and the loop skips the 0 that follows.
    std::uint32_t id;
    do
        id = m_nextId.fetch_add(1);
    while (id == 0);
    return id;
}

NtStatus DeviceChannel::send(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload,
                             std::span<const int> descriptors)
{
    // The header and the payload go as they lie, in one message: one frame.
    iovec io[2] = {{const_cast<std::uint8_t *>(header.data()), header.size()},
                   {const_cast<std::uint8_t *>(payload.data()), payload.size()}};
    // Without descriptors, no control data is attached. The control buffer is sized for
    // kMaxPassedDescriptors, which start enforces.
    msghdr message{};
    message.msg_iov = io;
    message.msg_iovlen = payload.empty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * ch::kMaxPassedDescriptors)];
    if (!descriptors.empty()) {
        const std::size_t bytes = descriptors.size() * sizeof(int);
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(bytes);
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(bytes);
        std::memcpy(CMSG_DATA(header), descriptors.data(), bytes);
    }
    // One sendmsg runs at a time across threads.
    std::lock_guard lock(m_sendMutex);
    ssize_t n;
    do
        n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(header.size() + payload.size()))
        return STATUS_SUCCESS;
    // A short send counts as a lost connection. A send that times out through SO_SNDTIMEO gives
    // STATUS_IO_TIMEOUT.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? STATUS_IO_TIMEOUT
                                                              : STATUS_DEVICE_NOT_CONNECTED;
}

IoStatus DeviceChannel::start(std::uint32_t kind, std::uint32_t code, std::uint32_t outputLength,
                              std::span<const std::uint8_t> input, std::span<const int> descriptors,
                              const std::shared_ptr<Pending> &pending)
{
    // A synchronous output larger than kMaxPayload arrives here as kMaxPayload + 1, so it is
    // refused too.
    if (input.size() > ch::kMaxPayload || outputLength > ch::kMaxPayload ||
        descriptors.size() > ch::kMaxPassedDescriptors)
        return {STATUS_INVALID_PARAMETER, 0};
    const std::uint32_t id = nextId();
    pending->id = id;
    pending->outputLength = outputLength;
    {
        std::lock_guard lock(m_mutex);
        if (!m_connected)
            return {STATUS_DEVICE_NOT_CONNECTED, 0};
        // The request is listed before its frame is sent, so a reply that arrives at once finds
        // it.
        m_pending.push_back(pending);
        m_overlappedPending += pending->overlapped != nullptr;
    }
    const NtStatus sent =
        send(ch::EncodeRequestHeader(ch::FrameKind(kind), id, code, outputLength, input.size()), input, descriptors);
    std::unique_lock lock(m_mutex);
    if (sent != STATUS_SUCCESS) {
        // completeAll may have already taken the request out if a reader saw the connection end in
        // the meantime; then the counter was reset there.
        if (takePending(id))
            m_overlappedPending -= pending->overlapped != nullptr;
        lock.unlock();
        // The device host has closed the connection.
        if (sent == STATUS_DEVICE_NOT_CONNECTED)
            completeAll(STATUS_DEVICE_NOT_CONNECTED);
        return {sent, 0};
    }
    // An overlapped request's answer is read by the channel's thread when no caller reads.
    if (pending->overlapped && m_readerNow == Reader::None)
        m_readerWake.notify_one();
    return {STATUS_PENDING, 0};
}

IoStatus DeviceChannel::deviceIoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                        std::span<std::uint8_t> output,
                                        std::chrono::milliseconds timeout,
                                        std::span<const int> descriptors)
{
    auto pending = std::make_shared<Pending>();
    pending->output = output;
    // Clamping to kMaxPayload + 1 keeps a huge size from wrapping into a small uint32, while still
    // going over the limit that start refuses.
    const IoStatus started = start(std::uint32_t(ch::FrameKind::DeviceControl), code,
                                   std::uint32_t(std::min(output.size(), ch::kMaxPayload + 1)),
                                   input, descriptors, pending);
    if (!started.pending())
        return started;
    // Clamping to kLongestWait keeps a very large timeout from overflowing the deadline.
    const Clock::time_point deadline = Clock::now() + std::min<std::chrono::milliseconds>(timeout, kLongestWait);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (pending->answered)
            return pending->result;
        if (Clock::now() >= deadline)
            break;
        // Nobody reads, or the reading was handed here: this thread reads until its answer has
        // come, and then hands the reading on.
        if (pending->mayRead || m_readerNow == Reader::None) {
            // After readFor returns, the request is answered, the deadline has passed, or the
            // connection has ended. Either way the reading is passed on, possibly to the thread.
            pending->mayRead = false;
            m_readerNow = Reader::Caller;
            lock.unlock();
            readFor(*pending, deadline, m_callerBuffer);
            lock.lock();
            m_readerNow = Reader::None;
            handOnReading();
            continue;
        }
        // The loop wakes when the answer arrives, when the reading is handed here, or at the
        // deadline.
        pending->wake.wait_until(lock, deadline, [&] { return pending->answered || pending->mayRead; });
    }
    // No answer in time: a late one is dropped.
    takePending(pending->id);
    // If the reading was handed to this caller just as it timed out, it must be passed on;
    // otherwise nobody would read. The request has already left m_pending, so it cannot be chosen
    // again.
    if (pending->mayRead) {
        m_readerNow = Reader::None;
        handOnReading();
    }
    return {STATUS_IO_TIMEOUT, 0};
}

IoStatus DeviceChannel::startOverlapped(std::uint32_t kind, std::uint32_t outputLength,
                                        std::span<const std::uint8_t> input,
                                        const Overlapped &request)
{
    Overlapped::State &state = *request.m_state;
    {
        std::lock_guard lock(state.mutex);
        // A request that is still running cannot be restarted. Its result, output and event are
        // reset only after this check.
        if (state.result.pending())
            return {STATUS_INVALID_PARAMETER, 0};
        state.result = {STATUS_PENDING, 0};
        state.output.clear();
        state.event.reset();
    }
    auto pending = std::make_shared<Pending>();
    pending->overlapped = request.m_state;
    const IoStatus started = start(kind, 0, outputLength, input, {}, pending);
    if (!started.pending())
        pending->complete(started, {});
    return started;
}

IoStatus DeviceChannel::write(std::span<const std::uint8_t> bytes, const Overlapped &request)
{
    // A write asks for no output, so a reply to it that carries bytes fails in Pending::complete.
    return startOverlapped(std::uint32_t(ch::FrameKind::Write), 0, bytes, request);
}

IoStatus DeviceChannel::read(std::uint32_t length, const Overlapped &request)
{
    return startOverlapped(std::uint32_t(ch::FrameKind::Read), length, {}, request);
}

void DeviceChannel::cancelIo()
{
    // One Cancel frame with id 0 and no payload is sent, and its outcome is not checked. Pending
    // requests complete only through replies that are read as usual.
    send(ch::EncodeRequestHeader(ch::FrameKind::Cancel, 0, 0, 0, 0), {}, {});
}

void DeviceChannel::readFor(const Pending &pending, Clock::time_point deadline, std::vector<std::uint8_t> &buffer)
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // `answered` is checked under m_mutex on every round, because another path may
            // complete the request, such as completeAll.
            if (pending.answered)
                return;
        }
        // Rounding up turns 0.4 ms left into 1 ms rather than 0, which SO_RCVTIMEO would read as
        // no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        // The receive itself waits for the next reply, up to the time left: the socket's time
        // limit changes only when that does.
        if (left != m_receiveTimeout) {
            if (!SetTimeout(m_fd, SO_RCVTIMEO, left))
                return;
            m_receiveTimeout = left;
        }
        // When the limit runs out, receiveReply returns true, and the next round ends on the
        // deadline.
        if (!receiveReply(buffer, 0))
            return;
    }
}

void DeviceChannel::readReplies()
{
    std::vector<std::uint8_t> buffer(ch::kMaxFrameSize);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_readerWake.wait(lock, [&] {
            // The thread stays asleep while any caller reads and while no overlapped request
            // waits.
            return m_closing || !m_connected || (m_readerNow == Reader::None && m_overlappedPending > 0);
        });
        if (m_closing || !m_connected)
            return;
        // The thread restores the unlimited receive a caller may have shortened. If that fails,
        // recv just returns on each timeout and the loop goes on.
        m_readerNow = Reader::Thread;
        // The thread waits for replies without a time limit.
        if (m_receiveTimeout.count() != 0 && SetTimeout(m_fd, SO_RCVTIMEO, std::chrono::milliseconds(0)))
            m_receiveTimeout = std::chrono::milliseconds(0);
        // The thread reads while anything at all is pending, synchronous requests included; their
        // callers are woken by Pending::complete.
        while (!m_pending.empty()) {
            lock.unlock();
            const bool open = receiveReply(buffer, 0);
            lock.lock();
            if (!open)
                break;
        }
        m_readerNow = Reader::None;
        handOnReading();
    }
}

bool DeviceChannel::receiveReply(std::vector<std::uint8_t> &buffer, int flags)
{
    ssize_t n;
    do
        n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_TRUNC | flags);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    // A zero-byte receive is taken as the end of the connection.
    if (n <= 0) {
        std::unique_lock lock(m_mutex);
        const NtStatus status = m_closing ? STATUS_CANCELLED : STATUS_DEVICE_NOT_CONNECTED;
        lock.unlock();
        completeAll(status);
        return false;
    }
    // A frame longer than the buffer arrives cut short and MSG_TRUNC gives its real length: the
    // decoder then sees a length mismatch. A broken answer fails its request.
    auto reply = ch::DecodeReplyView(std::span(buffer).first(std::min(std::size_t(n), buffer.size())));
    // For example, a frame one byte longer than the buffer gives an n of buffer.size() + 1 and is
    // marked TooLong. Its id is still taken from what was decoded, so it fails the request it
    // names.
    if (std::size_t(n) > buffer.size())
        reply.error = ch::FrameError::TooLong;
    if (reply.error != ch::FrameError::None) {
        reply.frame.status = STATUS_UNSUCCESSFUL;
        reply.frame.information = 0;
        reply.frame.output = {};
    }
    std::unique_lock lock(m_mutex);
    const std::shared_ptr<Pending> pending = takePending(reply.frame.id);
    // A reply to a request that timed out, or to id 0, matches nothing and is dropped.
    if (!pending)
        return true;
    // A synchronous request completes with m_mutex still held, as Pending::complete requires. An
    // overlapped one completes after the lock is released.
    if (pending->overlapped) {
        --m_overlappedPending;
        lock.unlock();
    }
    pending->complete({reply.frame.status, reply.frame.information}, reply.frame.output);
    return true;
}

std::shared_ptr<DeviceChannel::Pending> DeviceChannel::takePending(std::uint32_t id)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [id](const std::shared_ptr<Pending> &pending) { return pending->id == id; });
    if (found == m_pending.end())
        return nullptr;
    std::shared_ptr<Pending> pending = std::move(*found);
    // The last element is moved into the gap, so m_pending does not keep the order in which
    // requests were sent.
    if (found != m_pending.end() - 1)
        *found = std::move(m_pending.back());
    m_pending.pop_back();
    return pending;
}

void DeviceChannel::handOnReading()
{
    if (m_readerNow != Reader::None)
        return;
    // The first synchronous request in the current order gets the reading. Overlapped requests
    // have no caller to read for them.
    for (const auto &pending : m_pending) {
        if (!pending->overlapped) {
            pending->mayRead = true;
            m_readerNow = Reader::Caller;
            pending->wake.notify_one();
            return;
        }
    }
    if (m_overlappedPending > 0)
        m_readerWake.notify_one();
}

void DeviceChannel::completeAll(NtStatus status)
{
    std::vector<std::shared_ptr<Pending>> pending;
    std::unique_lock lock(m_mutex);
    // m_connected never becomes true again, so every later start fails at once, and the reader
    // thread's predicate lets it return.
    m_connected = false;
    pending.swap(m_pending);
    m_overlappedPending = 0;
    m_readerWake.notify_one();
    // Synchronous requests are completed under m_mutex, as their waiters need. Overlapped requests
    // are completed after the lock is dropped, using their own locks.
    for (auto &request : pending) {
        if (!request->overlapped)
            request->complete({status, 0}, {});
    }
    lock.unlock();
    for (auto &request : pending) {
        if (request->overlapped)
            request->complete({status, 0}, {});
    }
}

std::vector<std::filesystem::path> EnumerateDevices(const std::filesystem::path &deviceDirectory)
{
    std::vector<std::string> names;
    std::error_code error;
    // A directory error, such as a missing interface folder, ends the listing quietly and leaves
    // it partial or empty.
    for (std::filesystem::directory_iterator it(deviceDirectory / ch::kInterfaceDirectoryName, error),
         end;
         !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() > ch::kDeviceNamePrefix.size() && name.starts_with(ch::kDeviceNamePrefix))
            names.push_back(std::move(name));
    }
    // Names are ordered by length first, then lexically. With a prefix P, "P2" comes before "P10",
    // although "P10" is lexically smaller.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::filesystem::path> paths;
    for (const auto &name : names)
        paths.push_back(deviceDirectory / name);
    return paths;
}

} // namespace platform
