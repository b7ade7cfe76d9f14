/*
 * Exercises the simulated Norq3 USB device end to end through its control, interrupt IN and bulk
 * OUT endpoints, checking both the bytes a host sees and the controller state behind them. Most
 * tests share the Norq3DeviceTest fixture, which selects the configuration first, because only the
 * version request and the descriptors work without one. Motion records go in as bulk pieces
 * through SubmitPiece and run on the device's own thread, so tests call waitIdle before reading
 * position, plot, logs or completions. The record gate (closeRecordGate, allowRecords,
 * openRecordGate) holds execution at a chosen record, so a test can act in the middle of a piece.
 * Completions objects collect each callback's result and thread for later checks.
 */
#include "sim_host.h"

#include "machine/command_set.h"
#include "sim/descriptors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace sim;
using namespace sim_test;
using machine::le::GetU16;
using machine::le::GetU32;

// Fixture whose device is configured before each test; pieces collects bulk OUT completions and
// interrupts collects interrupt IN completions.
class Norq3DeviceTest : public ::testing::Test {
protected:
    // An ASSERT inside SetUp stops the test before its body when configuration fails, so no test
    // body runs against an unconfigured device.
    void SetUp() override { ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success); }

    // Reads the position from a fresh controller() snapshot on each call, so callers must waitIdle
    // first to see the effect of records that are still running.
    machine::PositionRecord position() { return device.controller().position(); }

    // Submits an interrupt IN transfer of `length` bytes.
    TransferId poll(std::size_t length = machine::kInterruptStatusSize)
    {
        // The id is returned so a test can cancel this poll later, as HeldPieceEndsOnlyByCancel
        // does; a failed submission is reported by the EXPECT without ending the test.
        TransferId id = 0;
        EXPECT_EQ(device.submitInterruptIn(length, interrupts.callback(), &id), UsbStatus::Success);
        return id;
    }

    Norq3Device device;
    Completions interrupts;
    Completions pieces;
};

// Uses its own device and leaves it unconfigured, to show that the version request still answers
// and returns the unit and configuration value taken from the settings.
TEST(Norq3Device, AnswersVersionBeforeAConfigurationIsSelected)
{
    Norq3Settings settings;
    settings.unit = 3;
    settings.configValue = 2;
    Norq3Device device(settings);
    Bytes answer;
    const TransferResult result = VendorIn(device, machine::CMD_VERSION, 16, answer);
    ASSERT_EQ(result.status, UsbStatus::Success);
    ASSERT_EQ(answer.size(), 16u);
    const auto version = machine::FromBytes<machine::VersionRecord>(answer);
    EXPECT_EQ(version->unit, 3);
    EXPECT_EQ(version->configValue, 2);
    EXPECT_EQ(version->driverVersion, kFirmwareVersion);

    // Transfers on the other endpoints need a configuration.
    EXPECT_EQ(device.submitInterruptIn(2, {}, nullptr), UsbStatus::Invalid);
    EXPECT_EQ(device.submitBulkOut(Record(2, 0, 0), {}, nullptr), UsbStatus::Invalid);
}

TEST(Norq3Device, DescriptorsDescribeTheEndpoints)
{
    Norq3Settings settings;
    settings.alternateSetting1 = true;
    Norq3Device device(settings);
    // Offset 8 of a standard device descriptor holds idVendor, read little-endian.
    const Bytes deviceDescriptor = GetDescriptor(device, kDescriptorDevice, 18);
    ASSERT_EQ(deviceDescriptor.size(), 18u);
    EXPECT_EQ(GetU16(deviceDescriptor, 8), kVendorId);

    // Reading the 9-byte configuration header first yields wTotalLength at offset 2, and that
    // sizes the second request, which fetches the interface and endpoint descriptors as well.
    const Bytes head = GetDescriptor(device, kDescriptorConfiguration, 9);
    ASSERT_EQ(head.size(), 9u);
    const std::uint16_t total = GetU16(head, 2);
    const Bytes whole = GetDescriptor(device, kDescriptorConfiguration, total);
    ASSERT_EQ(whole.size(), total);
    // Walk the descriptors: two alternate settings of interface 0, each with interrupt IN and bulk OUT.
    std::vector<std::pair<int, int>> interfaces;
    std::vector<std::pair<int, int>> endpoints; // address, attributes
    std::vector<int> packetSizes;
    // Each descriptor starts with its own length byte, so at advances by that amount; the ASSERT
    // on a zero length stops a loop that would otherwise never advance. Type 4 is an interface
    // descriptor (number, alternate setting) and type 5 an endpoint (address, attributes, then
    // wMaxPacketSize at offset 4).
    for (std::size_t at = 0; at + 1 < whole.size(); at += whole[at]) {
        ASSERT_GT(whole[at], 0);
        if (whole[at + 1] == 4)
            interfaces.push_back({whole[at + 2], whole[at + 3]});
        if (whole[at + 1] == 5) {
            endpoints.push_back({whole[at + 2], whole[at + 3]});
            packetSizes.push_back(GetU16(whole, at + 4));
        }
    }
    EXPECT_EQ(interfaces, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    // Attribute 3 marks an interrupt endpoint and 2 a bulk one; 0x81 is endpoint 1 IN and 0x02 is
    // endpoint 2 OUT, and the pair repeats for each alternate setting.
    EXPECT_EQ(endpoints, (std::vector<std::pair<int, int>>{{0x81, 3}, {0x02, 2}, {0x81, 3}, {0x02, 2}}));
    // Index 0 is the interrupt endpoint of setting 0 and index 2 that of setting 1, so the status
    // packet grows from 2 to 28 bytes in the second setting.
    EXPECT_EQ(packetSizes[0], 2);
    EXPECT_EQ(packetSizes[2], 28);
}

// The first four bytes of CMD_OUTPUT, read little-endian, form the output word: 01 02 00 00 comes
// back as 0x0201 at offset 0 of the CMD_GET_INPUT_OUT answer.
TEST_F(Norq3DeviceTest, OutputsSwitchOnAndBackOff)
{
    Bytes io;
    ASSERT_EQ(VendorOut(device, machine::CMD_OUTPUT, {0x01, 0x02, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}).status, UsbStatus::Success);
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    const std::uint32_t before = GetU32(io, 0);
    EXPECT_EQ(before, 0x0201u);

    // OutputOn and OutputOff records touch only the 0x10 bit, so the word goes to before | 0x10
    // and then back to before, and the other bits are left alone.
    const auto on = machine::ToBytes(machine::OutputOn(0x10));
    const auto off = machine::ToBytes(machine::OutputOff(0x10));
    EXPECT_EQ(VendorOut(device, machine::CMD_OUTPUT, {on.begin(), on.end()}).status, UsbStatus::Success);
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    EXPECT_EQ(GetU32(io, 0), before | 0x10);
    EXPECT_EQ(VendorOut(device, machine::CMD_OUTPUT, {off.begin(), off.end()}).status, UsbStatus::Success);
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    EXPECT_EQ(GetU32(io, 0), before);
}

// Sends one request of each kind the controller accepts and checks the state the controller
// reports afterwards.
TEST_F(Norq3DeviceTest, AnswersEveryAcceptedRequestWithItsRecord)
{
    Bytes answer;
    device.setStateBits(machine::STATE_BLOCKED | machine::STATE_NO_POSITION, machine::STATE_INITIALISED);
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
    EXPECT_EQ(answer, (Bytes{0x24, 0x00}));

    // A five-argument Record carries all four axes; after the jog, both CMD_GET_POSITION and
    // CMD_ENC_UPDATE report the new X, so the encoder follows the commanded position.
    SubmitPiece(device, Record(4, 0x1234, -2, 3, 4), pieces); // a jog
    device.waitIdle();
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_POSITION, 16, answer).status, UsbStatus::Success);
    const auto position = machine::FromBytes<machine::PositionRecord>(answer);
    EXPECT_EQ(position->x, 0x1234);
    EXPECT_EQ(position->y, -2);
    EXPECT_EQ(position->w, 4);
    ASSERT_EQ(VendorIn(device, machine::CMD_ENC_UPDATE, 18, answer).status, UsbStatus::Success);
    EXPECT_EQ(answer.size(), 18u);
    EXPECT_EQ(machine::FromBytes<machine::EncoderRecord>(answer)->encoder1, 0x1234);

    machine::SpeedValues values;
    values.mark = 1000;
    values.markScaler = 150;
    // The controller later reports a mark of 1500, not the 1000 set here, so markScaler changes
    // the speed that is stored.
    const auto speed = machine::ToBytes(machine::MakeSpeedRecord(values));
    EXPECT_EQ(VendorOut(device, machine::CMD_SPEED, {speed.begin(), speed.end()}).status, UsbStatus::Success);
    const auto motor = machine::ToBytes(machine::MotorRecord{8, 500, 200, 200, 0, 0x0101, 0});
    // CMD_SET_MOTOR1 fills motors()[1] and leaves motors()[0] empty, as checked below.
    EXPECT_EQ(VendorOut(device, machine::CMD_SET_MOTOR1, {motor.begin(), motor.end()}).status, UsbStatus::Success);
    EXPECT_EQ(VendorOut(device, machine::CMD_LCD_COMMAND, {0x38}).status, UsbStatus::Success);
    // LCD command and write bytes land in one buffer in the order they were sent, so lcdBytes
    // holds the 0x38 command followed by the four written bytes.
    EXPECT_EQ(VendorOut(device, machine::CMD_LCD_WRITE, {'H', 0, 'i', 0}).status, UsbStatus::Success);
    EXPECT_EQ(VendorOut(device, machine::CMD_OPEN).status, UsbStatus::Success);

    // A local copy taken after all the requests, so the checks below read one fixed state.
    const Norq3Controller controller = device.controller();
    ASSERT_TRUE(controller.speed());
    EXPECT_EQ(controller.speed()->mark, 1500);
    ASSERT_TRUE(controller.motors()[1]);
    EXPECT_EQ(controller.motors()[1]->homeInput, 0x0101);
    EXPECT_FALSE(controller.motors()[0]);
    EXPECT_EQ(controller.lcdBytes(), (Bytes{0x38, 'H', 0, 'i', 0}));
    EXPECT_TRUE(controller.opened());
    // The newest entry in the request log is the last request sent, CMD_OPEN, and it records that
    // the request was accepted.
    const auto &log = controller.requestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().request, machine::CMD_OPEN);
    EXPECT_TRUE(log.back().accepted);
}

// Each case is a vendor request the device must refuse with a stall: the request is unknown or not
// supported, is sent in the wrong direction, or carries the wrong data length.
TEST_F(Norq3DeviceTest, RefusesRequestsItDoesNotTake)
{
    struct Case {
        std::uint8_t request;
        bool in;
        std::uint16_t length;
    };
    const Case cases[] = {
        {machine::CMD_VECTOR, false, 0},
        {machine::CMD_WRITE, false, 18},
        {machine::CMD_TEST_INTERRUPT, true, 64},
        {machine::CMD_ACQUIRE, true, 1},
        {machine::CMD_RELEASE, false, 0},
        {machine::CMD_GET_ERROR_STR, true, 16},
        {44, false, 0},
        {200, true, 2},
        {machine::CMD_SPEED, false, 23},         // record too short
        {machine::CMD_OUTPUT, true, 8},          // wrong direction
        {machine::CMD_GET_STATE, false, 2},      // wrong direction
        {machine::CMD_ABORT, false, 4},          // takes no data
    };
    for (const Case &c : cases) {
        Bytes data(c.length, 0);
        // bmRequestType combines the direction bit, the vendor type and the device recipient; the
        // request number is streamed into the failure message to show which case failed.
        const std::uint8_t type = (c.in ? kDirectionIn : 0) | kTypeVendor | kRecipientDevice;
        EXPECT_EQ(device.controlTransfer({type, c.request, 0, 0, c.length}, data).status, UsbStatus::Stall)
            << int(c.request);
    }
    // Standard requests it does not know stall as well.
    EXPECT_EQ(device.controlTransfer({kTypeStandard, 0x33, 0, 0, 0}, {}).status, UsbStatus::Stall);
    // The fixture's device was built without alternateSetting1, so selecting setting 1 stalls.
    EXPECT_EQ(SetInterface(device, 1).status, UsbStatus::Stall); // no alternate setting 1 offered
}

// After the travel to (10, 20), the packed record 0x210 lowers the stylus and takes micro-steps
// from that point; the x and y bits below produce the steps to (11, 19) and then (12, 19).
TEST_F(Norq3DeviceTest, PackedRecordStepsFromTheCurrentPoint)
{
    const std::int32_t x = 0b0101;
    const std::int32_t y = 0b11;
    Bytes bytes = Record(2, 10, 20); // travel to (10, 20)
    const Bytes packed = Record(0x210, x, y);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    // Both records go in one piece, so a single completion covers the bytes of both.
    SubmitPiece(device, bytes, pieces);
    device.waitIdle();

    EXPECT_EQ(position().x, 12);
    EXPECT_EQ(position().y, 19);
    // The single stroke starts at the end point of the travel, so the stylus went down there and
    // stayed down through both steps.
    const Plot plot = device.controller().plot();
    ASSERT_EQ(plot.strokes.size(), 1u);
    EXPECT_EQ(plot.strokes[0], (Stroke{{10, 20}, {11, 19}, {12, 19}}));
    EXPECT_TRUE(device.controller().stylusDown());
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(pieces.results()[0].status, UsbStatus::Success);
    EXPECT_EQ(pieces.results()[0].actualLength, bytes.size());
}

// A status poll is already pending before either pause, so the missing interrupt after
// CMD_PAUSE_NO_NOTIFY shows that this request raises no event.
TEST_F(Norq3DeviceTest, PauseWithNotificationQueuesMotorEventAndWithoutDoesNot)
{
    poll();
    ASSERT_EQ(VendorOut(device, machine::CMD_PAUSE_NO_NOTIFY).status, UsbStatus::Success);
    device.waitIdle();
    EXPECT_TRUE(interrupts.results().empty());
    EXPECT_TRUE(device.controller().state() & machine::STATE_PAUSED);

    ASSERT_EQ(VendorOut(device, machine::CMD_PAUSE).status, UsbStatus::Success);
    device.waitIdle();
    ASSERT_EQ(interrupts.results().size(), 1u);
    // The notified pause delivers a two-byte status packet into the waiting poll and also sets the
    // motor state to paused.
    EXPECT_EQ(interrupts.results()[0].data, (Bytes{0x10, 0x00}));
    EXPECT_EQ(machine::MotorState(device.controller().state()), machine::MOTOR_PAUSED);

    // Records wait while paused and run after the resume.
    SubmitPiece(device, Record(2, 5, 6), pieces);
    device.waitIdle();
    EXPECT_EQ(device.queuedRecords(), 1u);
    EXPECT_TRUE(pieces.results().empty());
    ASSERT_EQ(VendorOut(device, machine::CMD_RESUME).status, UsbStatus::Success);
    device.waitIdle();
    EXPECT_EQ(position().x, 5);
    EXPECT_EQ(pieces.results().size(), 1u);
    // Resume clears both the pause flag and the motor state bits.
    EXPECT_EQ(device.controller().state() & (machine::STATE_PAUSED | machine::STATE_MOTOR_MASK), 0);
}

// The hot-input mask is 0x000100, so only a change in that bit raises an input-update packet; the
// change in bit 0 raises nothing.
TEST_F(Norq3DeviceTest, OnlyHotInputsRaiseInputUpdates)
{
    const auto hot = machine::ToBytes(machine::HotInputRecord{0, 0x000100});
    ASSERT_EQ(VendorOut(device, machine::CMD_SET_HOT_INPUT, {hot.begin(), hot.end()}).status, UsbStatus::Success);
    poll();
    device.setInputs(0x000001);
    device.waitIdle();
    EXPECT_TRUE(interrupts.results().empty());

    device.setInputs(0x000101);
    device.waitIdle();
    ASSERT_EQ(interrupts.results().size(), 1u);
    // The input update arrives as 0x04 in the first byte of the status packet.
    EXPECT_EQ(interrupts.results()[0].data, (Bytes{0x04, 0x00}));

    // Unpolled changes gather into one packet; a motor event joins it.
    device.setInputs(0x000001);
    device.setInputs(0x000101);
    device.raiseMotorEvent(machine::MOTOR_ESTOP);
    poll();
    device.waitIdle();
    ASSERT_EQ(interrupts.results().size(), 2u);
    EXPECT_EQ(interrupts.results()[1].data, (Bytes{0x14, 0x00}));
    EXPECT_EQ(machine::MotorState(device.controller().state()), machine::MOTOR_ESTOP);
}

// The pulse on hot input 0x000004 raises a packet at once, and the input word keeps the bit set
// until a host read has seen it.
TEST_F(Norq3DeviceTest, TriggerPulseStaysActiveUntilRead)
{
    const auto hot = machine::ToBytes(machine::HotInputRecord{0, 0x000004});
    ASSERT_EQ(VendorOut(device, machine::CMD_SET_HOT_INPUT, {hot.begin(), hot.end()}).status, UsbStatus::Success);
    poll();
    device.pulseTrigger(0x000004);
    device.waitIdle();
    ASSERT_EQ(interrupts.results().size(), 1u);

    Bytes io;
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    // Offset 4 of the CMD_GET_INPUT_OUT answer holds the inputs; this read, which sees the pulse
    // bit set, is what lets the bit drop.
    EXPECT_EQ(GetU32(io, 4), 0x000004u);
    poll();
    device.waitIdle();
    // The drop is itself a change on a hot input, so the second poll receives another packet.
    ASSERT_EQ(interrupts.results().size(), 2u); // the falling edge
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    EXPECT_EQ(GetU32(io, 4), 0u);
}

TEST_F(Norq3DeviceTest, RecordSplitAcrossPiecesIsCarriedOutOnce)
{
    // 300 travel records; record 227 spans bytes 4086 to 4103, across the piece boundary.
    Bytes stream;
    for (int i = 0; i < 300; ++i) {
        const Bytes record = Record(2, i, -i, i / 2, 7);
        stream.insert(stream.end(), record.begin(), record.end());
    }
    // Each record is 18 bytes, so 300 records make 5400; the first piece takes bytes 0 to 4095 and
    // the second piece the remaining 1304.
    const Bytes first(stream.begin(), stream.begin() + 4096);
    const Bytes second(stream.begin() + 4096, stream.end());

    // With the gate closed, no record runs until allowed. allowRecords(227) runs records 0 to 226,
    // whose last byte is 4085, so the first piece completes with all 4096 bytes taken while record
    // 227 waits for its tail in the second piece.
    device.closeRecordGate();
    SubmitPiece(device, first, pieces);
    SubmitPiece(device, second, pieces);
    device.allowRecords(227);
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 1u); // all records ending in the first piece ran
    EXPECT_EQ(pieces.results()[0].actualLength, 4096u);
    EXPECT_EQ(position().x, 226);

    device.openRecordGate();
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 2u);
    EXPECT_EQ(pieces.results()[1].actualLength, second.size());
    // 300 log entries show that record 227 was logged exactly once, with its fields rebuilt whole
    // from both pieces; its z is 227 / 2 = 113 by integer division.
    const std::vector<MotionRecord> log = device.recordLog();
    ASSERT_EQ(log.size(), 300u);
    EXPECT_EQ(log[227], (MotionRecord{2, 227, -227, 113, 7}));
    // The last record (i = 299) sets the final position, with z = 299 / 2 = 149.
    EXPECT_EQ(position().x, 299);
    EXPECT_EQ(position().y, -299);
    EXPECT_EQ(position().z, 149);
    EXPECT_EQ(position().w, 7);
}

TEST_F(Norq3DeviceTest, CompletionsRunOnTheDevicesThread)
{
    // Completions that could be finished at once (an empty piece, a queued packet, a packet
    // raised by a control request) still run on the device's thread, not in the call.
    SubmitPiece(device, {}, pieces);
    SubmitPiece(device, Record(2, 1, 1), pieces);
    // raiseMotorEvent with no poll pending queues a packet; the two polls then take that packet
    // and the one raised by CMD_PAUSE.
    device.raiseMotorEvent(0);
    poll();
    poll();
    ASSERT_EQ(VendorOut(device, machine::CMD_PAUSE).status, UsbStatus::Success);
    ASSERT_EQ(VendorOut(device, machine::CMD_RESUME).status, UsbStatus::Success);
    device.waitIdle();
    // threads() holds the id of the thread each callback ran on, and none of them may be the
    // test's own thread.
    ASSERT_EQ(pieces.threads().size(), 2u);
    ASSERT_EQ(interrupts.threads().size(), 2u);
    for (const auto &thread : pieces.threads())
        EXPECT_NE(thread, std::this_thread::get_id());
    for (const auto &thread : interrupts.threads())
        EXPECT_NE(thread, std::this_thread::get_id());
}

// The Once fault is limited to CMD_GET_STATE, so the position request before it goes through and
// only the first state request fails.
TEST_F(Norq3DeviceTest, ControlFaultsOnceOrAlways)
{
    Bytes answer;
    device.failControlRequests(UsbStatus::NotResponding, FaultRepeat::Once, machine::CMD_GET_STATE);
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_POSITION, 16, answer).status, UsbStatus::Success);
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::NotResponding);
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);

    // An Always fault with no request named fails every control request until clearControlFaults
    // is called.
    device.failControlRequests(UsbStatus::Timeout, FaultRepeat::Always);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VendorOut(device, machine::CMD_RESUME).status, UsbStatus::Timeout);
    device.clearControlFaults();
    EXPECT_EQ(VendorOut(device, machine::CMD_RESUME).status, UsbStatus::Success);

    // A failed request never reached the controller.
    device.failControlRequests(UsbStatus::Stall, FaultRepeat::Once);
    EXPECT_EQ(VendorOut(device, machine::CMD_PAUSE).status, UsbStatus::Stall);
    // The stalled CMD_PAUSE left the paused flag clear, so the fault is applied before the
    // controller sees the request.
    EXPECT_FALSE(device.controller().state() & machine::STATE_PAUSED);
}

// The first two pieces fail with Timeout and take no bytes; only the third runs, so the record log
// holds one entry and X ends at 40.
TEST_F(Norq3DeviceTest, FailedPiecesTakeNothingUntilTheFaultsAreUsedUp)
{
    device.failBulkPieces(2, UsbStatus::Timeout);
    const Bytes bytes = Record(2, 40, 50);
    for (int i = 0; i < 3; ++i)
        SubmitPiece(device, bytes, pieces);
    device.waitIdle();
    const auto results = pieces.results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, UsbStatus::Timeout);
    EXPECT_EQ(results[0].actualLength, 0u);
    EXPECT_EQ(results[1].status, UsbStatus::Timeout);
    EXPECT_EQ(results[2].status, UsbStatus::Success);
    EXPECT_EQ(device.recordLog().size(), 1u);
    EXPECT_EQ(position().x, 40);
}

// neverCompleteBulkPieces(1) holds the next piece with no completion; cancelTransfer returns true
// for a transfer that is still pending and false once it has ended.
TEST_F(Norq3DeviceTest, HeldPieceEndsOnlyByCancel)
{
    device.neverCompleteBulkPieces(1);
    const TransferId held = SubmitPiece(device, Record(2, 9, 9), pieces);
    const TransferId in = poll();
    device.waitIdle();
    EXPECT_TRUE(pieces.results().empty());

    EXPECT_TRUE(device.cancelTransfer(held));
    EXPECT_TRUE(device.cancelTransfer(in));
    EXPECT_FALSE(device.cancelTransfer(held));
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(pieces.results()[0].status, UsbStatus::Cancelled);
    ASSERT_EQ(interrupts.results().size(), 1u);
    EXPECT_EQ(interrupts.results()[0].status, UsbStatus::Cancelled);
    // The held piece's record never ran, so X is still 0.
    EXPECT_EQ(position().x, 0);
}

// Four 18-byte records go in one piece, and the gate lets only the first of them run before the
// cancel.
TEST_F(Norq3DeviceTest, CancelDropsTheRecordsNotYetCarriedOut)
{
    Bytes bytes;
    for (int i = 1; i <= 4; ++i) {
        const Bytes record = Record(2, i, 0);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    device.closeRecordGate();
    const TransferId id = SubmitPiece(device, bytes, pieces);
    device.allowRecords(1);
    device.waitIdle();
    EXPECT_TRUE(device.cancelTransfer(id));
    device.openRecordGate();
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(pieces.results()[0].status, UsbStatus::Cancelled);
    // actualLength 18 counts only the one record carried out; the other three are dropped, and
    // reopening the gate runs nothing more, so X stays 1.
    EXPECT_EQ(pieces.results()[0].actualLength, 18u);
    EXPECT_EQ(position().x, 1);
}

// Record 0x11 lowers the stylus and marks to (3, 3); five mark records to (0, 0), (10, 0) and so
// on to (40, 0) follow, then the first 10 bytes of a mark to (500, 500).
TEST_F(Norq3DeviceTest, AbortFlushesQueuedRecordsAndCompletesTheirPieces)
{
    Bytes bytes = Record(0x11, 3, 3);
    for (int i = 0; i < 5; ++i) {
        const Bytes record = Record(1, 10 * i, 0);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // The write goes on in a second piece: the abort comes between the two, in the middle of
    // a record that marks.
    const Bytes straddling = Record(1, 500, 500);
    bytes.insert(bytes.end(), straddling.begin(), straddling.begin() + 10);
    device.closeRecordGate();
    SubmitPiece(device, bytes, pieces);
    // allowRecords(2) runs the lowering mark and the mark back to (0, 0), which leaves the rest
    // queued and the piece incomplete.
    device.allowRecords(2);
    device.waitIdle();
    EXPECT_TRUE(pieces.results().empty());

    // CMD_ABORT drops the queued records, completes the piece with Success and raises the stylus.
    ASSERT_EQ(VendorOut(device, machine::CMD_ABORT).status, UsbStatus::Success);
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(pieces.results()[0].status, UsbStatus::Success);
    EXPECT_EQ(device.queuedRecords(), 0u);
    EXPECT_FALSE(device.controller().stylusDown());

    // The rest of the write keeps its framing: the record cut by the abort is dropped whole and
    // the ones after it are read from their own start, so nothing is marked 8 bytes off.
    device.openRecordGate();
    // The second piece starts with the 8 remaining bytes of the cut record, followed by a type 0
    // record and a travel to (77, 1).
    Bytes rest(straddling.begin() + 10, straddling.end());
    for (const Bytes &record : {Record(0, 0, 0), Record(2, 77, 1)})
        rest.insert(rest.end(), record.begin(), record.end());
    SubmitPiece(device, rest, pieces);
    device.waitIdle();
    EXPECT_EQ(position().x, 77);
    EXPECT_EQ(position().y, 1);
    // The single stroke holds only the two marks that ran before the abort; the cut mark to (500,
    // 500) is absent from it.
    EXPECT_EQ(device.controller().plot().strokes, (std::vector<Stroke>{{{0, 0}, {3, 3}, {0, 0}}}));
    EXPECT_EQ(device.recordLog().size(), 9u);
}

// Each type 8 record homes the axis it names: Y, homed after the last move, ends at kHomePosition,
// while Z keeps the 7 from the move before.
TEST_F(Norq3DeviceTest, HomingSpeedRecordSendsTheNamedAxesHome)
{
    Bytes bytes = Record(2, 500, 600, 7, 8);
    for (const Bytes &record : {Record(8, 400, 0), Record(2, 500, 600, 7, 8), Record(8, 0, 400, 0, 0), Record(0, 0, 0)})
        bytes.insert(bytes.end(), record.begin(), record.end());
    SubmitPiece(device, bytes, pieces);
    device.waitIdle();
    EXPECT_EQ(position().x, 500); // X homed first, then the second group's move took it back
    EXPECT_EQ(position().y, kHomePosition);
    EXPECT_EQ(position().z, 7);
}

TEST_F(Norq3DeviceTest, UnplugEndsEverything)
{
    // Atomic because the handler can run on the device's thread while the test reads the count.
    std::atomic<int> disconnects = 0;
    device.setDisconnectHandler([&] { ++disconnects; });
    device.neverCompleteBulkPieces(1);
    SubmitPiece(device, Record(2, 1, 1), pieces);
    poll();
    // unplug completes the held bulk piece and the pending poll with NoDevice and calls the
    // disconnect handler exactly once.
    device.unplug();
    device.waitIdle();
    EXPECT_EQ(disconnects, 1);
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(pieces.results()[0].status, UsbStatus::NoDevice);
    ASSERT_EQ(interrupts.results().size(), 1u);
    EXPECT_EQ(interrupts.results()[0].status, UsbStatus::NoDevice);

    Bytes answer;
    // After the unplug, control requests, new submissions and port resets all report NoDevice, and
    // the port reads as disconnected.
    EXPECT_EQ(VendorIn(device, machine::CMD_VERSION, 16, answer).status, UsbStatus::NoDevice);
    EXPECT_EQ(device.submitInterruptIn(2, {}, nullptr), UsbStatus::NoDevice);
    EXPECT_FALSE(device.portStatus().connected);
    EXPECT_EQ(device.resetPort(), UsbStatus::NoDevice);
}

// Builds its own device, since the fixture's device does not offer alternate setting 1.
TEST(Norq3Device, AlternateSettingOneCarries28BytePackets)
{
    Norq3Settings settings;
    settings.alternateSetting1 = true;
    Norq3Device device(settings);
    Completions interrupts;
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    ASSERT_EQ(SetInterface(device, 1).status, UsbStatus::Success);

    ASSERT_EQ(device.submitInterruptIn(28, interrupts.callback(), nullptr), UsbStatus::Success);
    // The motor event from the pause fills the first 28-byte poll, which comes back with all 28
    // bytes.
    ASSERT_EQ(VendorOut(device, machine::CMD_PAUSE).status, UsbStatus::Success);
    Bytes packet(28, 0);
    packet[0] = 0x04;
    packet[27] = 0x5A;
    // A packet queued while no poll is pending waits for the next poll and arrives byte for byte.
    device.queueInterruptPacket(packet);
    ASSERT_EQ(device.submitInterruptIn(28, interrupts.callback(), nullptr), UsbStatus::Success);
    device.queueInterruptPacket(packet);
    // A 2-byte poll cannot hold the 28-byte packet, so it ends with Overflow and carries only the
    // first two bytes.
    ASSERT_EQ(device.submitInterruptIn(2, interrupts.callback(), nullptr), UsbStatus::Success);
    device.waitIdle();

    const auto results = interrupts.results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].data.size(), 28u);
    EXPECT_EQ(GetU16(results[0].data, 0), machine::kInterruptMotorEvent);
    EXPECT_EQ(results[1].data, packet);
    EXPECT_EQ(results[2].status, UsbStatus::Overflow);
    EXPECT_EQ(results[2].data, (Bytes{0x04, 0}));
}

// The bulk piece finishes before the reset, so only the pending poll is cancelled; the port stays
// enabled and the configuration survives, since the later piece runs without a new
// SetConfiguration.
TEST_F(Norq3DeviceTest, ResetPortCancelsPendingTransfersAndKeepsTheConfiguration)
{
    const Bytes before = Record(2, 3, 4);
    SubmitPiece(device, before, pieces);
    device.waitIdle();
    poll();
    EXPECT_EQ(device.resetPort(), UsbStatus::Success);
    device.waitIdle();
    ASSERT_EQ(interrupts.results().size(), 1u);
    EXPECT_EQ(interrupts.results()[0].status, UsbStatus::Cancelled);
    EXPECT_TRUE(device.portStatus().enabled);
    SubmitPiece(device, Record(2, 8, 9), pieces);
    device.waitIdle();
    EXPECT_EQ(position().x, 8);
}

} // namespace
