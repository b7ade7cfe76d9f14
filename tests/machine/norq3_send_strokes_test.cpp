// CMachineNorq3::SendStrokes against a device unit served by the test: the encoder's blocks
// reach the device as writes, and failed, aborted and impossible writes end the call as the
// machine's callers expect.
#include "geometry/stroke_transform.h"
#include "machine/machine_norq3.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "recording_block_writer.h"
#include "tests/machine/scripted_unit.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace machine;
using namespace std::chrono_literals;
using machine::channel::FrameKind;
using machine_testing::ScriptedUnit;
using Request = machine::channel::Request;
using Reply = machine::channel::Reply;

namespace {

// Answers Open's commands and takes, refuses or holds the writes.
struct StrokeDevice {
    // Guards every field below, because `handle` runs on the unit's thread while the test changes
    // `holdWrites` and reads `heldCount`.
    std::mutex mutex;
    std::condition_variable held;
    // Any value other than success refuses every write with that status, and nothing is added to
    // `writes`.
    NtStatus writeStatus = STATUS_SUCCESS;
    // While set, a write gets no reply at all. It is counted in `heldCount`, and `held` wakes any
    // waiter.
    bool holdWrites = false;
    std::size_t heldCount = 0;
    std::vector<std::vector<std::uint8_t>> writes;

    // Writes are taken, refused or held. Every other request is answered by command number with a
    // success reply.
    std::optional<Reply> handle(const Request &r)
    {
        std::lock_guard lock(mutex);
        if (r.kind == FrameKind::Write) {
            if (holdWrites) {
                ++heldCount;
                held.notify_all();
                return std::nullopt;
            }
            if (writeStatus != STATUS_SUCCESS)
                return ScriptedUnit::answer(r, writeStatus);
            writes.push_back(r.input);
            Reply reply = ScriptedUnit::answer(r, STATUS_SUCCESS);
            // The reply reports the whole input as written.
            reply.information = std::uint32_t(r.input.size());
            return reply;
        }
        std::vector<std::uint8_t> out;
        switch (CommandNumber(r.code)) {
        // The version record carries kDriverVersion. The state is STATE_INITIALISED in two bytes,
        // low byte first. The input and position records are zero-filled, and any other command
        // gets an empty reply.
        case CMD_VERSION: {
            VersionRecord v;
            v.driverVersion = kDriverVersion;
            out.resize(VersionRecord::kSize);
            EncodeRecord(v, std::span<std::uint8_t, VersionRecord::kSize>(out.data(), out.size()));
            break;
        }
        case CMD_GET_STATE:
            out = {std::uint8_t(STATE_INITIALISED), std::uint8_t(STATE_INITIALISED >> 8)};
            break;
        case CMD_GET_INPUT_OUT:
            out.resize(IoRecord::kSize);
            break;
        case CMD_GET_POSITION:
            out.resize(PositionRecord::kSize);
            break;
        default:
            break;
        }
        return ScriptedUnit::answer(r, STATUS_SUCCESS, out);
    }
};

class Norq3SendStrokesTest : public ::testing::Test {
protected:
    // The unit is served under the temp folder as KAVELUSB1, and the machine is pointed at the
    // same directory.
    Norq3SendStrokesTest()
        : m_unit(std::filesystem::path(m_folder.path().toStdString()) / "KAVELUSB1",
                 [this](const Request &r) { return m_device.handle(r); })
    {
        m_machine.SetDeviceDirectory(m_folder.path().toStdString());
        m_machine.m_strIniPath = m_folder.filePath("KAVELMARK.INI");
        m_machine.m_strConfigXY = "Field";
        // A jump, then 60 marked lines of 10 steps: more than one block of 47 records.
        m_shape.elements.push_back({'J', 0, 0, 0});
        for (int i = 1; i <= 60; ++i)
            m_shape.elements.push_back({'N', 0, std::int16_t(10 * i), 0});
    }

    ~Norq3SendStrokesTest() override { m_machine.Close(); }

    geometry::StrokeTransform Transform()
    {
        geometry::StrokeTransform t;
        // A scale of 65536 on both axes keeps one shape unit as one step. So the 60 lines of 10
        // move X by 600, which the reach checks expect.
        t.mxx = t.myy = 65536;
        t.originX = 100;
        t.originY = 200;
        t.shape = &m_shape;
        return t;
    }

    testing_support::TempFolder m_folder;
    StrokeDevice m_device;
    ScriptedUnit m_unit;
    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    platform::UiBridge m_bridge;
    testing_support::IgnoringWindow m_window;
    model::ProgramMessages m_messages{m_bridge, m_window};
    CMachineNorq3 m_machine{&m_messages, "USB1", 7};
    geometry::ShapeEntry m_shape;
};

TEST_F(Norq3SendStrokesTest, BlocksReachTheDeviceAsTheEncoderMakesThem)
{
    ASSERT_TRUE(m_machine.Open());
    geometry::StrokeTransform t = Transform();
    // A finished call advances the transform's X origin by the shape's full 600-step extent.
    EXPECT_EQ(m_machine.SendStrokes(&t, false, true), SEND_DONE);
    EXPECT_EQ(t.originX, 100 + 600);

    // A standalone encoder run on the same shape gives the blocks the machine is expected to
    // write, byte for byte.
    StrokeEncoder reference(50);
    machine_test::RecordingBlockWriter expected;
    geometry::StrokeTransform u = Transform();
    reference.SendStrokes(u, false, true, true, expected);
    EXPECT_EQ(m_device.writes, expected.Bytes());
    // The 60 lines need two blocks, since one holds 47 records.
    EXPECT_EQ(m_device.writes.size(), 2u);
    EXPECT_FALSE(m_machine.m_bAbort);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(Norq3SendStrokesTest, WithoutADeviceNothingIsSent)
{
    geometry::StrokeTransform t = Transform();
    // Without Open, the call returns SEND_INTERRUPTED at once and leaves the origin where it was.
    EXPECT_EQ(m_machine.SendStrokes(&t, false, true), SEND_INTERRUPTED);
    EXPECT_EQ(t.originX, 100);
    EXPECT_TRUE(m_device.writes.empty());
}

TEST_F(Norq3SendStrokesTest, AFailedWriteIsShownAndTheAnswerSaysWhetherTheShapeGoesOn)
{
    ASSERT_TRUE(m_machine.Open());
    // The driver's status for a write the controller ended for an abort.
    constexpr NtStatus kAbortedByController = 0xE0040201;
    struct Case {
        NtStatus status;
        int answer;
        int alerts;         // one per failed block
        std::int32_t reach; // the transform's X once the call returns
        bool aborted;
    };
    // Every write fails: the shape has two blocks, the first with 46 of the 60 lines.
    const Case cases[] = {
        {STATUS_UNSUCCESSFUL, platform::IDIGNORE, 2, 100 + 600, false},
        {STATUS_UNSUCCESSFUL, platform::IDRETRY, 2, 100 + 600, false},
        {STATUS_UNSUCCESSFUL, platform::IDABORT, 1, 100 + 460, true},
        {kAbortedByController, platform::IDIGNORE, 1, 100 + 460, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.status << std::dec << " answer " << c.answer);
        m_machine.m_bAbort = false;
        m_device.writeStatus = c.status;
        m_dialogs.clear();
        for (int i = 0; i < c.alerts; ++i)
            m_dialogs.queueAnswer(c.answer);
        geometry::StrokeTransform t = Transform();
        EXPECT_EQ(m_machine.SendStrokes(&t, false, true), SEND_INCOMPLETE);
        ASSERT_EQ(m_dialogs.messages().size(), c.alerts);
        // Each alert names the machine first, as "USB1|".
        EXPECT_TRUE(m_dialogs.messages()[0].startsWith("USB1|"));
        EXPECT_EQ(t.originX, c.reach);
        EXPECT_EQ(m_machine.m_bAbort.load(), c.aborted);
    }
    // No write was ever accepted, because every case refuses writes.
    EXPECT_TRUE(m_device.writes.empty());
}

TEST_F(Norq3SendStrokesTest, AbortWhileWritingEndsTheCallAndLeavesTheTransform)
{
    ASSERT_TRUE(m_machine.Open());
    {
        std::lock_guard lock(m_device.mutex);
        m_device.holdWrites = true;
    }
    // The abort is set only once a write is held, so it arrives while SendStrokes waits for the
    // reply. The 30-second bound keeps a missing write from hanging the test.
    std::thread abort([&] {
        std::unique_lock lock(m_device.mutex);
        if (m_device.held.wait_for(lock, 30s, [&] { return m_device.heldCount > 0; }))
            m_machine.AbortEvent().set();
    });
    geometry::StrokeTransform t = Transform();
    // With the held write never answered, only the abort event can end this call.
    EXPECT_EQ(m_machine.SendStrokes(&t, false, true), SEND_INTERRUPTED);
    abort.join();
    EXPECT_EQ(t.originX, 100);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    // The next call starts afresh: the abort event is reset first.
    {
        std::lock_guard lock(m_device.mutex);
        m_device.holdWrites = false;
    }
    geometry::StrokeTransform again = Transform();
    EXPECT_EQ(m_machine.SendStrokes(&again, false, true), SEND_DONE);
    EXPECT_EQ(again.originX, 100 + 600);
}

} // namespace
