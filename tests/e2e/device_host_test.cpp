// The device host as the program meets it: a real `kavelusbd --sim` process, reached through the
// program's device channel client, with the simulated controllers driven through kavel-sim's
// test-control socket.
#include "tests/e2e/device_host_process.h"
#include "tests/e2e/machine_events.h"
#include "tests/e2e/raw_connection.h"

#include "machine/command_set.h"
#include "machine/device_channel_frames.h"
#include "machine/motion_record.h"
#include "platform/device_channel.h"
#include "platform/event.h"
#include "sim/plot_svg.h"
#include "sim/test_control_client.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_status.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace machine;
using namespace std::chrono_literals;

using testing_support::kWaitPatience;

using testing_support::WaitFor;
using namespace std::chrono_literals;
using platform::DeviceChannel;
using platform::Event;
using platform::IoStatus;
using platform::Overlapped;
using e2e::Frame;
using e2e::MachineEvents;
using e2e::RawConnection;
using sim::AnswerField;
using Bytes = std::vector<std::uint8_t>;

// Error codes whose texts the driver gives for CMD_GET_ERROR_STR.
constexpr std::uint32_t kUsbReadError = 0xE0040301;

struct Answer {
    IoStatus status;
    Bytes output;
};

Answer Ioctl(DeviceChannel &channel, std::uint32_t command, const Bytes &input, std::size_t outputLength)
{
    Answer answer;
    answer.output.assign(outputLength, 0);
    answer.status = channel.deviceIoControl(ControlCode(command), input, answer.output, kWaitPatience);
    answer.output.resize(std::min<std::size_t>(answer.status.information, outputLength));
    return answer;
}

template <class Record>
Bytes BytesOf(const Record &record)
{
    const auto bytes = ToBytes(record);
    return {bytes.begin(), bytes.end()};
}

Bytes Records(const std::vector<MotionRecord> &records)
{
    Bytes bytes;
    for (const MotionRecord &record : records) {
        const auto one = EncodeMotionRecord(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

class DeviceHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host = std::make_unique<e2e::DeviceHostProcess>(
            std::filesystem::path(m_folder.path().toStdString()) / "dev", QStringList{"USB1", "USB2"});
        ASSERT_TRUE(m_host->started()) << m_host->output().toStdString();
        ASSERT_TRUE(m_host->hasTestControls());
    }

    std::string control(const std::string &line) { return m_host->control(line); }
    std::filesystem::path devicePath(const std::string &unit) const
    {
        return channel::DevicePath(m_host->folder(), unit);
    }

    std::unique_ptr<DeviceChannel> open(const std::string &unit)
    {
        auto result = DeviceChannel::open(devicePath(unit), kWaitPatience);
        EXPECT_TRUE(result.channel) << result.message;
        return std::move(result.channel);
    }

    // Opens a unit as soon as it can be opened again: after the device host has cleaned up a
    // closed handle, or once a unit is plugged in again.
    std::unique_ptr<DeviceChannel> openWhenFree(const std::string &unit)
    {
        std::unique_ptr<DeviceChannel> channel;
        std::string why;
        WaitFor([&] {
            auto result = DeviceChannel::open(devicePath(unit), kWaitPatience);
            why = result.message;
            channel = std::move(result.channel);
            return channel != nullptr;
        });
        EXPECT_TRUE(channel) << why;
        return channel;
    }

    // Waits until the unit's interface entry is there (`present`) or gone.
    bool waitForInterface(const std::string &unit, bool present) const
    {
        const auto entry = m_host->folder() / std::string(channel::kInterfaceDirectoryName)
                           / (std::string(channel::kDeviceNamePrefix) + unit);
        return WaitFor([&] { return std::filesystem::exists(entry) == present; });
    }

    // Writes `bytes` in blocks of `block` bytes with up to four overlapped writes in flight;
    // the status of the first write that failed, or success.
    static IoStatus WriteJob(DeviceChannel &channel, const Bytes &bytes, std::size_t block)
    {
        std::deque<Overlapped> inFlight;
        IoStatus failure{STATUS_SUCCESS, 0};
        const auto finishOldest = [&] {
            const Overlapped &oldest = inFlight.front();
            if (!oldest.event().wait(kWaitPatience))
                failure = {STATUS_IO_TIMEOUT, 0};
            else if (!oldest.status().succeeded() && failure.succeeded())
                failure = oldest.status();
            inFlight.pop_front();
        };
        for (std::size_t at = 0; at < bytes.size() && failure.succeeded(); at += block) {
            if (inFlight.size() == 4)
                finishOldest();
            inFlight.emplace_back(Event(Event::Reset::Manual));
            const std::size_t n = std::min(block, bytes.size() - at);
            const IoStatus started = channel.write(std::span(bytes).subspan(at, n), inFlight.back());
            if (!started.pending())
                failure = started;
        }
        while (!inFlight.empty())
            finishOldest();
        return failure;
    }

    testing_support::TempFolder m_folder;
    std::unique_ptr<e2e::DeviceHostProcess> m_host;
};

TEST_F(DeviceHostTest, EveryCommandIsAnsweredWithItsRecord)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    const Answer version = Ioctl(*channel, CMD_VERSION, Bytes(VersionRecord::kSize), VersionRecord::kSize);
    ASSERT_TRUE(version.status.succeeded());
    ASSERT_EQ(version.output.size(), VersionRecord::kSize);
    EXPECT_EQ(le::GetU32(version.output, 6), kDriverVersion);
    EXPECT_EQ(FromBytes<VersionRecord>(version.output)->versionWord(), kSupportedVersionWord);

    MachineEvents events;
    ASSERT_TRUE(events.open(*channel).succeeded());
    EXPECT_EQ(AnswerField(control("state USB1"), "opened"), "1");

    SpeedValues speeds;
    speeds.mark = 200;
    speeds.markScaler = 100;
    speeds.final = 900;
    MotorRecord motor;
    struct Case {
        std::uint32_t command;
        Bytes input;
        std::size_t output;
    };
    const Case cases[] = {
        {CMD_SPEED, BytesOf(MakeSpeedRecord(speeds)), 0},
        {CMD_OUTPUT, BytesOf(OutputOn(0x000102)), 0},
        {CMD_SET_HOT_INPUT, BytesOf(HotInputRecord{0, 0x000004}), 0},
        {CMD_SET_MOTOR0, BytesOf(motor), 0},
        {CMD_SET_MOTOR1, BytesOf(motor), 0},
        {CMD_SET_MOTOR2, BytesOf(motor), 0},
        {CMD_SET_MOTOR3, BytesOf(motor), 0},
        {CMD_LCD_COMMAND, BytesOf(LcdCommandRecord{0x01, 2}), 0},
        {CMD_LCD_WRITE, Bytes{'H', 'i'}, 0},
        {CMD_RESUME, {}, 0},
        {CMD_ABORT, {}, 0},
        {CMD_GET_STATE, {}, kStateWordSize},
        {CMD_GET_POSITION, {}, PositionRecord::kSize},
        {CMD_GET_INPUT_OUT, {}, IoRecord::kSize},
        {CMD_ENC_UPDATE, {}, EncoderRecord::kSize},
        {CMD_CLOSE, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(CommandName(c.command));
        const Answer answer = Ioctl(*channel, c.command, c.input, c.output);
        EXPECT_TRUE(answer.status.succeeded()) << std::hex << answer.status.status;
        EXPECT_EQ(answer.output.size(), c.output);
    }
    // What the controller received and answered.
    const std::string state = control("state USB1");
    EXPECT_EQ(AnswerField(state, "outputs"), "0x102");
    const Answer io = Ioctl(*channel, CMD_GET_INPUT_OUT, {}, IoRecord::kSize);
    EXPECT_EQ(FromBytes<IoRecord>(io.output)->outputs, 0x102u);
    const Answer word = Ioctl(*channel, CMD_GET_STATE, {}, kStateWordSize);
    EXPECT_EQ(le::GetU16(word.output, 0), std::stoul(AnswerField(state, "state"), nullptr, 16));

    // The driver answers CMD_GET_ERROR_STR itself, cut to the output room.
    Bytes code(4);
    le::PutU32(code, 0, kUsbReadError);
    const Answer text = Ioctl(*channel, CMD_GET_ERROR_STR, code, 10);
    EXPECT_TRUE(text.status.succeeded());
    EXPECT_EQ(std::string(text.output.begin(), text.output.end()), std::string("Unable to\0", 10));
}

TEST_F(DeviceHostTest, AControlToAHostAtRestWakesOnlyTheThreadThatAnswersIt)
{
    // Controls sent as the machine sends them, each once every thread of the host has gone back
    // to sleep: each costs the host the one wake-up of the thread that reads, runs and answers
    // it, and no thread hands it on, stands by or is woken on the way.
    RawConnection connection(devicePath("USB1"));
    const pid_t host = m_host->processId();
    const auto atRest = [&] {
        for (const pid_t tid : testing_support::ThreadsOf(host))
            if (!testing_support::IsAsleep(host, tid))
                return false;
        return true;
    };
    const auto sleeps = [&] {
        std::map<pid_t, long long> counts;
        for (const pid_t tid : testing_support::ThreadsOf(host))
            counts[tid] = testing_support::SleepsOfThread(host, tid);
        return counts;
    };
    constexpr int kControls = 40;
    ASSERT_TRUE(connection.send(Frame(std::uint32_t(channel::FrameKind::DeviceControl), 1,
                                      ControlCode(CMD_GET_STATE), kStateWordSize, 0)));
    ASSERT_TRUE(connection.receive());
    ASSERT_TRUE(WaitFor(atRest));
    const std::map<pid_t, long long> before = sleeps();
    for (int i = 0; i < kControls; ++i) {
        ASSERT_TRUE(connection.send(Frame(std::uint32_t(channel::FrameKind::DeviceControl), std::uint32_t(2 + i),
                                          ControlCode(CMD_GET_STATE), kStateWordSize, 0)));
        const auto reply = connection.receive();
        ASSERT_TRUE(reply && NT_SUCCESS(reply->status));
        ASSERT_TRUE(WaitFor(atRest));
    }
    long long woken = 0;
    for (const auto &[tid, count] : sleeps()) {
        if (before.contains(tid) && count >= 0)
            woken += count - before.at(tid);
    }
    // A few more for whatever else the host does meanwhile (an idle worker that ends). On a busy
    // machine a few fewer: a thread preempted on its way into its wait already shows as asleep,
    // and the control that comes meanwhile finds it before it sleeps.
    EXPECT_GE(woken, kControls - kControls / 4);
    EXPECT_LE(woken, kControls + kControls / 4);
}

TEST_F(DeviceHostTest, OpenTakesOnlyEventfdsAsItsEvents)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    MachineEvents events;
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const std::string fileName = (std::filesystem::path(m_folder.path().toStdString()) / "plain").string();
    const int file = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    struct Case {
        const char *what;
        int fd;
    };
    const Case cases[] = {
        {"the read end of a pipe", pipeEnds[0]},
        {"the write end of a pipe", pipeEnds[1]},
        {"a socket", sockets[0]},
        {"a regular file", file},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const IoStatus status = MachineEvents::OpenWith(
            *channel, {events.inputUpdate.fd(), c.fd, events.deviceRemoved.fd(), events.error.fd()});
        EXPECT_EQ(status.status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(AnswerField(control("state USB1"), "opened"), "0");
    }
    for (int fd : {pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], file})
        ::close(fd);
    // The handle is as good as before, and eventfds open the unit.
    EXPECT_TRUE(events.open(*channel).succeeded());
    EXPECT_EQ(AnswerField(control("state USB1"), "opened"), "1");
}

TEST_F(DeviceHostTest, BadRequestsAreRefusedAndTheHandleKeepsWorking)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    EXPECT_EQ(Ioctl(*channel, 44, {}, 0).status.status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(Ioctl(*channel, CMD_GET_STATE, {}, 1).status.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Ioctl(*channel, CMD_SPEED, Bytes(SpeedRecord::kSize - 1), 0).status.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_FALSE(Ioctl(*channel, CMD_LCD_WRITE, Bytes(kLcdWriteMaxLength + 1, 'x'), 0).status.succeeded());
    EXPECT_TRUE(Ioctl(*channel, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());
}

TEST_F(DeviceHostTest, MalformedFramesAreAnsweredWithAnErrorAndTheConnectionSurvives)
{
    RawConnection connection(devicePath("USB1"));
    const Bytes shortFrame = {1, 0, 0, 0, 7};
    struct Case {
        const char *what;
        Bytes frame;
    };
    const Case cases[] = {
        {"empty", {}},
        {"short", shortFrame},
        {"oversize", Frame(2, 7, 0, 0, channel::kMaxPayload + 1)},
        {"unknown kind", Frame(9, 7, 0, 0, 0)},
        {"length mismatch", Frame(1, 7, ControlCode(CMD_GET_STATE), 2, 4, 5)},
        {"write with a code", Frame(2, 7, 5, 0, 18)},
        {"unknown code", Frame(1, 7, ControlCode(50), 0, 0)},
        {"output below the minimum", Frame(1, 7, ControlCode(CMD_GET_STATE), 1, 0)},
        {"input below the minimum", Frame(1, 7, ControlCode(CMD_OUTPUT), 0, 3)},
        {"LCD text too long", Frame(1, 7, ControlCode(CMD_LCD_WRITE), 0, kLcdWriteMaxLength + 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connection.send(c.frame));
        const auto reply = connection.receive();
        ASSERT_TRUE(reply);
        EXPECT_FALSE(NT_SUCCESS(reply->status)) << std::hex << reply->status;
        if (c.frame.size() >= 8) {
            EXPECT_EQ(reply->id, 7u);
        }
    }
    ASSERT_TRUE(connection.send(Frame(1, 8, ControlCode(CMD_GET_STATE), kStateWordSize, 0)));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 8u);
    EXPECT_TRUE(NT_SUCCESS(reply->status));
    EXPECT_EQ(reply->output.size(), kStateWordSize);
}

TEST_F(DeviceHostTest, AnIdIsTheClientsToUseAgainAsSoonAsItsReplyHasCome)
{
    // The client picks its requests' ids: only an id still in flight may be refused. One that
    // has been answered is free at once, whichever of the host's threads answered it. Device
    // controls on one unit and writes on the other, side by side. On a loaded machine the host
    // may fail a request for what it promises under load (no thread to be had for a control,
    // the driver's time-out of a vendor request); that is no refusal of the id.
    constexpr std::uint32_t kId = 7;
    constexpr int kRequests = 100'000;
    const auto record = EncodeMotionRecord({MOTION_MOVE, 1, 2, 0, 0});
    Bytes write = Frame(std::uint32_t(channel::FrameKind::Write), kId, 0, 0, record.size());
    std::copy(record.begin(), record.end(), write.begin() + channel::kHeaderSize);
    struct Case {
        const char *what;
        std::string unit;
        Bytes frame;
        int answered = 0;
        // The statuses of the requests that failed, with how many failed so.
        std::map<std::uint32_t, int> failed{};
    };
    Case cases[] = {
        {"device controls", "USB1",
         Frame(std::uint32_t(channel::FrameKind::DeviceControl), kId, ControlCode(CMD_GET_STATE), kStateWordSize, 0)},
        {"writes", "USB2", write},
    };
    std::vector<std::thread> clients;
    for (Case &c : cases) {
        clients.emplace_back([this, &c] {
            RawConnection connection(devicePath(c.unit));
            for (; c.answered < kRequests; ++c.answered) {
                if (!connection.send(c.frame))
                    return;
                const auto reply = connection.receive();
                if (!reply || reply->id != kId)
                    return;
                if (!NT_SUCCESS(reply->status))
                    ++c.failed[std::uint32_t(reply->status)];
            }
        });
    }
    for (std::thread &client : clients)
        client.join();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.answered, kRequests);
        for (const auto &[status, count] : c.failed) {
            const bool underLoad = status == STATUS_INSUFFICIENT_RESOURCES || status == STATUS_IO_TIMEOUT;
            std::printf("%s: %d of %d failed with status 0x%08X%s\n", c.what, count, c.answered, status,
                        underLoad ? " (the machine's load)" : "");
            EXPECT_TRUE(underLoad) << count << " of " << c.answered << " failed with status 0x" << std::hex << status
                                   << (status == STATUS_INVALID_PARAMETER ? ": the answered id was refused as in use" : "");
        }
    }
}

TEST_F(DeviceHostTest, AJobArrivesInOrderAndPlotsThePolylineSent)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    MachineEvents events;
    ASSERT_TRUE(events.open(*channel).succeeded());

    constexpr int kRecords = 100000;
    std::vector<MotionRecord> records;
    sim::Stroke polyline = {{0, 0}};
    for (int i = 0; i < kRecords; ++i) {
        const std::int32_t x = (i * 7919) % 5003 - 2500;
        const std::int32_t y = i / 20 - 2500;
        records.push_back({std::uint16_t(i == 0 ? (MOTION_MARK | MOTION_LOWER) : MOTION_MARK), x, y, 0, 0});
        if (polyline.back() != sim::PlotPoint{x, y})
            polyline.push_back({x, y});
    }
    // The program's USB block: 50 records of 18 bytes per write.
    ASSERT_TRUE(WriteJob(*channel, Records(records), 50 * kMotionRecordSize).succeeded());
    EXPECT_EQ(control("idle USB1"), "ok");
    const std::string state = control("state USB1");
    EXPECT_EQ(AnswerField(state, "received"), std::to_string(kRecords));
    EXPECT_EQ(AnswerField(state, "contradictions"), "0");

    const auto svg = std::filesystem::path(m_folder.path().toStdString()) / "job.svg";
    ASSERT_EQ(control("plot USB1 " + svg.string()), "ok");
    std::ifstream drawing(svg);
    const std::string drawn((std::istreambuf_iterator<char>(drawing)), std::istreambuf_iterator<char>());
    sim::Plot expected;
    expected.strokes = {polyline};
    EXPECT_TRUE(drawn == sim::PlotToSvg(expected)) << "the plot differs from the polyline sent";
    EXPECT_FALSE(events.error.isSet());
}

TEST_F(DeviceHostTest, HotInputChangesAndPausesSetTheMachineEvents)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    MachineEvents events;
    ASSERT_TRUE(events.open(*channel).succeeded());
    ASSERT_TRUE(Ioctl(*channel, CMD_SET_HOT_INPUT, BytesOf(HotInputRecord{0, 0x000010}), 0).status.succeeded());

    // A change outside the hot mask is no input update.
    EXPECT_EQ(control("inputs USB1 0x1"), "ok");
    EXPECT_EQ(control("idle USB1"), "ok");
    EXPECT_EQ(control("inputs USB1 0x11"), "ok");
    EXPECT_TRUE(events.inputUpdate.wait(kWaitPatience));

    const Answer pause = Ioctl(*channel, CMD_PAUSE, Bytes{1, 0, 0, 0}, 0);
    EXPECT_EQ(pause.status.status, STATUS_SUCCESS);
    EXPECT_TRUE(events.motorPaused.wait(kWaitPatience));
    EXPECT_FALSE(events.deviceRemoved.isSet());
}

TEST_F(DeviceHostTest, OneHandlePerUnit)
{
    auto first = open("USB1");
    ASSERT_TRUE(first);
    const auto second = DeviceChannel::open(devicePath("USB1"), kWaitPatience);
    EXPECT_FALSE(second.channel);
    EXPECT_EQ(second.status, STATUS_ACCESS_DENIED);
    // Another unit is free, and the first handle keeps working.
    EXPECT_TRUE(open("USB2"));
    EXPECT_TRUE(Ioctl(*first, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());
    first.reset();
    EXPECT_TRUE(openWhenFree("USB1"));
}

TEST_F(DeviceHostTest, BulkPiecesAreRetriedTenTimesAndTheEleventhFailureFailsTheWrite)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    MachineEvents events;
    ASSERT_TRUE(events.open(*channel).succeeded());
    const Bytes block = Records({{MOTION_MOVE, 10, 20, 0, 0}, {MOTION_MOVE, 30, 40, 0, 0}});

    ASSERT_EQ(control("fault USB1 bulk 10 stall"), "ok");
    EXPECT_TRUE(WriteJob(*channel, block, block.size()).succeeded());
    EXPECT_EQ(control("idle USB1"), "ok");
    EXPECT_EQ(AnswerField(control("state USB1"), "x"), "30");
    // Every failed piece is reported, even when its retry succeeds.
    EXPECT_TRUE(events.error.isSet());
    events.error.reset();

    ASSERT_EQ(control("fault USB1 bulk 11 stall"), "ok");
    EXPECT_FALSE(WriteJob(*channel, Records({{MOTION_MOVE, 50, 60, 0, 0}}), kMotionRecordSize).succeeded());
    EXPECT_TRUE(events.error.wait(kWaitPatience));
    EXPECT_EQ(AnswerField(control("state USB1"), "x"), "30");
}

TEST_F(DeviceHostTest, AVendorRequestThatTimesOutFailsButAnUnreportedPauseSucceeds)
{
    auto channel = open("USB1");
    ASSERT_TRUE(channel);
    MachineEvents events;
    ASSERT_TRUE(events.open(*channel).succeeded());
    ASSERT_EQ(control("fault USB1 vendor timeout once 29"), "ok");
    const Answer timedOut = Ioctl(*channel, CMD_GET_STATE, {}, kStateWordSize);
    EXPECT_EQ(timedOut.status.status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(timedOut.status.information, 0u);
    EXPECT_TRUE(Ioctl(*channel, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());

    ASSERT_EQ(control("fault USB1 pause-notify off"), "ok");
    const Answer pause = Ioctl(*channel, CMD_PAUSE, Bytes{1, 0, 0, 0}, 0);
    EXPECT_EQ(pause.status.status, STATUS_TIMEOUT);
    EXPECT_TRUE(pause.status.succeeded());
}

TEST_F(DeviceHostTest, AHangingControlHoldsUpNothingElse)
{
    auto usb1 = open("USB1");
    auto usb2 = open("USB2");
    ASSERT_TRUE(usb1 && usb2);
    ASSERT_EQ(control("fault USB1 hang 1"), "ok");
    std::thread hung([&] { Ioctl(*usb1, CMD_GET_STATE, {}, kStateWordSize); });
    ASSERT_TRUE(WaitFor([&] { return AnswerField(control("state USB1"), "hanging") == "1"; }));

    // The other unit is served while the request hangs.
    EXPECT_TRUE(Ioctl(*usb2, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());
    EXPECT_EQ(control("fault USB1 release"), "ok");
    hung.join();
}

TEST_F(DeviceHostTest, SurpriseRemovalMidJobEndsItsRequestsAndOtherUnitsGoOn)
{
    auto usb1 = open("USB1");
    auto usb2 = open("USB2");
    ASSERT_TRUE(usb1 && usb2);
    MachineEvents events;
    ASSERT_TRUE(events.open(*usb1).succeeded());
    ASSERT_EQ(control("pace USB1 stop"), "ok");
    std::vector<Overlapped> writes;
    for (int i = 0; i < 3; ++i) {
        writes.emplace_back(Event(Event::Reset::Manual));
        const Bytes block = Records(std::vector<MotionRecord>(50, MotionRecord{MOTION_MOVE, i, i, 0, 0}));
        ASSERT_TRUE(usb1->write(block, writes.back()).pending());
    }
    ASSERT_EQ(control("unplug USB1"), "ok");
    EXPECT_TRUE(events.deviceRemoved.wait(kWaitPatience));
    for (const Overlapped &write : writes) {
        ASSERT_TRUE(write.event().wait(kWaitPatience));
        EXPECT_FALSE(write.status().succeeded());
    }
    EXPECT_FALSE(Ioctl(*usb1, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());
    EXPECT_TRUE(waitForInterface("USB1", false));
    EXPECT_TRUE(Ioctl(*usb2, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());

    // Once its last handle is closed the removed unit goes, and its name with it; a unit plugged
    // in while the name is still taken would get another one, as the driver names its links.
    usb1.reset();
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(devicePath("USB1")); }));
    ASSERT_EQ(control("replug USB1"), "ok");
    EXPECT_TRUE(waitForInterface("USB1", true));
    auto again = openWhenFree("USB1");
    ASSERT_TRUE(again);
    MachineEvents fresh;
    ASSERT_TRUE(fresh.open(*again).succeeded());
    EXPECT_TRUE(WriteJob(*again, Records({{MOTION_MOVE, 70, 80, 0, 0}}), kMotionRecordSize).succeeded());
    EXPECT_EQ(control("idle USB1"), "ok");
    EXPECT_EQ(AnswerField(control("state USB1"), "x"), "70");
}

TEST_F(DeviceHostTest, AClientKilledMidWriteLeavesNothingBehind)
{
    ASSERT_EQ(control("pace USB1 stop"), "ok");
    // Everything the child sends is made before the fork: after it the child only makes calls
    // that are safe in the child of a threaded process.
    std::vector<Bytes> frames;
    for (std::uint32_t id = 1; id <= 4; ++id) {
        channel::Request request;
        request.kind = channel::FrameKind::Write;
        request.id = id;
        request.input = Records(std::vector<MotionRecord>(50, MotionRecord{MOTION_MOVE, 5, 5, 0, 0}));
        frames.push_back(channel::EncodeRequest(request));
    }
    const std::string path = devicePath("USB1").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        char created[channel::kHeaderSize];
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::recv(fd, created, sizeof created, 0) != ssize_t(sizeof created))
            ::_exit(1);
        for (const Bytes &frame : frames)
            ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        const char one = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &one, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char one = 0;
    EXPECT_EQ(::read(ready[0], &one, 1), 1);
    ::close(ready[0]);
    ASSERT_TRUE(WaitFor([&] { return AnswerField(control("state USB1"), "queued") != "0"; }));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // The unit is free again once the device host has cleaned up, and works.
    auto channel = openWhenFree("USB1");
    ASSERT_TRUE(channel);
    EXPECT_TRUE(Ioctl(*channel, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());
    ASSERT_EQ(control("pace USB1 go"), "ok");
    EXPECT_TRUE(WriteJob(*channel, Records({{MOTION_MOVE, 90, 91, 0, 0}}), kMotionRecordSize).succeeded());
    EXPECT_EQ(control("idle USB1"), "ok");
    EXPECT_EQ(AnswerField(control("state USB1"), "x"), "90");
}

// A unit whose polls all fail is reset again and again, and a write to it is retried after
// resets; pulling it then finds a reset pending or running, and closing its handle at once sends
// REMOVE on its heels. Round after round the device host stays up: the other unit answers
// throughout, and the unit works once plugged in again.
TEST_F(DeviceHostTest, AUnitPulledWhileAResetIsPendingLeavesTheHostUp)
{
    auto usb2 = open("USB2");
    ASSERT_TRUE(usb2);
    const Bytes job = Records(std::vector<MotionRecord>(400, MotionRecord{MOTION_MOVE, 3, 4, 0, 0}));
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        auto usb1 = openWhenFree("USB1");
        ASSERT_TRUE(usb1);
        MachineEvents events;
        ASSERT_TRUE(events.open(*usb1).succeeded());
        // A motor event ends the poll in flight; every poll after it fails.
        ASSERT_EQ(control("fault USB1 interrupt 1000000 not-responding"), "ok");
        ASSERT_EQ(control("motor USB1 0"), "ok");
        ASSERT_TRUE(events.motorPaused.wait(kWaitPatience));
        ASSERT_EQ(control("fault USB1 bulk 5 not-responding"), "ok");
        Overlapped write{Event(Event::Reset::Manual)};
        ASSERT_TRUE(usb1->write(job, write).pending());
        ASSERT_EQ(control("unplug USB1"), "ok");
        usb1.reset();
        ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(devicePath("USB1")); }));
        ASSERT_EQ(control("replug USB1"), "ok");
        ASSERT_TRUE(waitForInterface("USB1", true));
        ASSERT_TRUE(Ioctl(*usb2, CMD_GET_STATE, {}, kStateWordSize).status.succeeded());
    }
    auto usb1 = openWhenFree("USB1");
    ASSERT_TRUE(usb1);
    MachineEvents events;
    ASSERT_TRUE(events.open(*usb1).succeeded());
    EXPECT_TRUE(WriteJob(*usb1, Records({{MOTION_MOVE, 30, 40, 0, 0}}), kMotionRecordSize).succeeded());
    EXPECT_EQ(control("idle USB1"), "ok");
    EXPECT_EQ(AnswerField(control("state USB1"), "x"), "30");
    usb1.reset();
    usb2.reset();
    const QString output = m_host->stop();
    EXPECT_FALSE(output.contains(QLatin1String("did not end cleanly"))) << output.toStdString();
}

// Nobody reads the device host's standard error here: were the driver's trace lines (one per
// piece of a multi-piece write) written to it, the pipe would fill and the writes would stop.
// They reach standard error only with --trace.
TEST_F(DeviceHostTest, DriverTracesGoToStandardErrorOnlyWhenAskedFor)
{
    // Writes of 2275 records (40950 bytes, ten pieces each), 8 MB in all.
    const std::size_t block = 2275 * kMotionRecordSize;
    const Bytes job = Records(std::vector<MotionRecord>(200 * 2275, MotionRecord{MOTION_MOVE, 5, 6, 0, 0}));
    {
        auto usb1 = open("USB1");
        ASSERT_TRUE(usb1);
        MachineEvents events;
        ASSERT_TRUE(events.open(*usb1).succeeded());
        EXPECT_TRUE(WriteJob(*usb1, job, block).succeeded());
    }
    const QString quiet = m_host->stop();
    EXPECT_FALSE(quiet.contains(QLatin1String("KAVELUSB"))) << quiet.left(2000).toStdString();
    EXPECT_FALSE(quiet.contains(QLatin1String("did not end cleanly"))) << quiet.toStdString();

    e2e::DeviceHostOptions withTraces;
    withTraces.arguments = QStringList{QStringLiteral("--trace")};
    e2e::DeviceHostProcess traced(std::filesystem::path(m_folder.path().toStdString()) / "traced", {"USB1"},
                                  withTraces);
    ASSERT_TRUE(traced.started()) << traced.output().toStdString();
    {
        auto result = DeviceChannel::open(channel::DevicePath(traced.folder(), "USB1"), kWaitPatience);
        ASSERT_TRUE(result.channel) << result.message;
        MachineEvents events;
        ASSERT_TRUE(events.open(*result.channel).succeeded());
        EXPECT_TRUE(WriteJob(*result.channel, Bytes(job.begin(), job.begin() + std::ptrdiff_t(block)), block)
                        .succeeded());
    }
    EXPECT_TRUE(traced.stop().contains(QLatin1String("KAVELUSB:  - Resubmit")));
}

} // namespace
