// The device host against greedy and hostile clients: a real `kavelusbd --sim` keeps serving
// every unit when one client floods it with controls that the controller answers slowly (under
// a low process limit too), when it logs every request under a process limit, when a client
// queues more transfers than it may, or never reads its replies; and the threads it starts for
// a load end once the load has gone.
#include "tests/e2e/device_host_process.h"
#include "tests/e2e/machine_events.h"
#include "tests/e2e/raw_connection.h"

#include "machine/command_set.h"
#include "machine/device_channel_frames.h"
#include "machine/motion_record.h"
#include "platform/device_channel.h"
#include "platform/event.h"
#include "sim/test_control_client.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace machine;
using e2e::DeviceHostOptions;
using e2e::DeviceHostProcess;
using e2e::Frame;
using e2e::RawConnection;
using platform::DeviceChannel;
using sim::AnswerField;

using testing_support::kWaitPatience;
using testing_support::WaitFor;
// What the host lets one client have in flight at once, and the worker threads it has at most.
constexpr int kTransfersOfOneClient = 64;
constexpr int kWorkersOfTheHost = 64;

std::vector<std::uint8_t> GetState(std::uint32_t id)
{
    return Frame(std::uint32_t(channel::FrameKind::DeviceControl), id, ControlCode(CMD_GET_STATE), kStateWordSize, 0);
}

bool GetStateSucceeds(DeviceChannel &channel)
{
    std::vector<std::uint8_t> word(kStateWordSize);
    return channel.deviceIoControl(ControlCode(CMD_GET_STATE), {}, word, kWaitPatience).succeeded();
}

// Sends a GET_STATE numbered `id` and reads its reply, and again while the host refuses it for
// want of a thread to take over its waiting (the program's channel retries such a refusal): the
// last reply, or nothing when a send or a receive failed or a reply came for another id.
std::optional<channel::Reply> StateOnceServed(RawConnection &connection, std::uint32_t id)
{
    std::optional<channel::Reply> reply;
    WaitFor([&] {
        reply = connection.send(GetState(id)) ? connection.receive() : std::nullopt;
        if (reply && reply->id != id)
            reply.reset();
        return !reply || reply->status != STATUS_INSUFFICIENT_RESOURCES;
    });
    return reply;
}

std::vector<std::uint8_t> WriteOneRecord(std::uint32_t id)
{
    const auto record = EncodeMotionRecord({MOTION_MOVE, 1, 2, 0, 0});
    std::vector<std::uint8_t> frame = Frame(std::uint32_t(channel::FrameKind::Write), id, 0, 0, record.size());
    std::copy(record.begin(), record.end(), frame.begin() + channel::kHeaderSize);
    return frame;
}

// A host run as a user of its own, with or without a limit on that user's threads.
struct LimitCase {
    const char *what;
    std::optional<rlim_t> processLimit;
};

// The threads of a host at rest: the fewest it has while a worker that has just served has
// time to end. (Should one outstay the time, the count is only the more lenient.)
int RestingThreads(const DeviceHostProcess &host)
{
    constexpr auto kSettle = std::chrono::seconds(5);
    int fewest = host.threads();
    for (const auto end = std::chrono::steady_clock::now() + kSettle; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fewest = std::min(fewest, host.threads());
    }
    return fewest;
}

std::unique_ptr<DeviceChannel> OpenWhenFree(const std::filesystem::path &path)
{
    std::unique_ptr<DeviceChannel> channel;
    WaitFor([&] {
        channel = DeviceChannel::open(path, kWaitPatience).channel;
        return channel != nullptr;
    });
    return channel;
}

class DeviceHostLimitsTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return std::filesystem::path(m_temp.path().toStdString()) / "dev"; }

    // A process limit counts every thread of the host's user, and root has none: a host under
    // one runs as a user of its own. Gives the device folder to such a user, who reaches it
    // through the test's folder: the user, or nothing when the test cannot start a process as
    // another user (not root).
    std::optional<uid_t> folderOfASpareUser()
    {
        const std::optional<uid_t> user = testing_support::SpareUser();
        if (!user)
            return std::nullopt;
        EXPECT_EQ(::chmod(m_temp.path().toLocal8Bit().constData(), 0711), 0);
        std::filesystem::create_directories(folder());
        EXPECT_TRUE(testing_support::GiveTo(folder(), *user));
        return user;
    }

    testing_support::TempFolder m_temp;
};

// The flood: 2000 device controls, sent as fast as the socket takes them while no more than a
// few hundred are unanswered (a client that reads its replies, if more slowly than it sends),
// with a thread reading the replies and the host's threads counted.
struct Flood {
    int answered = 0;
    int refused = 0;
    int mostThreads = 0;
};

Flood FloodWithControls(const DeviceHostProcess &host, RawConnection &connection)
{
    constexpr int kControls = 2000;
    constexpr int kUnanswered = 200;
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::thread reader([&] {
        for (int i = 0; i < kControls; ++i) {
            const auto reply = connection.receive(kWaitPatience);
            if (!reply)
                return;
            if (reply->status == STATUS_INSUFFICIENT_RESOURCES)
                ++refused;
            ++answered;
        }
    });
    Flood flood;
    for (int id = 1; id <= kControls; ++id) {
        if (!WaitFor([&] { return id - answered < kUnanswered; }) || !connection.send(GetState(std::uint32_t(id))))
            break;
        if (id % 20 == 0)
            flood.mostThreads = std::max(flood.mostThreads, host.threads());
    }
    reader.join();
    flood.answered = answered;
    flood.refused = refused;
    flood.mostThreads = std::max(flood.mostThreads, host.threads());
    return flood;
}

TEST_F(DeviceHostLimitsTest, AControlFloodLeavesTheHostUpWithBoundedThreadsEvenUnderAProcessLimit)
{
    const auto user = folderOfASpareUser();
    if (!user)
        GTEST_SKIP() << "starting the host as a user of its own needs root";

    // The threads of a host at rest that has served a client.
    int resting = 0;
    {
        DeviceHostProcess host(folder(), {"USB1"}, {*user, std::nullopt, {}, {}});
        ASSERT_TRUE(host.started()) << host.output().toStdString();
        RawConnection connection(channel::DevicePath(folder(), "USB1"));
        ASSERT_TRUE(connection.send(GetState(1)));
        ASSERT_TRUE(connection.receive());
        resting = RestingThreads(host);
        ASSERT_GT(resting, 0);
    }

    const LimitCase cases[] = {
        {"without a process limit", std::nullopt},
        // Room for a few workers only: making the others fails.
        {"under a low process limit", rlim_t(resting + 3)},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceHostProcess host(folder(), {"USB1"}, {*user, c.processLimit, {}, {}});
        ASSERT_TRUE(host.started()) << host.output().toStdString();
        ASSERT_EQ(host.control("fault USB1 slow 20"), "ok");
        RawConnection connection(channel::DevicePath(folder(), "USB1"));

        const Flood flood = FloodWithControls(host, connection);
        EXPECT_EQ(flood.answered, 2000);
        // Controls beyond what the host runs at once were answered at once with a refusal.
        EXPECT_GT(flood.refused, 0);
        EXPECT_LE(flood.mostThreads, resting + kWorkersOfTheHost);
        EXPECT_TRUE(host.running()) << host.output().toStdString();

        ASSERT_EQ(host.control("fault USB1 clear"), "ok");
        const auto reply = StateOnceServed(connection, 5000);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(NT_SUCCESS(reply->status)) << std::hex << reply->status;
        // Workers with nothing left to do end.
        EXPECT_TRUE(WaitFor([&] { return host.threads() <= resting; })) << host.threads() << " threads";
    }
}

// Sends `count` writes of one record each on the connection, with at most a transfer bound's
// worth unanswered, and reads their replies: how many succeeded.
int WriteRecords(RawConnection &connection, int count)
{
    std::atomic<int> answered{0};
    std::atomic<int> succeeded{0};
    std::thread reader([&] {
        for (int i = 0; i < count; ++i) {
            const auto reply = connection.receive(kWaitPatience);
            if (!reply)
                return;
            if (NT_SUCCESS(reply->status))
                ++succeeded;
            ++answered;
        }
    });
    for (int id = 1; id <= count; ++id) {
        if (!WaitFor([&] { return id - answered <= kTransfersOfOneClient; })
            || !connection.send(WriteOneRecord(std::uint32_t(id))))
            break;
    }
    reader.join();
    return succeeded;
}

TEST_F(DeviceHostLimitsTest, LoggingEveryTransferLeavesTheHostUpAndItsThreadsEndEvenUnderAProcessLimit)
{
    const auto user = testing_support::SpareUser();
    if (!user)
        GTEST_SKIP() << "starting the host as a user of its own needs root";
    const std::filesystem::path root = m_temp.path().toStdString();
    ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
    std::filesystem::create_directories(folder());
    // The host's log goes to the user's state folder.
    std::filesystem::create_directories(root / "state");
    ASSERT_TRUE(testing_support::GiveTo(folder(), *user));
    ASSERT_TRUE(testing_support::GiveTo(root / "state", *user));
    const std::filesystem::path log = root / "state" / "kavelusb" / "kavelusb.log";
    const QStringList units = {"USB1", "USB2"};
    DeviceHostOptions options{*user, std::nullopt, {{"XDG_STATE_HOME", (root / "state").string()}}, {"--debug-level", "3"}};
    const auto connect = [&](std::vector<std::unique_ptr<RawConnection>> &connections) {
        for (const QString &unit : units) {
            connections.push_back(std::make_unique<RawConnection>(channel::DevicePath(folder(), unit.toStdString())));
            ASSERT_TRUE(connections.back()->send(GetState(1)));
            ASSERT_TRUE(connections.back()->receive());
        }
    };
    const auto finishedLines = [&] {
        std::ifstream file(log);
        int lines = 0;
        for (std::string line; std::getline(file, line);)
            lines += line.find("Write finished len") != std::string::npos;
        return lines;
    };

    // The threads of such a host at rest with a client on each unit.
    int resting = 0;
    {
        DeviceHostProcess host(folder(), units, options);
        ASSERT_TRUE(host.started()) << host.output().toStdString();
        std::vector<std::unique_ptr<RawConnection>> connections;
        ASSERT_NO_FATAL_FAILURE(connect(connections));
        resting = RestingThreads(host);
    }

    const LimitCase cases[] = {
        {"without a process limit", std::nullopt},
        // Room for two threads more, which the log's work cannot do with.
        {"under a process limit", rlim_t(resting + 2)},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.what);
        options.processLimit = c.processLimit;
        DeviceHostProcess host(folder(), units, options);
        ASSERT_TRUE(host.started()) << host.output().toStdString();
        std::vector<std::unique_ptr<RawConnection>> connections;
        ASSERT_NO_FATAL_FAILURE(connect(connections));

        // A write's completion is logged where a log line cannot be written at once: each
        // becomes a work item of its own.
        constexpr int kWrites = 1000;
        std::vector<std::thread> clients;
        std::vector<int> written(connections.size());
        for (std::size_t i = 0; i < connections.size(); ++i)
            clients.emplace_back([&, i] { written[i] = WriteRecords(*connections[i], kWrites); });
        for (std::thread &client : clients)
            client.join();
        ASSERT_TRUE(host.running()) << host.output().toStdString();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            SCOPED_TRACE(units[int(i)].toStdString());
            EXPECT_EQ(written[i], kWrites);
            const auto reply = StateOnceServed(*connections[i], kWrites + 1);
            ASSERT_TRUE(reply);
            EXPECT_TRUE(NT_SUCCESS(reply->status)) << std::hex << reply->status;
        }
        // No line is lost, and the threads that wrote them end.
        EXPECT_TRUE(WaitFor([&] { return finishedLines() == kWrites * int(units.size()); })) << finishedLines();
        EXPECT_TRUE(WaitFor([&] { return host.threads() <= resting; })) << host.threads() << " threads";
        EXPECT_TRUE(host.running()) << host.output().toStdString();
    }
}

// Sets the RLIMIT_NPROC of a running host, which bounds the threads of its user, as that user
// may (up to the hard limit, which stays): an empty text, or why it could not.
std::string SetProcessLimit(const DeviceHostProcess &host, uid_t user, rlim_t limit)
{
    const pid_t pid = host.processId();
    return testing_support::RunAsUser(user, [pid, limit](std::string &report) {
               rlimit processes{};
               if (::prlimit(pid, RLIMIT_NPROC, nullptr, &processes) == 0) {
                   processes.rlim_cur = std::min(limit, processes.rlim_max);
                   if (::prlimit(pid, RLIMIT_NPROC, &processes, nullptr) == 0)
                       return true;
               }
               report = std::strerror(errno);
               return false;
           })
        .text;
}

// CMD_OPEN with the events, sent again while the host refuses it for want of a thread to take
// over its waiting, as the program's machine tries its commands again: the last answer.
platform::IoStatus OpenedWhenServed(DeviceChannel &channel, const e2e::MachineEvents &events)
{
    platform::IoStatus opened{};
    WaitFor([&] {
        opened = events.open(channel);
        return opened.status != STATUS_INSUFFICIENT_RESOURCES;
    });
    return opened;
}

// A unit whose polls all fail is reset again and again, each reset starting the polling that
// fails anew, while a write's pieces fail and wait for those resets, round after round; the
// host's user is at its thread limit meanwhile, so the work of the resets and of the waiting
// retries has no more workers than it had. Every write is answered, and once the limit is
// lifted the unit is opened again and writes, without a restart of the host.
TEST_F(DeviceHostLimitsTest, WritesRetriedBetweenResetsAreAnsweredAtTheThreadLimit)
{
    const auto user = folderOfASpareUser();
    if (!user)
        GTEST_SKIP() << "starting the host as a user of its own needs root";
    DeviceHostProcess host(folder(), {"USB1"}, {*user, std::nullopt, {}, {}});
    ASSERT_TRUE(host.started()) << host.output().toStdString();
    const std::filesystem::path path = channel::DevicePath(folder(), "USB1");
    {
        // Served once, so that the host has what it keeps; then the workers it had for that end.
        auto served = OpenWhenFree(path);
        ASSERT_TRUE(served);
        ASSERT_TRUE(GetStateSucceeds(*served));
    }
    RestingThreads(host);
    // No thread more for the host's user, whatever it has now.
    ASSERT_EQ(SetProcessLimit(host, *user, 1), "");

    const auto record = EncodeMotionRecord({MOTION_MOVE, 1, 2, 0, 0});
    const std::vector<std::uint8_t> block(record.begin(), record.end());
    std::ostringstream seen;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Every poll fails from the first on, which the open starts.
        ASSERT_EQ(host.control("fault USB1 interrupt 1000000 not-responding"), "ok");
        auto unit = OpenWhenFree(path);
        ASSERT_TRUE(unit) << seen.str();
        e2e::MachineEvents events;
        const platform::IoStatus opened = OpenedWhenServed(*unit, events);
        ASSERT_TRUE(opened.succeeded()) << std::hex << opened.status << " " << seen.str();
        ASSERT_EQ(host.control("fault USB1 bulk 3 not-responding"), "ok");
        platform::Overlapped write{platform::Event(platform::Event::Reset::Manual)};
        ASSERT_TRUE(unit->write(block, write).pending());
        const bool answered = write.event().wait(kWaitPatience);
        seen << " round " << round << ": " << (answered ? "" : "un") << "answered, status " << std::hex
             << write.status().status << std::dec << ";";
        ASSERT_TRUE(answered) << seen.str();
        ASSERT_EQ(host.control("fault USB1 interrupt 0 not-responding"), "ok");
    }
    EXPECT_TRUE(host.running()) << host.output().toStdString();

    ASSERT_EQ(SetProcessLimit(host, *user, RLIM_INFINITY), "");
    ASSERT_EQ(host.control("fault USB1 bulk 0 not-responding"), "ok");
    auto unit = OpenWhenFree(path);
    ASSERT_TRUE(unit);
    e2e::MachineEvents events;
    ASSERT_TRUE(OpenedWhenServed(*unit, events).succeeded());
    platform::Overlapped write{platform::Event(platform::Event::Reset::Manual)};
    ASSERT_TRUE(unit->write(block, write).pending());
    ASSERT_TRUE(write.event().wait(kWaitPatience));
    EXPECT_TRUE(write.status().succeeded()) << std::hex << write.status().status;
}

TEST_F(DeviceHostLimitsTest, TransfersBeyondWhatOneClientMayQueueAreRefusedAtOnce)
{
    DeviceHostProcess host(folder(), {"USB1"});
    ASSERT_TRUE(host.started()) << host.output().toStdString();
    ASSERT_EQ(host.control("pace USB1 stop"), "ok");
    auto channel = DeviceChannel::open(channel::DevicePath(folder(), "USB1"), kWaitPatience).channel;
    ASSERT_TRUE(channel);

    const auto record = EncodeMotionRecord({MOTION_MOVE, 1, 2, 0, 0});
    const std::vector<std::uint8_t> block(record.begin(), record.end());
    std::vector<platform::Overlapped> writes;
    for (int i = 0; i < kTransfersOfOneClient + 10; ++i) {
        writes.emplace_back(platform::Event(platform::Event::Reset::Manual));
        ASSERT_TRUE(channel->write(block, writes.back()).pending());
    }
    // The writes beyond the bound come back refused while the others still wait for the
    // controller.
    for (std::size_t i = kTransfersOfOneClient; i < writes.size(); ++i) {
        ASSERT_TRUE(writes[i].event().wait(kWaitPatience));
        EXPECT_EQ(writes[i].status().status, STATUS_INSUFFICIENT_RESOURCES);
    }
    EXPECT_TRUE(writes.front().status().pending());
    ASSERT_EQ(host.control("pace USB1 go"), "ok");
    for (std::size_t i = 0; i < kTransfersOfOneClient; ++i) {
        ASSERT_TRUE(writes[i].event().wait(kWaitPatience));
        EXPECT_TRUE(writes[i].status().succeeded()) << i;
    }
    EXPECT_EQ(host.control("idle USB1"), "ok");
    EXPECT_EQ(AnswerField(host.control("state USB1"), "received"), std::to_string(kTransfersOfOneClient));
}

TEST_F(DeviceHostLimitsTest, AClientThatDoesNotReadHoldsUpNoOtherUnit)
{
    DeviceHostProcess host(folder(), {"USB1", "USB2"});
    ASSERT_TRUE(host.started()) << host.output().toStdString();
    RawConnection stalled(channel::DevicePath(folder(), "USB1"));
    auto other = DeviceChannel::open(channel::DevicePath(folder(), "USB2"), kWaitPatience).channel;
    ASSERT_TRUE(other);

    const auto replies = [&](const char *field) { return std::stoull(AnswerField(host.control("replies USB1"), field)); };
    const std::uint64_t limit = replies("limit");
    const std::uint64_t madeBefore = replies("made");
    // The stalled client sends requests (of an unknown kind, which the host answers itself) and
    // reads none of the replies, until its socket is full and the host holds as many of them as
    // it will.
    std::uint64_t sent = 0;
    while (replies("waiting") < limit) {
        ASSERT_LT(sent, 100'000u) << "the host never held a reply";
        ASSERT_TRUE(stalled.send(Frame(9, std::uint32_t(sent), 0, 0, 0)));
        ++sent;
        ASSERT_TRUE(WaitFor([&] { return replies("made") == madeBefore + sent; }));
    }

    // Another unit is served while the stalled client is still connected with its queue full.
    EXPECT_TRUE(GetStateSucceeds(*other));
    EXPECT_EQ(replies("waiting"), limit);
    EXPECT_FALSE(stalled.closedByHost());

    // One reply more than the host holds costs the stalled client its connection; its unit is
    // then free for another.
    ASSERT_TRUE(stalled.send(Frame(9, 0, 0, 0, 0)));
    EXPECT_TRUE(WaitFor([&] { return stalled.closedByHost(); }));
    auto again = OpenWhenFree(channel::DevicePath(folder(), "USB1"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(GetStateSucceeds(*again));
    EXPECT_TRUE(GetStateSucceeds(*other));
}

} // namespace
