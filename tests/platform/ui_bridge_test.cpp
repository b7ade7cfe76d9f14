#include "platform/program_messages.h"
#include "platform/ui_bridge.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::UiBridge;

// Runs the UI thread's events until `done` holds.
template <typename F>
void pumpUntil(F done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
}

TEST(UiBridgeTest, PostedCallsRunOnTheUiThreadInOrderWithTheirOwnPayload)
{
    UiBridge bridge;
    std::vector<int> seen;
    std::atomic<bool> offUiThread{true};
    QThread *ui = QThread::currentThread();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            QString payload = QString::number(i);
            bridge.Post([&, payload] {
                offUiThread = offUiThread && QThread::currentThread() == ui;
                seen.push_back(payload.toInt());
            });
        }
    });
    worker.join(); // posting never waits for the UI thread
    pumpUntil([&] { return seen.size() == 3; });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(offUiThread);
}

TEST(UiBridgeTest, SendFromAWorkerWaitsForTheUiThreadsAnswer)
{
    UiBridge bridge;
    QThread *ui = QThread::currentThread();
    std::optional<int> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = bridge.Send<int>({}, [ui] { return QThread::currentThread() == ui ? 42 : -1; });
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, 42);
}

TEST(UiBridgeTest, SendOnTheUiThreadRunsInline)
{
    UiBridge bridge;
    EXPECT_EQ(bridge.Send<int>({}, [] { return 7; }), 7);
}

TEST(UiBridgeTest, AnswerGivenLaterFromTheEventLoopReachesTheSender)
{
    UiBridge bridge;
    std::optional<UiBridge::Reply<int>> held;
    std::optional<int> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = bridge.SendAsync<int>({}, [&](UiBridge::Reply<int> reply) { held = reply; });
        done = true;
    });
    pumpUntil([&] { return held.has_value(); });
    EXPECT_FALSE(done);
    (*held)(5);
    (*held)(6); // only the first answer counts
    worker.join();
    EXPECT_EQ(answer, 5);
}

TEST(UiBridgeTest, ClosingMachineReleasesAWorkerBlockedInSend)
{
    UiBridge bridge;
    std::stop_source closing;
    std::optional<UiBridge::Reply<int>> held; // the UI never answers
    std::optional<int> answer{-1};
    std::thread worker([&] {
        answer = bridge.SendAsync<int>(closing.get_token(),
                                       [&](UiBridge::Reply<int> reply) { held = reply; });
    });
    pumpUntil([&] { return held.has_value(); }); // the worker now waits for the answer
    closing.request_stop();
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(held->Abandoned());
}

TEST(UiBridgeTest, CallStillQueuedWhenTheMachineClosesNeverRuns)
{
    UiBridge bridge;
    std::stop_source closing;
    closing.request_stop();
    bool ran = false;
    std::optional<int> answer{-1};
    std::thread worker([&] { answer = bridge.Send<int>(closing.get_token(), [&] { ran = true; return 1; }); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(ran);
}

TEST(UiBridgeTest, CallDroppedWithoutAnAnswerReleasesTheSender)
{
    UiBridge bridge;
    std::optional<int> answer{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = bridge.SendAsync<int>({}, [](UiBridge::Reply<int>) {});
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
}

class RecordingWindow : public platform::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const platform::ProgramMessage &message) override
    {
        received.push_back(message);
        return message.wParam + message.lParam;
    }
    std::vector<platform::ProgramMessage> received;
};

TEST(ProgramMessagesTest, PostAndSendReachTheWindowWithTheirParameters)
{
    UiBridge bridge;
    RecordingWindow window;
    platform::ProgramMessages messages(bridge, window);
    std::optional<std::int64_t> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        messages.Post({platform::WM_IO_UPDATE, 1, 0, {}, {0x12, 0x34}});
        answer = messages.Send({}, {platform::WM_SET_NODE_TEXT, 2, 3, QStringLiteral("text"), {}});
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[0].id, platform::WM_IO_UPDATE);
    EXPECT_EQ(window.received[0].io.outputs, 0x12u);
    EXPECT_EQ(window.received[0].io.inputs, 0x34u);
    EXPECT_EQ(window.received[1].text, u"text");
    EXPECT_EQ(answer, 5);
}

TEST(ProgramMessagesTest, NumbersAndTheUnusedOne)
{
    EXPECT_EQ(platform::WM_POSITION_XY, 0x9C40u);
    EXPECT_EQ(platform::WM_PROMPT_VARIABLE, 0x9C51u);
    EXPECT_EQ(platform::WM_BUFFER_REMOVED, 0x9C5Du);
    EXPECT_TRUE(platform::IsProgramMessage(0x9C4F));
    EXPECT_FALSE(platform::IsProgramMessage(0x9C50));
    EXPECT_FALSE(platform::IsProgramMessage(0x9C3F));
    EXPECT_FALSE(platform::IsProgramMessage(0x9C5E));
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
    for (const Case &c : cases)
        EXPECT_EQ(platform::MachineSlot(c.index, c.count), c.slot) << c.index << " of " << c.count;
}

} // namespace
