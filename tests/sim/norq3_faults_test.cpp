// The simulated controller's injected faults and its bounded, timed behaviour: what a host's
// failure paths are tested against.
#include "sim_host.h"

#include "machine/command_set.h"
#include "sim/descriptors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

using namespace sim;
using namespace sim_test;
using namespace std::chrono_literals;

// Sends a standard CLEAR_FEATURE to an endpoint. Feature selector 0 is ENDPOINT_HALT and wIndex
// names the endpoint, so this is the host's way of resetting a halted pipe.
TransferResult ClearHalt(Norq3Device &device, std::uint8_t endpoint)
{
    const SetupPacket setup{kTypeStandard | kRecipientEndpoint, kRequestClearFeature, 0, endpoint, 0};
    return device.controlTransfer(setup, {});
}

// Waits for a condition another thread brings about, with a generous limit.
template <class Condition>
bool Eventually(Condition condition)
{
    // Checks the condition every millisecond; once the 30-second deadline has passed it returns
    // false, so the caller's ASSERT fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Norq3FaultsTest : public ::testing::Test {
protected:
    // All tests here build the device with the default settings.
    explicit Norq3FaultsTest(Norq3Settings settings = {}) : device(settings) {}
    void SetUp() override { ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success); }

    TransferId poll()
    {
        TransferId id = 0;
        EXPECT_EQ(device.submitInterruptIn(machine::kInterruptStatusSize, interrupts.callback(), &id),
                  UsbStatus::Success);
        return id;
    }

    Norq3Device device;
    Completions pieces;
    Completions interrupts;
};

// One injected stall halts the bulk OUT endpoint. Later pieces stall too, with nothing taken, and
// a port reset leaves the halt in place; only ClearHalt lets the fourth piece run, which gives one
// logged record and X = 4.
TEST_F(Norq3FaultsTest, AStalledBulkEndpointStaysHaltedUntilThePipeIsReset)
{
    device.failBulkPieces(1, UsbStatus::Stall);
    SubmitPiece(device, Record(2, 1, 1), pieces);
    SubmitPiece(device, Record(2, 2, 2), pieces);
    // A port reset is not a pipe reset.
    EXPECT_EQ(device.resetPort(), UsbStatus::Success);
    SubmitPiece(device, Record(2, 3, 3), pieces);
    device.waitIdle();
    EXPECT_TRUE(device.endpointHalted(kBulkOutEndpoint));
    EXPECT_EQ(ClearHalt(device, kBulkOutEndpoint).status, UsbStatus::Success);
    EXPECT_FALSE(device.endpointHalted(kBulkOutEndpoint));
    SubmitPiece(device, Record(2, 4, 4), pieces);
    device.waitIdle();

    const auto results = pieces.results();
    ASSERT_EQ(results.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].status, UsbStatus::Stall) << i;
        EXPECT_EQ(results[i].actualLength, 0u) << i;
    }
    EXPECT_EQ(results[3].status, UsbStatus::Success);
    EXPECT_EQ(device.controller().position().x, 4);
    EXPECT_EQ(device.recordLog().size(), 1u);
}

TEST_F(Norq3FaultsTest, AFailedInterruptPollHaltsItsEndpointOnAStall)
{
    // A NotResponding poll fails on its own, but a stalled poll halts the interrupt endpoint, so
    // the next poll stalls with no fault armed; after ClearHalt, a new poll receives the motor
    // event.
    device.failInterruptPolls(1, UsbStatus::NotResponding);
    poll();
    device.failInterruptPolls(1, UsbStatus::Stall);
    poll();
    poll();
    device.waitIdle();
    EXPECT_TRUE(device.endpointHalted(kInterruptInEndpoint));
    EXPECT_EQ(ClearHalt(device, kInterruptInEndpoint).status, UsbStatus::Success);
    poll();
    device.raiseMotorEvent(0);
    device.waitIdle();
    const auto results = interrupts.results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].status, UsbStatus::NotResponding);
    EXPECT_EQ(results[1].status, UsbStatus::Stall);
    EXPECT_EQ(results[2].status, UsbStatus::Stall);
    EXPECT_EQ(results[3].status, UsbStatus::Success);
}

TEST_F(Norq3FaultsTest, APieceCanFailAfterPartOfItWasTaken)
{
    Bytes bytes;
    for (int i = 1; i <= 4; ++i) {
        const Bytes record = Record(2, i, 0);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // 2 * 18 + 5 = 41 bytes are taken: the first two 18-byte records run and 5 bytes of the third
    // are kept, so X is 2.
    device.failBulkPieceAfter(2 * 18 + 5, UsbStatus::NotResponding);
    SubmitPiece(device, bytes, pieces);
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(pieces.results()[0].status, UsbStatus::NotResponding);
    EXPECT_EQ(pieces.results()[0].actualLength, 41u);
    EXPECT_EQ(device.controller().position().x, 2);
    // The taken part of the third record waits for the rest of it.
    SubmitPiece(device, Bytes(bytes.begin() + 41, bytes.end()), pieces);
    device.waitIdle();
    EXPECT_EQ(device.controller().position().x, 4);
}

// A disabled port stays connected but answers control and bulk requests with NotResponding; the
// first reset fails with the injected Timeout and leaves the port disabled, and the second reset
// enables it.
TEST_F(Norq3FaultsTest, ADisabledPortCarriesNothingUntilAResetEnablesIt)
{
    device.disablePort();
    EXPECT_TRUE(device.portStatus().connected);
    EXPECT_FALSE(device.portStatus().enabled);
    Bytes answer;
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::NotResponding);
    EXPECT_EQ(device.submitBulkOut(Record(2, 1, 1), {}, nullptr), UsbStatus::NotResponding);

    device.failPortResets(1, UsbStatus::Timeout);
    EXPECT_EQ(device.resetPort(), UsbStatus::Timeout);
    EXPECT_FALSE(device.portStatus().enabled);
    EXPECT_EQ(device.resetPort(), UsbStatus::Success);
    EXPECT_TRUE(device.portStatus().enabled);
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
}

TEST_F(Norq3FaultsTest, StandardRequestsOfTheStartCanFail)
{
    // The Once fault is limited to SET_CONFIGURATION, so the retry succeeds; the Always standard
    // fault that follows stalls GET_DESCRIPTOR but leaves vendor requests alone.
    device.failStandardRequests(UsbStatus::Timeout, FaultRepeat::Once, kRequestSetConfiguration);
    EXPECT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Timeout);
    EXPECT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    device.failStandardRequests(UsbStatus::Stall, FaultRepeat::Always);
    Bytes answer;
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
    // wValue carries the descriptor type in its high byte and index 0 in its low byte.
    const SetupPacket descriptor{kDirectionIn, kRequestGetDescriptor, kDescriptorDevice << 8, 0, 18};
    Bytes data(18);
    EXPECT_EQ(device.controlTransfer(descriptor, data).status, UsbStatus::Stall);
    device.clearControlFaults();
    EXPECT_EQ(device.controlTransfer(descriptor, data).status, UsbStatus::Success);
}

// Each case hangs one vendor request on a second thread, checks that the device still serves other
// requests, then ends the hang one way and checks the status the blocked caller receives. The
// unplug case comes last because after it the device answers only NoDevice.
TEST_F(Norq3FaultsTest, AHungControlRequestEndsOnlyWhenReleasedResetOrUnplugged)
{
    struct Case {
        const char *what;
        void (*end)(Norq3Device &);
        UsbStatus status;
    };
    const Case cases[] = {
        {"released", [](Norq3Device &d) { d.releaseHungRequests(); }, UsbStatus::Timeout},
        {"port reset", [](Norq3Device &d) { d.resetPort(); }, UsbStatus::Cancelled},
        {"unplugged", [](Norq3Device &d) { d.unplug(); }, UsbStatus::NoDevice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device.hangControlRequests(1);
        // armedControlHangs counts hangs not yet used; it drops to 0 once the caller's request is
        // caught.
        EXPECT_EQ(device.armedControlHangs(), 1);
        UsbStatus status = UsbStatus::Success;
        // status is written by the caller thread and read only after join, which orders the write
        // before the read.
        std::thread caller([&] {
            Bytes answer;
            status = VendorIn(device, machine::CMD_GET_STATE, 2, answer).status;
        });
        // Waits until the request is actually held before ending it, so the end action cannot run
        // ahead of the request.
        ASSERT_TRUE(Eventually([&] { return device.hungRequests() == 1; }));
        EXPECT_EQ(device.armedControlHangs(), 0);
        // Everything else goes on meanwhile.
        Bytes answer;
        EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
        c.end(device);
        caller.join();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(device.hungRequests(), 0);
    }
}

// Each vendor request waits at least kDelay before it answers; running the loop twice shows the
// delay applies to every request, not only the first.
TEST_F(Norq3FaultsTest, ASlowControllerAnswersEveryVendorRequestOnlyAfterItsDelay)
{
    constexpr auto kDelay = 30ms;
    device.slowControlRequests(kDelay);
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Bytes answer;
        EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
        EXPECT_GE(std::chrono::steady_clock::now() - start, kDelay);
        EXPECT_EQ(answer.size(), 2u);
    }
    // Standard requests are not held.
    EXPECT_EQ(GetDescriptor(device, kDescriptorDevice, 18).size(), 18u);
    // Clearing faults also removes the delay, and hungRequests is back to 0 because nothing is
    // held.
    device.clearControlFaults();
    Bytes answer;
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
    EXPECT_EQ(device.hungRequests(), 0);
}

TEST_F(Norq3FaultsTest, ASlowRequestEndsEarlyWhenReleasedResetOrUnplugged)
{
    struct Case {
        const char *what;
        void (*end)(Norq3Device &);
        UsbStatus status;
    };
    const Case cases[] = {
        {"released", [](Norq3Device &d) { d.releaseHungRequests(); }, UsbStatus::Timeout},
        {"port reset", [](Norq3Device &d) { d.resetPort(); }, UsbStatus::Cancelled},
        {"unplugged", [](Norq3Device &d) { d.unplug(); }, UsbStatus::NoDevice},
    };
    // The 10-minute delay is far longer than the test waits, so each request ends only through its
    // case's action; slowed requests count in hungRequests just as hung ones do. The delay stays
    // set for all three cases.
    device.slowControlRequests(std::chrono::minutes(10));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UsbStatus status = UsbStatus::Success;
        std::thread caller([&] {
            Bytes answer;
            status = VendorIn(device, machine::CMD_GET_STATE, 2, answer).status;
        });
        ASSERT_TRUE(Eventually([&] { return device.hungRequests() == 1; }));
        c.end(device);
        caller.join();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(device.hungRequests(), 0);
    }
}

// With pause notification off, CMD_PAUSE still sets the paused flag but the pending poll receives
// nothing; once notification is back on, the next pause fills that same poll.
TEST_F(Norq3FaultsTest, AControllerCanFailToReportANotifiedPause)
{
    device.setPauseNotification(false);
    poll();
    ASSERT_EQ(VendorOut(device, machine::CMD_PAUSE).status, UsbStatus::Success);
    device.waitIdle();
    EXPECT_TRUE(device.controller().state() & machine::STATE_PAUSED);
    EXPECT_TRUE(interrupts.results().empty());
    device.setPauseNotification(true);
    ASSERT_EQ(VendorOut(device, machine::CMD_PAUSE).status, UsbStatus::Success);
    device.waitIdle();
    EXPECT_EQ(interrupts.results().size(), 1u);
}

// Each record is submitted on its own and the running count is checked after it, so each row's
// number is the total so far.
TEST_F(Norq3FaultsTest, RecordsWhoseStylusBitContradictTheStylusAreCounted)
{
    struct Step {
        Bytes record;
        std::size_t contradictions; // after the record
    };
    const Step steps[] = {
        {Record(2, 0, 0), 0},      // travel, stylus up
        {Record(1, 5, 0), 1},      // marks without lowering a raised stylus
        {Record(0x11, 6, 0), 2},   // lowers a stylus that is down
        {Record(1, 7, 0), 2},      // marks, down
        {Record(0x200, 1, 0), 2},  // packed, down
        {Record(2, 8, 0), 3},      // travels without raising
        {Record(0x22, 9, 0), 4},   // raises a stylus that is up (the travel before raised it)
        {Record(0x210, 1, 0), 4},  // packed with lowering
        {Record(0x22, 0, 0), 4},   // raises
    };
    for (const Step &step : steps) {
        SubmitPiece(device, step.record, pieces);
        device.waitIdle();
        EXPECT_EQ(device.controller().stylusContradictions(), step.contradictions);
    }
}

// The first record lowers the stylus and marks to the extreme corner of all four axes; the two
// packed records then step in both directions from there.
TEST_F(Norq3FaultsTest, AStepPastTheEndOfAnAxisIsNotTaken)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    Bytes bytes = Record(0x11, kMax, kMin, kMax, kMin);
    for (const Bytes &record : {Record(0x200, 1, 3, 1, 3), Record(0x200, 3, 1, 3, 1)})
        bytes.insert(bytes.end(), record.begin(), record.end());
    SubmitPiece(device, bytes, pieces);
    device.waitIdle();
    const auto position = device.controller().position();
    // Each axis ends one step inside its limit: steps that would pass the limit are not taken.
    EXPECT_EQ(position.x, kMax - 1);
    EXPECT_EQ(position.y, kMin + 1);
    EXPECT_EQ(position.z, kMax - 1);
    EXPECT_EQ(position.w, kMin + 1);
    // After the marked move to the corner every step draws at most one step long: none spans
    // the range of an axis.
    const auto strokes = device.controller().plot().strokes;
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(strokes[0][1], (PlotPoint{kMax, kMin, kMax, kMin}));
    for (std::size_t i = 2; i < strokes[0].size(); ++i) {
        // The differences are taken in 64 bits, because subtracting points at opposite ends of the
        // 32-bit range would overflow.
        EXPECT_LE(std::abs(std::int64_t(strokes[0][i].x) - strokes[0][i - 1].x), 1);
        EXPECT_LE(std::abs(std::int64_t(strokes[0][i].y) - strokes[0][i - 1].y), 1);
    }
}

// The trigger input starts high and the active-low pulse pulls it low; the first read reports 0
// and releases the input, so the second read sees 0x000004 again.
TEST_F(Norq3FaultsTest, AnActiveLowTriggerIsHeldLowUntilRead)
{
    device.setInputs(0x000004);
    const auto hot = machine::ToBytes(machine::HotInputRecord{0, 0x000004});
    ASSERT_EQ(VendorOut(device, machine::CMD_SET_HOT_INPUT, {hot.begin(), hot.end()}).status, UsbStatus::Success);
    poll();
    device.pulseTrigger(0x000004, true);
    device.waitIdle();
    ASSERT_EQ(interrupts.results().size(), 1u);
    Bytes io;
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    EXPECT_EQ(machine::le::GetU32(io, 4), 0u);
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_INPUT_OUT, 8, io).status, UsbStatus::Success);
    EXPECT_EQ(machine::le::GetU32(io, 4), 0x000004u);
}

TEST(Norq3MotionTime, RecordsTakeTheTimeOfTheirMovesAtTheConfiguredSpeeds)
{
    // Motion time is computed on a bare controller, with no device or thread involved.
    Norq3Controller controller{Norq3Settings{}};
    const MotionRecord travel{machine::MOTION_MOVE, 400, -800, 0, 0};
    EXPECT_EQ(controller.motionTime(travel), 200ms); // 800 steps at the default 4000 per second
    machine::SpeedRecord speed;
    speed.mark = 100;
    speed.final = 1000;
    std::vector<std::uint8_t> answer;
    const auto bytes = machine::ToBytes(speed);
    // After CMD_SPEED sets final to 1000 steps per second, the same 800-step travel takes 800 ms;
    // a 50-step mark at the mark speed of 100 per second takes 500 ms.
    ASSERT_TRUE(controller.vendorRequest(machine::CMD_SPEED, false, bytes, 0, answer));
    EXPECT_EQ(controller.motionTime(travel), 800ms);
    EXPECT_EQ(controller.motionTime({machine::MOTION_MARK, 0, 50, 0, 0}), 500ms);
    // Three micro-steps at the mark speed.
    EXPECT_EQ(controller.motionTime({machine::MOTION_PACKED, 0x15, 0, 0, 0}), 30ms);
    // An end record moves nothing and takes no time.
    EXPECT_EQ(controller.motionTime({machine::MOTION_END, 0, 0, 0, 0}), 0ms);
}

// With motionTime on, records take real time: 4000 * 3600 steps at 4000 per second is an hour, so
// the record is still queued when the abort arrives and X stays 0.
TEST(Norq3MotionTime, AnAbortEndsALongMoveBeforeItIsCarriedOut)
{
    Norq3Settings settings;
    settings.motionTime = true;
    Norq3Device device(settings);
    Completions pieces;
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    // An hour's travel at the default speed.
    SubmitPiece(device, Record(2, 4000 * 3600, 0), pieces);
    EXPECT_EQ(device.queuedRecords(), 1u);
    ASSERT_EQ(VendorOut(device, machine::CMD_ABORT).status, UsbStatus::Success);
    device.waitIdle();
    ASSERT_EQ(pieces.results().size(), 1u);
    EXPECT_EQ(device.controller().position().x, 0);
}

// logLimit caps the record log, the request log and the plot at 100 entries, while recordsReceived
// still counts all 200 records.
TEST(Norq3Logs, LogsKeepOnlyTheNewestEntries)
{
    Norq3Settings settings;
    settings.logLimit = 100;
    Norq3Device device(settings);
    Completions pieces;
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    Bytes bytes = Record(0x11, 0, 0);
    // Record 0x11 lowers the stylus, then 199 marks alternate y between 1 and 0, so the newest
    // record is (199, 1).
    for (int i = 1; i < 200; ++i) {
        const Bytes record = Record(1, i, i % 2);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    SubmitPiece(device, bytes, pieces);
    Bytes answer;
    // The 300 state requests are more than the 100-entry request log can hold.
    for (int i = 0; i < 300; ++i)
        VendorIn(device, machine::CMD_GET_STATE, 2, answer);
    device.waitIdle();
    const auto log = device.recordLog();
    EXPECT_EQ(device.recordsReceived(), 200u);
    ASSERT_LE(log.size(), 100u);
    EXPECT_EQ(log.back(), (MotionRecord{1, 199, 1, 0, 0}));
    const auto controller = device.controller();
    EXPECT_LE(controller.requestLog().size(), 100u);
    // Points are summed over all strokes, because the cap is checked against the plot as a whole.
    std::size_t points = 0;
    for (const auto &stroke : controller.plot().strokes)
        points += stroke.size();
    EXPECT_LE(points, 100u);
    EXPECT_EQ(controller.plot().strokes.back().back(), (PlotPoint{199, 1, 0, 0}));
}

} // namespace
