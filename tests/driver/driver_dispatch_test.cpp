// The driver's device-control dispatch against the simulated controller: every command answered
// with its record, the length checks, vendor time-outs, one handle per device, controls from
// several threads at once.

#include "driver_fixture.h"

#include "machine/command_set.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>

namespace drivertest {
namespace {

using namespace kwdm;
using namespace machine;

// Each test starts with unit 0 plugged in and opened as m_file. A second open of the same unit is
// refused, so tests send their controls through this one handle.
class DispatchTest : public DriverFixture {
protected:
    // The base SetUp must run first because plug() uses the PnP manager it creates.
    void SetUp() override
    {
        DriverFixture::SetUp();
        plug(0);
        m_file = open(0);
        // If the open fails, ASSERT_NE stops the setup before any test body runs.
        ASSERT_NE(m_file, nullptr);
    }

    FILE_OBJECT *m_file = nullptr;
};

// outputLength is the buffer the caller offers. information is the byte count the driver must
// report, and the returned output must have exactly that size.
struct CommandCase {
    std::uint32_t command;
    std::vector<std::uint8_t> input;
    std::uint32_t outputLength;
    std::uintptr_t information;
};

TEST_F(DispatchTest, EveryCommandIsAnsweredWithItsRecord)
{
    // CMD_OPEN is sent first, with four events, so the commands below run on a unit that has its
    // program events.
    openEvents(m_file);
    const std::vector<CommandCase> cases = {
        {CMD_CLOSE, {}, 0, 0},
        {CMD_SPEED, std::vector<std::uint8_t>(SpeedRecord::kSize, 1), 0, 0},
        {CMD_RESUME, {}, 0, 0},
        {CMD_ABORT, {}, 0, 0},
        {CMD_OUTPUT, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {CMD_LCD_COMMAND, {1, 0, 0, 0}, 0, 0},
        {CMD_LCD_WRITE, {'a', 'b', 'c'}, 0, 0},
        {CMD_VERSION, {}, VersionRecord::kSize, VersionRecord::kSize},
        {CMD_ENC_UPDATE, {}, EncoderRecord::kSize, EncoderRecord::kSize},
        {CMD_SET_HOT_INPUT, std::vector<std::uint8_t>(HotInputRecord::kSize, 0), 0, 0},
        {CMD_GET_INPUT_OUT, {}, IoRecord::kSize, IoRecord::kSize},
        {CMD_GET_STATE, {}, kStateWordSize, kStateWordSize},
        {CMD_GET_POSITION, {}, PositionRecord::kSize, PositionRecord::kSize},
        {CMD_SET_MOTOR0, std::vector<std::uint8_t>(MotorRecord::kSize, 0), 0, 0},
        {CMD_SET_MOTOR3, std::vector<std::uint8_t>(MotorRecord::kSize, 0), 0, 0},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(std::string(CommandName(c.command)));
        const IoResult result = control(m_file, c.command, c.input, c.outputLength);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.information, c.information);
        EXPECT_EQ(result.output.size(), c.information);
    }
    // The test asks only for at least one logged vendor request per case, as a lower bound.
    const auto requests = m_units[0].device->controller().requestLog();
    EXPECT_GE(requests.size(), cases.size());
}

TEST_F(DispatchTest, VersionCarriesTheDriverVersionAndErrorCount)
{
    const IoResult result = control(m_file, CMD_VERSION, {}, VersionRecord::kSize);
    ASSERT_EQ(result.output.size(), VersionRecord::kSize);
    EXPECT_EQ(le::GetU32(result.output, 6), kDriverVersion);
    EXPECT_EQ(le::GetU16(result.output, 0), 0);
    EXPECT_EQ(le::GetU16(result.output, 14), 0); // the controller's unit

    // Every control request now stalls. VERSION still succeeds with the driver's version, and the
    // counter at offset 0 goes from 0 to 1.
    m_units[0].device->failControlRequests(sim::UsbStatus::Stall, sim::FaultRepeat::Always);
    const IoResult failed = control(m_file, CMD_VERSION, {}, VersionRecord::kSize);
    EXPECT_EQ(failed.status, STATUS_SUCCESS);
    EXPECT_EQ(le::GetU32(failed.output, 6), kDriverVersion);
    EXPECT_EQ(le::GetU16(failed.output, 0), 1);
}

TEST_F(DispatchTest, ErrorTextIsAnsweredByTheDriver)
{
    struct Case {
        std::uint32_t code;
        std::uint32_t outputLength;
        std::string text;
    };
    // The output length caps the text. The first code with 10 bytes gives "Unable to", 9
    // characters plus the terminating zero. An unknown code with 1 byte gives only the zero.
    for (const Case &c : {Case{0xE0040301, 10, "Unable to"}, Case{0xE0040302, 100, "Unable to write from USB"},
                          Case{7, 100, "Unknown Error"}, Case{7, 1, ""}}) {
        std::vector<std::uint8_t> input(4);
        le::PutU32(input, 0, c.code);
        const IoResult result = control(m_file, CMD_GET_ERROR_STR, input, c.outputLength);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        // The reported length counts the terminating zero, so it is always the text length + 1.
        EXPECT_EQ(result.information, c.text.size() + 1);
        EXPECT_EQ(std::string(result.output.begin(), result.output.end() - 1), c.text);
        EXPECT_EQ(result.output.back(), 0);
    }
}

TEST_F(DispatchTest, ShortRequestsAreRefused)
{
    // For every command with a minimum, each buffer is made one byte short in turn while the other
    // stays at its minimum.
    for (std::uint32_t command = 0; command < kCommandCount; ++command) {
        const CommandLengths minimum = MinimumLengths(command);
        if (minimum.input > 0) {
            SCOPED_TRACE(std::string(CommandName(command)) + " input");
            const IoResult result = control(m_file, command, std::vector<std::uint8_t>(minimum.input - 1), minimum.output);
            EXPECT_EQ(result.status, STATUS_BUFFER_TOO_SMALL);
            EXPECT_EQ(result.information, 0u);
        }
        if (minimum.output > 0) {
            SCOPED_TRACE(std::string(CommandName(command)) + " output");
            const IoResult result = control(m_file, command, std::vector<std::uint8_t>(minimum.input), minimum.output - 1);
            EXPECT_EQ(result.status, STATUS_BUFFER_TOO_SMALL);
        }
    }
    // The LCD text limit is inclusive: kLcdWriteMaxLength bytes pass and one more byte is refused.
    EXPECT_EQ(control(m_file, CMD_LCD_WRITE, std::vector<std::uint8_t>(kLcdWriteMaxLength + 1), 0).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(m_file, CMD_LCD_WRITE, std::vector<std::uint8_t>(kLcdWriteMaxLength), 0).status, STATUS_SUCCESS);
    EXPECT_EQ(control(m_file, CMD_VECTOR, {}, 0).status, STATUS_INVALID_DEVICE_REQUEST);
    // The code is built directly rather than through ControlCode, so it matches no command the
    // driver knows.
    auto unknown = UserRequest::deviceControl(m_file, 0x12345678, {}, 0, nullptr);
    EXPECT_EQ(unknown->submitAndWait().status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(DispatchTest, VendorRequestThatTimesOutFailsWithNoInformation)
{
    // FaultRepeat::Once makes only the first GET_STATE time out, so the retry at the end must
    // succeed.
    m_units[0].device->failControlRequests(sim::UsbStatus::Timeout, sim::FaultRepeat::Once, CMD_GET_STATE);
    const IoResult result = control(m_file, CMD_GET_STATE, {}, kStateWordSize);
    EXPECT_EQ(result.status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(result.information, 0u);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(control(m_file, CMD_GET_STATE, {}, kStateWordSize).status, STATUS_SUCCESS);
}

TEST_F(DispatchTest, ControlsFromSeveralThreadsAtOnceAreEachAnsweredOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::atomic<int> answered{0};
    std::atomic<int> busy{0};
    std::atomic<int> wrong{0};
    // Each round runs 8 threads, so 20 rounds send 160 controls. Each control is counted in
    // exactly one of answered, busy or wrong.
    for (int round = 0; round < kRounds; ++round) {
        // The threads set off together, so their controls enter the driver at the same moment.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                const IoResult result = control(m_file, CMD_GET_STATE, {}, kStateWordSize);
                if (result.status == STATUS_SUCCESS && result.information == kStateWordSize)
                    ++answered;
                // One vendor request goes at a time; one that waited too long for its turn
                // sends nothing.
                else if (result.status == STATUS_IO_TIMEOUT && result.information == 0)
                    ++busy;
                else
                    ++wrong;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(answered + busy, kThreads * kRounds);
    EXPECT_GT(answered.load(), 0);
    // The controller heard every request that was answered, and none twice.
    const auto requests = m_units[0].device->controller().requestLog();
    const auto heard = std::count_if(requests.begin(), requests.end(), [](const sim::VendorRequestLogEntry &entry) {
        return entry.request == CMD_GET_STATE;
    });
    // Every answered control reached the controller, so the log count cannot fall below answered.
    // A request that waited out its turn may or may not appear, and none may appear twice, so the
    // count cannot exceed 160.
    EXPECT_GE(heard, answered.load());
    EXPECT_LE(heard, kThreads * kRounds);
}

TEST_F(DispatchTest, PauseWithoutNotificationKeepsItsTimeoutSuccess)
{
    openEvents(m_file);
    // Request 43 pauses without a motor-paused packet: the wait ends after 500 ms with 0x102.
    const IoResult result = control(m_file, CMD_PAUSE, {0, 0, 0, 0}, 0);
    // STATUS_TIMEOUT falls in the success range of NTSTATUS, so NT_SUCCESS still holds for the
    // caller.
    EXPECT_EQ(result.status, STATUS_TIMEOUT);
    EXPECT_TRUE(NT_SUCCESS(result.status));
}

TEST_F(DispatchTest, OpenReferencesAllEventsBeforeTakingAny)
{
    auto handles = std::make_shared<HandleTable>();
    handles->events.push_back(std::make_shared<KEVENT>(NotificationEvent, false));
    OpenRecord record;
    record.inputUpdate = 1;
    record.motorPaused = 1;
    record.deviceRemoved = 2; // not passed
    const auto bytes = ToBytes(record);
    // The table holds one event, but the record names handle 2, so the open fails with
    // STATUS_INVALID_HANDLE.
    EXPECT_EQ(control(m_file, CMD_OPEN, {bytes.begin(), bytes.end()}, 0, handles.get()).status, STATUS_INVALID_HANDLE);
    // Nothing was taken: the table's only event is still held by the test alone.
    EXPECT_EQ(handles->events[0].use_count(), 1);
    NTSTATUS status;
    // A normal open succeeds right after, which shows the failed open left nothing behind.
    openEvents(m_file, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
}

TEST_F(DispatchTest, SecondOpenIsRefusedWhileTheFirstIsOpen)
{
    NTSTATUS status;
    // The unit is already open as m_file, so the second open is refused and returns no file
    // object.
    EXPECT_EQ(open(0, &status), nullptr);
    EXPECT_EQ(status, STATUS_ACCESS_DENIED);
    // The refused open did not disturb the first handle, and after close the unit can be opened
    // again.
    EXPECT_EQ(control(m_file, CMD_GET_STATE, {}, kStateWordSize).status, STATUS_SUCCESS);
    close(m_file);
    m_file = open(0, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
}

TEST_F(DispatchTest, InterruptPacketsSetTheProgramsEvents)
{
    const auto events = openEvents(m_file);
    // One packet carries both bits and must set the first two events, the ones openEvents gave as
    // input-update and motor-paused. The 10-second waits only bound how long a failure takes.
    m_units[0].device->queueInterruptPacket({kInterruptInputsChanged | kInterruptMotorEvent, 0});
    EXPECT_TRUE(events->events[0]->wait(std::chrono::seconds(10)));
    EXPECT_TRUE(events->events[1]->wait(std::chrono::seconds(10)));
}

} // namespace
} // namespace drivertest
