/*
 * Checks the channel that carries ProgramMessage values from other threads to a ProgramWindow on
 * the thread that runs the Qt event loop. It also checks the numbering of the message ids and how
 * a machine index maps to a slot. A worker thread posts and sends while the test thread pumps
 * events, and the window records each message and answers with wParam + lParam.
 */
#include "model/program_messages.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace model;

// Runs the UI thread's events until `done` holds.
template <typename F>
void pumpUntil(F done)
{
    while (!done()) {
        // Waiting at most 5 ms per round keeps the loop checking `done` even when no event
        // arrives.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
}

class RecordingWindow : public ProgramWindow {
public:
    std::int64_t OnProgramMessage(const ProgramMessage &message) override
    {
        received.push_back(message);
        return message.wParam + message.lParam;
    }
    std::vector<ProgramMessage> received;
};

TEST(ProgramMessagesTest, PostAndSendReachTheWindowWithTheirParameters)
{
    platform::UiBridge bridge;
    RecordingWindow window;
    ProgramMessages messages(bridge, window);
    std::optional<std::int64_t> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        messages.Post({WM_IO_UPDATE, 1, 0, {}, 0x12, 0x34});
        // Send answers with what OnProgramMessage returns, here 2 + 3 = 5. The test thread pumps
        // events meanwhile so that the window can handle it.
        answer = messages.Send({}, {WM_SET_NODE_TEXT, 2, 3, QStringLiteral("text")});
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[0].id, WM_IO_UPDATE);
    EXPECT_EQ(window.received[0].outputs, 0x12u);
    EXPECT_EQ(window.received[0].inputs, 0x34u);
    EXPECT_EQ(window.received[1].text, u"text");
    EXPECT_EQ(answer, 5);
}

TEST(ProgramMessagesTest, NumbersAndTheUnusedOne)
{
    EXPECT_EQ(WM_POSITION_XY, 0x9C40u);
    EXPECT_EQ(WM_PROMPT_VARIABLE, 0x9C51u);
    EXPECT_EQ(WM_BUFFER_REMOVED, 0x9C5Du);
    // The range is checked just outside both ends, 0x9C3F and 0x9C5E, and at 0x9C50, the one id
    // inside it that is not a program message.
    EXPECT_TRUE(IsProgramMessage(0x9C4F));
    EXPECT_FALSE(IsProgramMessage(0x9C50));
    EXPECT_FALSE(IsProgramMessage(0x9C3F));
    EXPECT_FALSE(IsProgramMessage(0x9C5E));
}

TEST(ProgramMessagesTest, MachineIndexIsTakenModuloTheMachineCount)
{
    struct Case {
        std::int64_t index;
        int count;
        std::optional<int> slot;
    };
    const Case cases[] = {
        {0, 1, 0}, {2, 3, 2}, {5, 3, 2}, {3, 3, 0}, {-1, 3, 2}, {7, 0, std::nullopt}, {1, -2, std::nullopt},
    };
    // The slot is the index modulo the count, made non-negative, so 5 of 3 is 2 and -1 of 3 is
    // also 2. A count of zero or below gives no slot.
    for (const Case &c : cases)
        EXPECT_EQ(MachineSlot(c.index, c.count), c.slot) << c.index << " of " << c.count;
}

} // namespace
