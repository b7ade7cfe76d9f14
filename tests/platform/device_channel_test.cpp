/*
 * Tests DeviceChannel against FakeUnit, which listens on a Unix seqpacket socket at the unit's
 * path and plays the device host. FakeUnit's acceptor thread answers every connection with a
 * Create reply carrying the status chosen at construction. Tests then read each request with
 * next() and answer it with reply(). Because deviceIoControl blocks until its answer comes, the
 * host side usually runs on a helper thread while the test thread makes the call. FakeUnit's mutex
 * guards its list of connections and the first successful one, which next(), send() and hangUp()
 * wait for, so these can only be used after a channel has opened.
 */
#include "platform/device_channel.h"

#include "machine/command_set.h"
#include "machine/device_channel_frames.h"
#include "platform/event.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_status.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <random>
#include <set>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace machine;
using namespace machine::channel;
using namespace std::chrono_literals;
using platform::DeviceChannel;
using platform::Event;
using platform::IoStatus;
using platform::Overlapped;

// Used both as the open timeout and as the patience for requests and events, so only an exchange
// that never completes reaches it.
constexpr auto kLong = 30s;

// A device unit's socket served by the test: it answers the open with a chosen status and then
// lets the test read each request and answer it as it likes.
class FakeUnit {
public:
    // A decoded request together with any descriptors that came with it through SCM_RIGHTS; the
    // test closes those descriptors itself.
    struct Received {
        Request request;
        std::vector<int> descriptors; // owned by the test
    };

    // The socket is bound and listening before the constructor returns, so a channel opened
    // afterwards finds it ready; the backlog of 4 bounds the connections queued before they are
    // accepted.
    FakeUnit(const std::filesystem::path &path, NtStatus openStatus = STATUS_SUCCESS)
        : m_openStatus(openStatus)
    {
        m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-initialised and at most sun_path minus one bytes are copied, so a
        // path that is too long is truncated but stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        // Started last, once m_listen is listening; the thread stops only when m_stop is set.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    // Stop is set and the thread joined before the descriptors are closed, so the loop never polls
    // or accepts on a closed descriptor.
    ~FakeUnit()
    {
        m_stop.set();
        m_acceptor.join();
        ::close(m_listen);
        for (int fd : m_connections)
            ::close(fd);
    }

    // The accepted connection of the open that succeeded.
    int connection()
    {
        // Waits up to kLong for the first successful open; if none comes, for example because the
        // unit refuses opens, this returns -1 and any use of it fails.
        std::unique_lock lock(m_mutex);
        m_accepted.wait_for(lock, kLong, [&] { return m_connection >= 0; });
        return m_connection;
    }

    // The next request, or nothing when none comes within `patience`.
    std::optional<Received> next(std::chrono::milliseconds patience = kLong)
    {
        const int fd = connection();
        pollfd entry{fd, POLLIN, 0};
        // Returns 1 when the connection is readable, which includes a hang-up; a timeout (0) or an
        // error (-1) gives nothing.
        if (::poll(&entry, 1, int(patience.count())) != 1)
            return std::nullopt;
        // One seqpacket record is read whole into a buffer of the largest frame size.
        std::vector<std::uint8_t> buffer(kMaxFrameSize);
        iovec io{buffer.data(), buffer.size()};
        // Room for at most kMaxPassedDescriptors descriptors in one message.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec; a return of 0 means the
        // peer closed, and that also gives nothing.
        const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n <= 0)
            return std::nullopt;
        Received received;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // For example, two descriptors give cmsg_len of CMSG_LEN(8), so (CMSG_LEN(8) -
                // CMSG_LEN(0)) / 4 = 2.
                const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                received.descriptors.resize(count);
                // Copied with memcpy rather than read through a cast, because CMSG_DATA need not
                // be aligned for int.
                std::memcpy(received.descriptors.data(), CMSG_DATA(c), count * sizeof(int));
            }
        }
        // Only the n bytes received are decoded; a decode error is recorded as a test failure, but
        // the frame is still returned.
        auto decoded = DecodeRequest(std::span(buffer).first(std::size_t(n)));
        EXPECT_EQ(decoded.error, FrameError::None);
        received.request = std::move(decoded.frame);
        return received;
    }

    void send(const std::vector<std::uint8_t> &frame)
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
        EXPECT_EQ(::send(connection(), frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    }

    void reply(const Request &request, NtStatus status, std::vector<std::uint8_t> output = {},
               std::optional<std::uint32_t> information = std::nullopt)
    {
        Reply reply;
        reply.kind = request.kind;
        reply.id = request.id;
        reply.status = status;
        // By default information is the output length; tests pass it explicitly for writes, which
        // return no bytes but report how many were written.
        reply.information = information.value_or(std::uint32_t(output.size()));
        reply.output = std::move(output);
        send(EncodeReply(reply));
    }

    // Shuts the connection down without closing it, so the channel sees end of stream while the
    // descriptor stays in m_connections for the destructor to close.
    void hangUp() { ::shutdown(connection(), SHUT_RDWR); }

private:
    // Accepts connections until m_stop is set or poll fails, answering each open with the
    // configured status.
    void acceptLoop()
    {
        for (;;) {
            pollfd entries[2] = {{m_listen, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
            // The stop event wins even when a connection is waiting to be accepted at the same
            // moment.
            if (::poll(entries, 2, -1) < 0 || (entries[1].revents & POLLIN) != 0)
                return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The Create reply has no request id and only the chosen status; the result of the
            // send is not checked.
            Reply created;
            created.kind = FrameKind::Create;
            created.status = m_openStatus;
            const auto frame = EncodeReply(created);
            ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            // Every connection is kept so it can be closed later, but only the first successful
            // one becomes m_connection; later ones are answered and never read.
            std::lock_guard lock(m_mutex);
            m_connections.push_back(fd);
            if (NT_SUCCESS(m_openStatus) && m_connection < 0) {
                m_connection = fd;
                m_accepted.notify_all();
            }
        }
    }

    NtStatus m_openStatus;
    int m_listen = -1;
    // Manual reset, so once set it stays set for every later poll in the loop.
    Event m_stop{Event::Reset::Manual};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_accepted;
    std::vector<int> m_connections;
    // -1 until the first open with a successful status; connection() waits on m_accepted for this
    // to change.
    int m_connection = -1;
};

class DeviceChannelTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return m_folder.path().toStdString(); }
    // The unit "USB1" inside this test's temporary folder.
    std::filesystem::path unitPath() const { return DevicePath(folder(), "USB1"); }

    // A failed open is recorded as a failure with the channel's message, but the test goes on and
    // gets a null channel.
    std::unique_ptr<DeviceChannel> open()
    {
        auto result = DeviceChannel::open(unitPath(), kLong);
        EXPECT_TRUE(result.channel) << result.message;
        return std::move(result.channel);
    }

    testing_support::TempFolder m_folder;
};

TEST_F(DeviceChannelTest, OpenOfAnAbsentUnitFailsCleanly)
{
    // No FakeUnit exists here, so nothing listens at the path.
    const auto result = DeviceChannel::open(unitPath(), kLong);
    EXPECT_FALSE(result.channel);
    EXPECT_EQ(result.status, STATUS_NO_SUCH_DEVICE);
    EXPECT_NE(result.message.find("KAVELUSB1"), std::string::npos);
}

TEST_F(DeviceChannelTest, OpenOfABusyUnitGivesTheHostsAnswer)
{
    // The unit refuses the open; its status must come back unchanged, and the message must carry
    // its code text.
    FakeUnit unit(unitPath(), STATUS_ACCESS_DENIED);
    const auto result = DeviceChannel::open(unitPath(), kLong);
    EXPECT_FALSE(result.channel);
    EXPECT_EQ(result.status, STATUS_ACCESS_DENIED);
    EXPECT_NE(result.message.find("C0000022"), std::string::npos);
}

TEST_F(DeviceChannelTest, OpenTimesOutWhenTheHostNeverAnswers)
{
    // A socket that is listened on but never accepted: the open gets no Create reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // The kernel queues the connect on the listening socket, so the connection itself succeeds,
    // but no Create reply ever arrives and the 50 ms open gives up.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, unitPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    const auto result = DeviceChannel::open(unitPath(), 50ms);
    EXPECT_FALSE(result.channel);
    EXPECT_EQ(result.status, STATUS_IO_TIMEOUT);
    ::close(fd);
}

TEST_F(DeviceChannelTest, DeviceControlCarriesCodeInputAndOutputLength)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    // The output size is sent to the host as outputLength, so the host knows how many bytes it may
    // answer with.
    std::array<std::uint8_t, VersionRecord::kSize> output{};
    const std::vector<std::uint8_t> input(VersionRecord::kSize, 7);
    // The host runs on its own thread because deviceIoControl blocks until the reply; an ASSERT
    // failing inside it only returns from the lambda.
    std::thread host([&] {
        const auto received = unit.next();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->request.kind, FrameKind::DeviceControl);
        EXPECT_EQ(received->request.code, ControlCode(CMD_VERSION));
        EXPECT_EQ(received->request.outputLength, VersionRecord::kSize);
        EXPECT_EQ(received->request.input, input);
        std::vector<std::uint8_t> answer(VersionRecord::kSize);
        // The answer's driver fields are stamped with error count 3, and the checks below read
        // exactly those values back from output.
        StampDriverFields(std::span<std::uint8_t, VersionRecord::kSize>(answer), 3);
        unit.reply(received->request, STATUS_SUCCESS, answer);
    });
    const IoStatus status =
        channel->deviceIoControl(ControlCode(CMD_VERSION), input, output, kLong);
    host.join();
    EXPECT_TRUE(status.succeeded());
    EXPECT_EQ(status.information, VersionRecord::kSize);
    const auto version = FromBytes<VersionRecord>(output);
    EXPECT_EQ(version->driverVersion, kDriverVersion);
    EXPECT_EQ(version->errorCount, 3);
}

TEST_F(DeviceChannelTest, TheEventsOfOpenTravelAsDescriptorsTheHostCanSet)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    const Event inputUpdate(Event::Reset::Manual), motorPaused(Event::Reset::Auto);
    OpenRecord record;
    record.inputUpdate = 1;
    record.motorPaused = 2;
    const auto bytes = ToBytes(record);
    // The order of this array gives the 1-based indices the record uses: inputUpdate is 1 and
    // motorPaused is 2.
    const int descriptors[] = {inputUpdate.fd(), motorPaused.fd()};
    std::thread host([&] {
        const auto received = unit.next();
        ASSERT_TRUE(received);
        ASSERT_EQ(received->descriptors.size(), 2u);
        const auto sent = FromBytes<OpenRecord>(received->request.input);
        const std::uint64_t one = 1;
        // The record's indices are 1-based into the passed array.
        EXPECT_EQ(::write(received->descriptors[sent->motorPaused - 1], &one, sizeof one), 8);
        // The received copies belong to this side and are closed once used.
        for (int fd : received->descriptors)
            ::close(fd);
        unit.reply(received->request, STATUS_SUCCESS);
    });
    std::array<std::uint8_t, kStatusTextSize> text{};
    EXPECT_TRUE(channel->deviceIoControl(ControlCode(CMD_OPEN), bytes, text, kLong, descriptors)
                    .succeeded());
    host.join();
    EXPECT_TRUE(motorPaused.wait(kLong));
    EXPECT_FALSE(inputUpdate.isSet());
}

TEST_F(DeviceChannelTest, ConcurrentRequestsGetTheirOwnAnswersInAnyOrder)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    auto ask = [&](std::uint32_t command, std::uint8_t *answer) {
        std::array<std::uint8_t, 1> output{};
        const IoStatus status = channel->deviceIoControl(ControlCode(command), {}, output, kLong);
        *answer = status.succeeded() ? output[0] : 0;
    };
    std::uint8_t first = 0, second = 0;
    // Each caller's request is read before the next caller starts, so one is known to be ACQUIRE
    // and two to be GET_STATE.
    std::thread a(ask, CMD_ACQUIRE, &first);
    const auto one = unit.next();
    std::thread b(ask, CMD_GET_STATE, &second);
    const auto two = unit.next();
    ASSERT_TRUE(one && two);
    // Answered in the other order; each answer names what it asked.
    unit.reply(two->request, STATUS_SUCCESS, {std::uint8_t(CommandNumber(two->request.code))});
    unit.reply(one->request, STATUS_SUCCESS, {std::uint8_t(CommandNumber(one->request.code))});
    a.join();
    b.join();
    EXPECT_EQ(first, CMD_ACQUIRE);
    EXPECT_EQ(second, CMD_GET_STATE);
}

TEST_F(DeviceChannelTest, ASoleCallerReadsItsOwnAnswerAndTheChannelsThreadOnlyOverlappedOnes)
{
    // The channel's own thread is the one its opening starts. Synchronous requests one after
    // the other never wake it: each caller reads its own answer. An overlapped write does, and
    // a caller who asks while the write waits gets its answer through that thread.
    FakeUnit unit(unitPath());
    // The thread list is compared before and after open, to find the single thread the open
    // starts.
    const pid_t self = ::getpid();
    const std::set<pid_t> before = testing_support::ThreadsOf(self);
    auto channel = open();
    std::vector<pid_t> started;
    for (const pid_t tid : testing_support::ThreadsOf(self))
        if (!before.contains(tid))
            started.push_back(tid);
    ASSERT_EQ(started.size(), 1u);
    const pid_t reader = started.front();
    // The baseline is taken only once the reader is asleep, so its own start-up does not count as
    // a wake.
    ASSERT_TRUE(testing_support::WaitFor([&] { return testing_support::IsAsleep(self, reader); }));
    const auto ask = [&](std::uint8_t value) {
        std::array<std::uint8_t, 1> output{};
        std::thread host([&] {
            const auto received = unit.next();
            ASSERT_TRUE(received);
            unit.reply(received->request, STATUS_SUCCESS, {value});
        });
        const IoStatus status = channel->deviceIoControl(ControlCode(CMD_GET_STATE), {}, output, kLong);
        host.join();
        return status.succeeded() ? int(output[0]) : -1;
    };

    // The reader's sleep count before the 20 synchronous asks must be the same after them, which
    // shows that no caller woke it.
    const long long idle = testing_support::SleepsOfThread(self, reader);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ask(std::uint8_t(i)), i);
    EXPECT_EQ(testing_support::SleepsOfThread(self, reader), idle);

    // A pending overlapped write makes the reader take over, so the ask made while it waits raises
    // the sleep count.
    const Overlapped write(Event(Event::Reset::Manual));
    EXPECT_TRUE(channel->write(std::vector<std::uint8_t>(18), write).pending());
    const auto written = unit.next();
    ASSERT_TRUE(written);
    EXPECT_EQ(ask(7), 7);
    // Information 18 reports the bytes written; a write answer has no output.
    unit.reply(written->request, STATUS_SUCCESS, {}, 18);
    ASSERT_TRUE(write.event().wait(kLong));
    EXPECT_TRUE(write.status().succeeded());
    EXPECT_GT(testing_support::SleepsOfThread(self, reader), idle);
}

TEST_F(DeviceChannelTest, ConcurrentCallerThatGivesUpHandsTheReadingToOneStillWaiting)
{
    // The first caller reads for both and gives up before either answer comes; the second then
    // reads for itself and gets its answer, and the first one's late answer is dropped.
    FakeUnit unit(unitPath());
    auto channel = open();
    std::array<std::uint8_t, 1> first{};
    IoStatus firstStatus;
    std::thread early([&] {
        firstStatus = channel->deviceIoControl(ControlCode(CMD_GET_STATE), {}, first, 200ms);
    });
    const auto one = unit.next();
    std::array<std::uint8_t, 1> second{};
    IoStatus secondStatus;
    // Started while the early caller is still waiting, so the early one is the caller reading for
    // both.
    std::thread late([&] { secondStatus = channel->deviceIoControl(ControlCode(CMD_ACQUIRE), {}, second, kLong); });
    const auto two = unit.next();
    ASSERT_TRUE(one && two);
    // Joining the early caller first makes both answers arrive only after it has timed out; answer
    // 1 must then be dropped and answer 2 must reach the late caller.
    early.join();
    EXPECT_EQ(firstStatus.status, STATUS_IO_TIMEOUT);
    unit.reply(one->request, STATUS_SUCCESS, {1});
    unit.reply(two->request, STATUS_SUCCESS, {2});
    late.join();
    EXPECT_TRUE(secondStatus.succeeded());
    EXPECT_EQ(second[0], 2);
}

TEST_F(DeviceChannelTest, ConcurrentCallersAndOverlappedRequestsEachGetTheirOwnAnswer)
{
    // Four threads ask one after the other while a fifth keeps a few writes and reads in
    // flight; the unit answers what has come in, now and then or once no more comes for a
    // moment, in shuffled order, each answer naming the request it answers. Whoever reads,
    // every request gets its own answer exactly once.
    FakeUnit unit(unitPath());
    auto channel = open();
    constexpr int kCallers = 4;
    constexpr int kAsks = 60;
    constexpr int kTransfers = 60;
    // 4 × 60 + 60 = 300 requests must each be answered once.
    const int expected = kCallers * kAsks + kTransfers;
    std::thread host([&] {
        // A fixed seed makes the batching and the shuffled reply order the same on every run.
        std::mt19937 random(3103);
        std::vector<Request> waiting;
        for (int answered = 0; answered < expected;) {
            // With nothing held it waits kLong; with requests held it waits only 2 ms before
            // answering them. No request while holding none ends the host, so it does not block
            // forever.
            const auto received = unit.next(waiting.empty() ? kLong : 2ms);
            if (received)
                waiting.push_back(received->request);
            else if (waiting.empty())
                return;
            // After a request arrives, the batch is answered only when random() % 3 == 0, about a
            // third of the time; otherwise more are collected first.
            if (received && random() % 3 != 0)
                continue;
            std::shuffle(waiting.begin(), waiting.end(), random);
            for (const Request &request : waiting) {
                std::vector<std::uint8_t> id(4);
                le::PutU32(id, 0, request.id);
                // Writes answer with information equal to the id, reads with the id as 4
                // little-endian bytes, and device controls echo their input back.
                if (request.kind == FrameKind::Write)
                    unit.reply(request, STATUS_SUCCESS, {}, request.id);
                else
                    unit.reply(request, STATUS_SUCCESS, request.kind == FrameKind::Read ? id : request.input);
            }
            answered += int(waiting.size());
            waiting.clear();
        }
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kAsks; ++i) {
                const std::vector<std::uint8_t> input{std::uint8_t(c), std::uint8_t(i)};
                std::array<std::uint8_t, 2> output{};
                const IoStatus status = channel->deviceIoControl(ControlCode(CMD_GET_STATE), input, output, kLong);
                // The echo must give back this caller's number c and step i, so an answer meant
                // for another request counts as wrong.
                wrong += !status.succeeded() || output[0] != c || output[1] != i;
            }
        });
    }
    // At most 3 transfers are in flight: the oldest is waited for before the next one starts. A
    // deque keeps the remaining Overlapped objects in place when one is popped.
    std::deque<Overlapped> transfers;
    for (int i = 0; i < kTransfers; ++i) {
        if (transfers.size() == 3) {
            ASSERT_TRUE(transfers.front().event().wait(kLong));
            transfers.pop_front();
        }
        transfers.emplace_back(Event(Event::Reset::Manual));
        // Odd steps read 4 bytes and even steps write 18 bytes, 30 of each.
        const IoStatus started = i % 2 ? channel->read(4, transfers.back())
                                       : channel->write(std::vector<std::uint8_t>(18), transfers.back());
        ASSERT_TRUE(started.pending());
    }
    for (Overlapped &transfer : transfers)
        ASSERT_TRUE(transfer.event().wait(kLong));
    for (std::thread &caller : callers)
        caller.join();
    host.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(DeviceChannelTest, ARequestWithoutAnswerTimesOutAndTheLateAnswerIsDropped)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    std::array<std::uint8_t, 2> output{};
    // The request was sent before the 20 ms timeout, so the host still reads it and answers late
    // with 0xEE; the next request must see 0x08 and not that stale answer.
    EXPECT_EQ(channel->deviceIoControl(ControlCode(CMD_GET_STATE), {}, output, 20ms).status,
              STATUS_IO_TIMEOUT);
    const auto late = unit.next();
    ASSERT_TRUE(late);
    unit.reply(late->request, STATUS_SUCCESS, {0xEE, 0xEE});

    std::thread host([&] {
        const auto received = unit.next();
        ASSERT_TRUE(received);
        unit.reply(received->request, STATUS_SUCCESS, {0x08, 0x00});
    });
    const IoStatus status = channel->deviceIoControl(ControlCode(CMD_GET_STATE), {}, output, kLong);
    host.join();
    EXPECT_TRUE(status.succeeded());
    EXPECT_EQ(output[0], 0x08);
}

TEST_F(DeviceChannelTest, AnAnswerLongerThanAskedFailsTheRequest)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    std::array<std::uint8_t, 2> output{};
    std::thread host([&] {
        const auto received = unit.next();
        ASSERT_TRUE(received);
        // Three bytes answer a request that allowed two; the whole request fails with information
        // 0 instead of being truncated.
        unit.reply(received->request, STATUS_SUCCESS, {1, 2, 3});
    });
    const IoStatus status = channel->deviceIoControl(ControlCode(CMD_GET_STATE), {}, output, kLong);
    host.join();
    EXPECT_EQ(status.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(status.information, 0u);
}

TEST_F(DeviceChannelTest, OverlappedWriteCompletesItsEventWithStatusAndBytes)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    // The event starts set, so the check below shows that starting the write resets it.
    const Overlapped write(Event(Event::Reset::Manual, true));
    // 50 records of 18 bytes, 900 bytes in all.
    const std::vector<std::uint8_t> records(50 * 18, 0x11);
    EXPECT_TRUE(channel->write(records, write).pending());
    EXPECT_FALSE(write.event().isSet()); // reset when the write started
    EXPECT_TRUE(write.status().pending());
    // A request still pending cannot be started again.
    EXPECT_EQ(channel->write(records, write).status, STATUS_INVALID_PARAMETER);

    const auto received = unit.next();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->request.kind, FrameKind::Write);
    EXPECT_EQ(received->request.input, records);
    unit.reply(received->request, STATUS_SUCCESS, {}, std::uint32_t(records.size()));
    ASSERT_TRUE(write.event().wait(kLong));
    EXPECT_TRUE(write.status().succeeded());
    EXPECT_EQ(write.status().information, records.size());

    // Done, it may start again; a read returns its bytes.
    const Overlapped read(Event(Event::Reset::Manual));
    EXPECT_TRUE(channel->read(4, read).pending());
    const auto asked = unit.next();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->request.kind, FrameKind::Read);
    EXPECT_EQ(asked->request.outputLength, 4u);
    unit.reply(asked->request, STATUS_SUCCESS, {9, 8, 7, 6});
    ASSERT_TRUE(read.event().wait(kLong));
    EXPECT_EQ(read.output(), (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

TEST_F(DeviceChannelTest, AWriteTooLongFailsAtOnceAndSetsItsEvent)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    const Overlapped write(Event(Event::Reset::Manual));
    // One byte over kMaxPayload is rejected before anything is sent, and the Overlapped still
    // completes with that status and its event set.
    const std::vector<std::uint8_t> bytes(kMaxPayload + 1);
    EXPECT_EQ(channel->write(bytes, write).status, STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(write.event().isSet());
    EXPECT_EQ(write.status().status, STATUS_INVALID_PARAMETER);
}

TEST_F(DeviceChannelTest, CancelIoReachesTheHostWhichCompletesThePendingRequests)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    const Overlapped write(Event(Event::Reset::Manual));
    EXPECT_TRUE(channel->write(std::vector<std::uint8_t>(18), write).pending());
    const auto pending = unit.next();
    // cancelIo only sends a Cancel frame; the pending write completes when the host answers it
    // with STATUS_CANCELLED.
    channel->cancelIo();
    const auto cancel = unit.next();
    ASSERT_TRUE(pending && cancel);
    EXPECT_EQ(cancel->request.kind, FrameKind::Cancel);
    unit.reply(pending->request, STATUS_CANCELLED);
    ASSERT_TRUE(write.event().wait(kLong));
    EXPECT_EQ(write.status().status, STATUS_CANCELLED);
}

TEST_F(DeviceChannelTest, AHostThatGoesAwayCompletesEverythingAndRefusesMore)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    const Overlapped write(Event(Event::Reset::Manual));
    EXPECT_TRUE(channel->write(std::vector<std::uint8_t>(18), write).pending());
    ASSERT_TRUE(unit.next());
    // Losing the host completes the pending write as not connected, and afterwards the channel
    // refuses new requests with the same status.
    unit.hangUp();
    ASSERT_TRUE(write.event().wait(kLong));
    EXPECT_EQ(write.status().status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(channel->connected());
    std::array<std::uint8_t, 2> output{};
    EXPECT_EQ(channel->deviceIoControl(ControlCode(CMD_GET_STATE), {}, output, kLong).status,
              STATUS_DEVICE_NOT_CONNECTED);
}

TEST_F(DeviceChannelTest, ClosingCancelsWhatIsStillPending)
{
    FakeUnit unit(unitPath());
    auto channel = open();
    const Overlapped write(Event(Event::Reset::Manual));
    EXPECT_TRUE(channel->write(std::vector<std::uint8_t>(18), write).pending());
    ASSERT_TRUE(unit.next());
    // Destroying the channel completes the pending write before reset() returns, so the event is
    // already set on the next line.
    channel.reset();
    EXPECT_TRUE(write.event().isSet());
    EXPECT_EQ(write.status().status, STATUS_CANCELLED);
}

TEST_F(DeviceChannelTest, EnumerationListsEnabledInterfacesInUnitOrder)
{
    // Without the interface directory, no devices are listed.
    EXPECT_TRUE(platform::EnumerateDevices(folder()).empty());
    const auto interfaces = folder() / std::string(kInterfaceDirectoryName);
    std::filesystem::create_directory(interfaces);
    // "other" and "KAVEL" are not listed, and USB10 comes after USB2 even though it sorts before
    // it as text.
    for (const char *name : {"KAVELUSB10", "KAVELUSB2", "KAVELUSB1", "other", "KAVEL"})
        std::ofstream(interfaces / name).put('\n');
    const std::vector<std::filesystem::path> expected = {
        DevicePath(folder(), "USB1"), DevicePath(folder(), "USB2"), DevicePath(folder(), "USB10")};
    EXPECT_EQ(platform::EnumerateDevices(folder()), expected);
}

} // namespace
