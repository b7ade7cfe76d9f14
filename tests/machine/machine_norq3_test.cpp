/*
 * Drives CMachineNorq3 against a ScriptedUnit that serves a socket in a temporary folder, with
 * FakeController deciding each reply. Each test sets controller state, inputs, failures or answer
 * lengths, calls the machine, and then checks three things: the requests the unit recorded, the
 * alerts RecordingDialogs caught, and the program messages that reached RecordingWindow. Those
 * messages arrive only as the UI thread's events are processed, which is why waitFor pumps them.
 * Each test opens the machine itself, and the fixture closes it on teardown so the machine's event
 * thread stops before the members it uses are destroyed.
 */
#include "machine/machine_norq3.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "tests/machine/scripted_unit.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <vector>

using namespace machine;
using namespace std::chrono_literals;
using machine_testing::ScriptedUnit;
using Request = machine::channel::Request;
using Reply = machine::channel::Reply;
using machine::channel::FrameKind;

namespace {

constexpr auto kLong = 30s;

// The controller behind the scripted unit: answers the commands the machine sends from a few
// values the test sets, and can fail a command a number of times or hold the writes.
struct FakeController {
    // Guards the fields: handle takes it for every request, and the abort test locks it to read
    // heldWrites from another thread.
    std::mutex mutex;
    std::uint16_t state = STATE_INITIALISED;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    // Answers GET_POSITION; the first two fields are the values tests later read as x and y.
    PositionRecord position{500, 600, 0, 0};
    std::uint32_t driverVersion = kDriverVersion;
    std::map<std::uint32_t, int> failures; // command -> failures still to give
    std::map<std::uint32_t, std::size_t> answerLength; // command -> bytes to answer instead
    // Defaults to CMD_VECTOR; a test sets another command here to leave that request pending
    // forever.
    std::uint32_t unanswered = CMD_VECTOR; // a command left pending
    bool holdWrites = false;
    std::vector<Request> heldWrites;
    std::vector<std::vector<std::uint8_t>> writes;

    // Returns nullopt to leave a request unanswered, which happens for held writes and for the
    // unanswered command.
    std::optional<Reply> handle(const Request &r)
    {
        std::lock_guard lock(mutex);
        if (r.kind == FrameKind::Write) {
            if (holdWrites) {
                heldWrites.push_back(r);
                return std::nullopt;
            }
            writes.push_back(r.input);
            Reply reply = ScriptedUnit::answer(r, STATUS_SUCCESS);
            // The information field carries the count of bytes taken, which here is every byte of
            // the write.
            reply.information = std::uint32_t(r.input.size());
            return reply;
        }
        const std::uint32_t command = CommandNumber(r.code);
        if (command == unanswered)
            return std::nullopt;
        // Each request uses up one listed failure and is answered with STATUS_IO_TIMEOUT; once the
        // count reaches zero, the normal answer follows.
        if (auto f = failures.find(command); f != failures.end() && f->second > 0) {
            --f->second;
            return ScriptedUnit::answer(r, STATUS_IO_TIMEOUT);
        }
        std::vector<std::uint8_t> out;
        switch (command) {
        case CMD_VERSION: {
            VersionRecord v;
            v.driverVersion = driverVersion;
            // These three errors show up as m_nFaults after Open.
            v.errorCount = 3;
            out.resize(VersionRecord::kSize);
            EncodeRecord(v, std::span<std::uint8_t, VersionRecord::kSize>(out.data(), out.size()));
            break;
        }
        case CMD_GET_STATE:
            // The state word is sent low byte first.
            out = {std::uint8_t(state), std::uint8_t(state >> 8)};
            break;
        case CMD_GET_INPUT_OUT:
            out.resize(IoRecord::kSize);
            // In this record the outputs come before the inputs.
            EncodeRecord(IoRecord{outputs, inputs},
                         std::span<std::uint8_t, IoRecord::kSize>(out.data(), out.size()));
            break;
        case CMD_GET_POSITION:
            out.resize(PositionRecord::kSize);
            EncodeRecord(position,
                         std::span<std::uint8_t, PositionRecord::kSize>(out.data(), out.size()));
            break;
        case CMD_OUTPUT: {
            OutputRecord o;
            // Applies the output request to the stored outputs, so tests can read the resulting
            // bits from outputs.
            DecodeRecord(std::span<const std::uint8_t, OutputRecord::kSize>(r.input.data(), 8), o);
            outputs = ApplyOutput(o, outputs);
            break;
        }
        default:
            break;
        }
        // An override replaces the answer length: a shorter one truncates, a longer one pads with
        // zero bytes. A command with no encoded answer, such as CMD_ENC_UPDATE, gets that many
        // zeros.
        if (auto l = answerLength.find(command); l != answerLength.end())
            out.resize(l->second);
        return ScriptedUnit::answer(r, STATUS_SUCCESS, out);
    }
};

class RecordingWindow : public model::ProgramWindow {
public:
    // Stores each message for tests to inspect and answers 0.
    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override
    {
        received.push_back(message);
        return 0;
    }
    int count(model::ProgramMessageId id) const
    {
        return int(std::count_if(received.begin(), received.end(),
                                 [&](const auto &m) { return m.id == id; }));
    }
    std::vector<model::ProgramMessage> received;
};

class Norq3Test : public ::testing::Test {
protected:
    // The socket is named from the prefix and the station name USB1, inside the folder the machine
    // is told to search; the INI path points into that folder too.
    Norq3Test()
        : m_unit(std::filesystem::path(m_folder.path().toStdString()) / "KAVELUSB1",
                 [this](const Request &r) { return m_controller.handle(r); })
    {
        m_machine.SetDeviceDirectory(m_folder.path().toStdString());
        m_machine.m_strIniPath = m_folder.filePath("KAVELMARK.INI");
        m_machine.m_strConfigXY = "Field";
    }

    // Closing here stops the machine's event thread before the controller and unit it talks to are
    // destroyed.
    ~Norq3Test() override { m_machine.Close(); }

    // Runs the UI thread's events until `id` has arrived `count` times.
    bool waitFor(model::ProgramMessageId id, int count = 1)
    {
        // Gives up after kLong and returns whether enough of the message had arrived by then.
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        while (m_window.count(id) < count && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return m_window.count(id) >= count;
    }

    // Counts only device-control frames, so writes and cancels are left out.
    int requestsOf(std::uint32_t command) const
    {
        int n = 0;
        for (const Request &r : m_unit.requests())
            n += r.kind == FrameKind::DeviceControl && CommandNumber(r.code) == command;
        return n;
    }

    std::vector<std::uint8_t> lastInputOf(std::uint32_t command) const
    {
        // Empty when the command was never sent; otherwise the input of the last such request.
        std::vector<std::uint8_t> input;
        for (const Request &r : m_unit.requests())
            if (r.kind == FrameKind::DeviceControl && CommandNumber(r.code) == command)
                input = r.input;
        return input;
    }

    testing_support::TempFolder m_folder;
    // Declared before m_unit, whose handler lambda calls into it, and m_folder before both because
    // the unit's path comes from it.
    FakeController m_controller;
    ScriptedUnit m_unit;
    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    platform::UiBridge m_bridge;
    RecordingWindow m_window;
    // Built from the bridge and the window, so those two must be declared before it.
    model::ProgramMessages m_messages{m_bridge, m_window};
    // Station USB1 with interrupt 7; declared last so it is destroyed first.
    CMachineNorq3 m_machine{&m_messages, "USB1", 7};
};

TEST_F(Norq3Test, OpenChecksTheVersionAndHandsOverTheFourEvents)
{
    ASSERT_TRUE(m_machine.Open());
    EXPECT_TRUE(m_machine.IsOpen());
    // The version record's error count of 3 becomes the machine's fault count.
    EXPECT_EQ(m_machine.m_nFaults.load(), 3);
    EXPECT_EQ(m_machine.m_strConfigName, "Field");
    // The last CMD_OPEN request carries the open record, which holds interrupt 7, the name, and
    // event numbers 1 to 4.
    const std::vector<std::uint8_t> record = lastInputOf(CMD_OPEN);
    ASSERT_EQ(record.size(), OpenRecord::kSize);
    OpenRecord open;
    DecodeRecord(std::span<const std::uint8_t, OpenRecord::kSize>(record.data(), record.size()), open);
    EXPECT_EQ(open.interrupt, 7u);
    EXPECT_EQ(MachineName(open), "USB1");
    EXPECT_EQ(open.inputUpdate, 1u);
    EXPECT_EQ(open.motorPaused, 2u);
    EXPECT_EQ(open.deviceRemoved, 3u);
    EXPECT_EQ(open.errorEvent, 4u);
    // There is one open descriptor for each of the four events handed over.
    EXPECT_EQ(m_unit.openDescriptors().size(), 4u);
    EXPECT_EQ(m_machine.StatusText(), "Device not Initialized");
    // Once open, the machine posts a cycle count message.
    EXPECT_TRUE(waitFor(model::WM_CYCLE_COUNT));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    EXPECT_TRUE(m_machine.Close());
    EXPECT_FALSE(m_machine.IsOpen());
    ASSERT_TRUE(waitFor(model::WM_MACHINE_STATUS));
    // Close posts a status message whose text is Removed.
    EXPECT_EQ(m_window.received.back().text, "Removed");
}

TEST_F(Norq3Test, AWrongDriverVersionIsRefusedBeforeOpening)
{
    // Any driver version other than kDriverVersion is refused.
    m_controller.driverVersion = 0x04030000;
    EXPECT_FALSE(m_machine.Open());
    EXPECT_FALSE(m_machine.IsOpen());
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    // The alert text starts with the station name followed by a bar.
    EXPECT_TRUE(m_dialogs.messages()[0].startsWith("USB1|"));
    // The version check comes first, so no open command is ever sent.
    EXPECT_EQ(requestsOf(CMD_OPEN), 0);
}

TEST_F(Norq3Test, AnAbsentDeviceFailsOpenWithAMessage)
{
    CMachineNorq3 absent(&m_messages, "USB3", 0);
    absent.SetDeviceDirectory(m_folder.path().toStdString());
    absent.m_strConfigXY = "Auto";
    EXPECT_FALSE(absent.Open());
    // No KAVELUSB3 socket exists, yet the configured name is still resolved before Open fails.
    EXPECT_EQ(absent.m_strConfigName, "Auto");
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    // Close on a machine that never opened reports failure.
    EXPECT_FALSE(absent.Close());
}

TEST_F(Norq3Test, OnlyANewSocketFileOffersTheDeviceAgain)
{
    // A file left where the device was offered: opening fails on it, as it does on the socket
    // of a unit its host is still taking away.
    CMachineNorq3 gone(&m_messages, "USB3", 0);
    gone.SetDeviceDirectory(m_folder.path().toStdString());
    const QString path = m_folder.filePath("KAVELUSB3");
    // Made beside and renamed into place, so that it is never the file it replaces.
    const auto leave = [&] {
        QFile file(path + u".new"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::rename(qPrintable(path + u".new"_qs), qPrintable(path)), 0);
    };
    EXPECT_FALSE(gone.DeviceAttached()) << "nothing offered";
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_TRUE(gone.DeviceAttached());
    // Opening a plain file fails, and the machine then stops offering that same file through
    // DeviceAttached.
    EXPECT_FALSE(gone.Open());
    EXPECT_FALSE(gone.DeviceAttached()) << "the file it failed on is no offer";
    // The host offers the unit again under the same name.
    ASSERT_NO_FATAL_FAILURE(leave());
    // The renamed file is a new file, so it counts as offered again.
    EXPECT_TRUE(gone.DeviceAttached());
}

TEST_F(Norq3Test, NineFailuresThenSuccessIsSuccessWithoutAlert)
{
    ASSERT_TRUE(m_machine.Open());
    // Nine timeouts and then a real answer, so the tenth attempt succeeds.
    m_controller.failures[CMD_GET_INPUT_OUT] = 9;
    std::uint32_t inputs = 1, outputs = 1;
    m_controller.inputs = 0x123;
    EXPECT_TRUE(m_machine.GetInputOutput(&inputs, &outputs));
    EXPECT_EQ(inputs, 0x123u);
    // Each attempt is one request, so ten in all.
    EXPECT_EQ(requestsOf(CMD_GET_INPUT_OUT), 10);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(Norq3Test, TenFailuresGiveOneAlertAndFailure)
{
    ASSERT_TRUE(m_machine.Open());
    // Ten timeouts use up every attempt, and the call fails with a single alert rather than one
    // alert per try.
    m_controller.failures[CMD_SET_HOT_INPUT] = 10;
    EXPECT_FALSE(m_machine.SetHotInput(0, 4));
    EXPECT_EQ(requestsOf(CMD_SET_HOT_INPUT), 10);
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages()[0].startsWith("USB1|"));
}

TEST_F(Norq3Test, AnswersMustHaveTheirExactLength)
{
    ASSERT_TRUE(m_machine.Open());
    std::int32_t w = 1, x = 1, y = 1, z = 1;
    ASSERT_TRUE(m_machine.GetPosition(&w, &x, &y, &z));
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 600);

    // A 12-byte answer is not the record's size, so the read fails.
    m_controller.answerLength[CMD_GET_POSITION] = 12;
    EXPECT_FALSE(m_machine.GetPosition(&w, &x, &y, &z));
    m_controller.answerLength[CMD_GET_STATE] = 1;
    // A one-byte state answer maps to MACHINE_NO_DEVICE.
    EXPECT_EQ(m_machine.GetState(nullptr), MACHINE_NO_DEVICE);
    // A failed state read fails the position too, instead of reporting zeros.
    m_controller.answerLength.erase(CMD_GET_POSITION);
    EXPECT_FALSE(m_machine.GetPosition(&w, &x, &y, &z));
    std::array<std::uint8_t, EncoderRecord::kSize> encoder{};
    // The fake encodes nothing for CMD_ENC_UPDATE, so the answer is only zeros of the length set
    // here; of 16 and 18 bytes, only 18 is accepted.
    m_controller.answerLength[CMD_ENC_UPDATE] = 16;
    EXPECT_FALSE(m_machine.GetEncoderUpdate(encoder));
    m_controller.answerLength[CMD_ENC_UPDATE] = 18;
    EXPECT_TRUE(m_machine.GetEncoderUpdate(encoder));
}

TEST_F(Norq3Test, StateAnswers)
{
    ASSERT_TRUE(m_machine.Open());
    // STATE_INITIALISED alone reads as ready.
    EXPECT_EQ(m_machine.GetState(nullptr), MACHINE_READY);
    m_controller.state = STATE_INITIALISED | STATE_PAUSED;
    std::uint16_t word = 0;
    // A paused controller reads as busy, and when a pointer is given the raw word is copied out.
    EXPECT_EQ(m_machine.GetState(&word), MACHINE_BUSY);
    EXPECT_EQ(word, STATE_INITIALISED | STATE_PAUSED);
    m_controller.state = 0;
    EXPECT_EQ(m_machine.GetState(nullptr), MACHINE_NOT_INITIALISED);
    m_controller.state = STATE_INITIALISED | STATE_BLOCKED;
    // A blocked controller is not OK.
    EXPECT_FALSE(m_machine.IsOk());
    m_controller.state = STATE_INITIALISED | STATE_NO_POSITION;
    std::int32_t w = 1, x = 1, y = 1, z = 1;
    // Without a position the read still succeeds, but every coordinate is zero.
    EXPECT_TRUE(m_machine.GetPosition(&w, &x, &y, &z));
    EXPECT_EQ(x | y | z | w, 0);
}

TEST_F(Norq3Test, OutputsSwitchTheirBitsAndInputPortsAreRefused)
{
    ASSERT_TRUE(m_machine.Open());
    EXPECT_TRUE(m_machine.SetOutputBit(0x0204, false)); // output byte 1, bit 2
    // Byte 1, bit 2 is 1 << (8 + 2), which is 0x0400; passing false set that bit, and passing true
    // below clears it.
    EXPECT_EQ(m_controller.outputs, 0x0400u);
    EXPECT_TRUE(m_machine.SetOutputBit(0x0204, true));
    EXPECT_EQ(m_controller.outputs, 0u);
    const int before = requestsOf(CMD_OUTPUT);
    // This code names an input port, so it is refused with one alert and no request.
    EXPECT_FALSE(m_machine.SetOutputBit(0x0301, false));
    EXPECT_EQ(requestsOf(CMD_OUTPUT), before);
    EXPECT_EQ(m_dialogs.messages().size(), 1);
    m_machine.SetReady(true); // no Ready assignment: nothing sent
    EXPECT_EQ(requestsOf(CMD_OUTPUT), before);
}

TEST_F(Norq3Test, TheEventThreadReportsInputsOnceWhenTheyBecomeActive)
{
    // E-Stop gets the same code as in the input rules test, so it is active when input bit 0x04 is
    // set.
    m_machine.m_io[IO_ESTOP] = 0x104;
    ASSERT_TRUE(m_machine.Open());
    m_controller.inputs = 0x04;
    m_unit.signal(0); // InputUpdate
    // After the signal the event thread reads the inputs, then posts an update carrying them and
    // an E-Stop for the rising edge.
    ASSERT_TRUE(waitFor(model::WM_IO_UPDATE));
    ASSERT_TRUE(waitFor(model::WM_ESTOP));
    const auto update = std::find_if(m_window.received.begin(), m_window.received.end(),
                                     [](const auto &m) { return m.id == model::WM_IO_UPDATE; });
    EXPECT_EQ(update->inputs, 0x04u);

    m_unit.signal(0); // still active: no second E-Stop
    ASSERT_TRUE(waitFor(model::WM_IO_UPDATE, 2));
    // Runs pending events once more, so a second E-Stop would be counted if one had been posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.count(model::WM_ESTOP), 1);
}

TEST_F(Norq3Test, MotorEventsAndTransferErrorsArePosted)
{
    ASSERT_TRUE(m_machine.Open());
    // A motor bit set on top of initialised; the state read after the signal keeps it in m_wState.
    m_controller.state = STATE_INITIALISED | 0x2000;
    m_unit.signal(1); // MotorPaused
    ASSERT_TRUE(waitFor(model::WM_MOTOR_EVENT));
    EXPECT_EQ(m_window.received.back().lParam, 2);
    EXPECT_EQ(m_machine.m_wState.load() & STATE_MOTOR_MASK, 0x2000);
    JogRequest jog{20, 1, 2, 0, 0};
    EXPECT_FALSE(m_machine.Jog(jog)); // a motor state is reported: no jog
    EXPECT_TRUE(m_controller.writes.empty());

    m_unit.signal(3); // ErrorEvent
    ASSERT_TRUE(waitFor(model::WM_USB_FAULT));
    EXPECT_EQ(m_window.received.back().wParam, 4); // 3 from the driver at open, then one more
}

TEST_F(Norq3Test, RemovalIsReportedAndCommandsThenFailAtOnce)
{
    ASSERT_TRUE(m_machine.Open());
    m_unit.signal(2); // DeviceRemoved
    // The removal event closes the machine by itself.
    ASSERT_TRUE(waitFor(model::WM_DEVICE_REMOVED));
    EXPECT_FALSE(m_machine.IsOpen());
    const int before = int(m_unit.requests().size());
    EXPECT_FALSE(m_machine.SetHotInput(0, 1));
    EXPECT_FALSE(m_machine.Abort());
    // Later commands fail without sending any request and without raising alerts.
    EXPECT_EQ(int(m_unit.requests().size()), before);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_EQ(m_machine.GetErrorText(5), "Device Removed");
    // Close still succeeds after a removal.
    EXPECT_TRUE(m_machine.Close());
}

TEST_F(Norq3Test, AHostThatGoesAwayCountsAsRemoval)
{
    ASSERT_TRUE(m_machine.Open());
    // The host side of the socket closes, and the next command's failure is taken as a removal,
    // not an error to alert on.
    m_unit.hangUp();
    EXPECT_FALSE(m_machine.SetHotInput(0, 1));
    EXPECT_TRUE(m_machine.DeviceRemoved());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(Norq3Test, HomeWritesTheHomingSequence)
{
    // Step values and home codes are set for X and Y only; Z and W have code 0, so they have no
    // home input.
    m_machine.m_geometry.StepX = 2000;
    m_machine.m_geometry.StepY = 2000;
    m_machine.m_homeCode = {0x101, 0x102, 0, 0};
    m_machine.m_strHomeFirst = "XYZW";
    ASSERT_TRUE(m_machine.Open());
    // A single write carries the whole homing sequence as five motion records.
    ASSERT_TRUE(m_machine.Home(0, 0, 0, 0, 0));
    ASSERT_EQ(m_controller.writes.size(), 1u);
    const std::vector<std::uint8_t> &bytes = m_controller.writes[0];
    ASSERT_EQ(bytes.size(), 5 * kMotionRecordSize);
    auto record = [&](std::size_t i) {
        return DecodeMotionRecord(
            std::span<const std::uint8_t, kMotionRecordSize>(bytes.data() + i * kMotionRecordSize,
                                                             kMotionRecordSize));
    };
    // Records 0 to 3 are a move, a speed taken from the step values, a second move, and an end;
    // the fifth record is not compared.
    EXPECT_EQ(record(0), (MotionRecord{MOTION_MOVE, 100, 100, 0, 0}));
    EXPECT_EQ(record(1), (MotionRecord{MOTION_SPEED, 2000, 2000, 0, 0}));
    EXPECT_EQ(record(2), (MotionRecord{MOTION_MOVE, 100, 100, 0, 0}));
    EXPECT_EQ(record(3), (MotionRecord{MOTION_END, 0, 0, 0, 0}));
    // Homing posts the new XY position.
    EXPECT_TRUE(waitFor(model::WM_POSITION_XY));

    // Already on both home switches: the pre-run home does not move.
    m_controller.inputs = 0x03;
    // The leading 1 marks a pre-run home, and with both switches active nothing is written.
    EXPECT_TRUE(m_machine.Home(1, 0, 0, 0, 0));
    EXPECT_EQ(m_controller.writes.size(), 1u);
}

TEST_F(Norq3Test, HomeRefusesAnUninitialisedControllerAndAnActiveEStop)
{
    // E-Stop is on input bit 0x01.
    m_machine.m_io[IO_ESTOP] = 0x101;
    ASSERT_TRUE(m_machine.Open());
    m_controller.state = 0;
    // State 0 means uninitialised, so homing is refused.
    EXPECT_FALSE(m_machine.Home(0, 0, 0, 0, 0));
    m_controller.state = STATE_INITIALISED;
    m_controller.inputs = 0x01;
    // Initialised but with E-Stop active, homing is refused too; each refusal raises one alert.
    EXPECT_FALSE(m_machine.Home(0, 0, 0, 0, 0));
    EXPECT_EQ(m_dialogs.messages().size(), 2);
    EXPECT_TRUE(m_controller.writes.empty());
}

TEST_F(Norq3Test, AbortEndsAPendingWriteAndStopsTheController)
{
    ASSERT_TRUE(m_machine.Open());
    // Writes are held rather than answered, so WriteRecords stays waiting.
    m_controller.holdWrites = true;
    const MotionRecordBytes block = EncodeMotionRecord(MotionRecord{MOTION_MOVE, 1, 2, 0, 0});
    // The abort comes once the controller holds the write.
    std::thread abort([&] {
        EXPECT_TRUE(testing_support::WaitFor([&] {
            std::lock_guard lock(m_controller.mutex);
            return !m_controller.heldWrites.empty();
        }));
        m_machine.AbortEvent().set();
    });
    // The negative timeout gives no deadline here, so this wait is ended by the abort event the
    // other thread sets.
    const auto result = m_machine.WriteRecords(block, std::chrono::milliseconds(-1), true);
    abort.join();
    EXPECT_EQ(result.outcome, CMachineNorq3::WriteOutcome::Aborted);
    bool cancelled = false;
    for (const Request &r : m_unit.requests())
        cancelled |= r.kind == FrameKind::Cancel;
    EXPECT_TRUE(cancelled);
}

TEST_F(Norq3Test, CloseEndsTheEventThreadWhileARequestHangs)
{
    ASSERT_TRUE(m_machine.Open());
    // The event thread's input read after the signal never gets an answer.
    m_controller.unanswered = CMD_GET_INPUT_OUT;
    m_unit.signal(0);
    ASSERT_TRUE(testing_support::WaitFor([&] { return requestsOf(CMD_GET_INPUT_OUT) > 0; }));
    // Close runs on a thread of its own, so a hang shows up as a timeout instead of a stuck test.
    std::future<bool> closing = std::async(std::launch::async, [this] { return m_machine.Close(); });
    ASSERT_EQ(closing.wait_for(kLong), std::future_status::ready) << "the hanging request holds Close";
    EXPECT_TRUE(closing.get());
}

} // namespace
