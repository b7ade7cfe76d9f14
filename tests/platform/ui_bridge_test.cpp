/*
 * Tests platform::UiBridge, which hands calls from worker threads to the UI thread. Post queues a
 * call and returns, Send waits for the call's return value, and SendAsync gives the call a Reply
 * it may answer later. The test's own thread serves as the UI thread and runs queued calls through
 * pumpUntil. The cases cover call order, inline running on the UI thread, first answer wins, and a
 * waiting sender released with std::nullopt by its stop token, by its own WaitCondition or by a
 * Reply dropped unanswered; Abandoned reports a Reply whose sender is gone.
 */
#include "platform/ui_bridge.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    // Starts true and is ANDed each time, so one call run off the UI thread leaves it false.
    std::atomic<bool> offUiThread{true};
    QThread *ui = QThread::currentThread();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            QString payload = QString::number(i);
            // The payload is captured by value, so each queued call keeps its own number after the
            // loop has moved on.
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
        // An empty stop token; the call answers 42 only when it runs on the UI thread.
        answer = bridge.Send<int>({}, [ui] { return QThread::currentThread() == ui ? 42 : -1; });
        done = true;
    });
    // The worker's Send needs these events to get its answer, so the UI thread pumps before
    // joining.
    pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, 42);
}

TEST(UiBridgeTest, SendOnTheUiThreadRunsInline)
{
    UiBridge bridge;
    // No pumping here: on the UI thread the call runs at once instead of being queued.
    EXPECT_EQ(bridge.Send<int>({}, [] { return 7; }), 7);
}

TEST(UiBridgeTest, AnswerGivenLaterFromTheEventLoopReachesTheSender)
{
    UiBridge bridge;
    // The Reply is copied out of the call, so it can be answered after the call has returned.
    std::optional<UiBridge::Reply<int>> held;
    std::optional<int> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = bridge.SendAsync<int>({}, [&](UiBridge::Reply<int> reply) { held = reply; });
        done = true;
    });
    pumpUntil([&] { return held.has_value(); });
    // The call has returned but the worker still waits, since nothing has answered yet.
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
    // Starts at -1 so that std::nullopt shows the sender actually returned it.
    std::optional<int> answer{-1};
    std::thread worker([&] {
        answer = bridge.SendAsync<int>(closing.get_token(),
                                       [&](UiBridge::Reply<int> reply) { held = reply; });
    });
    pumpUntil([&] { return held.has_value(); }); // the worker now waits for the answer
    closing.request_stop();
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
    // The Reply knows that its sender has stopped waiting.
    EXPECT_TRUE(held->Abandoned());
}

TEST(UiBridgeTest, ASenderGivesUpWhenItsOwnConditionStopsHolding)
{
    UiBridge bridge;
    std::atomic<bool> ok{true};
    // The sender keeps waiting only while this predicate holds.
    const platform::WaitCondition whileOk{std::chrono::milliseconds(5), [&] { return ok.load(); }};

    // From a worker.
    std::optional<UiBridge::Reply<int>> held; // the UI never answers
    std::optional<int> answer{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = bridge.SendAsync<int>({}, [&](UiBridge::Reply<int> reply) { held = reply; }, whileOk);
        done = true;
    });
    pumpUntil([&] { return held.has_value(); });
    EXPECT_FALSE(done);
    // Once the condition fails the worker returns std::nullopt without an answer.
    ok = false;
    pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(held->Abandoned());

    // On the UI thread, where nothing else wakes the waiting event loop.
    // The condition stops holding once the call has run, while the sender waits for its answer.
    ok = true;
    held.reset();
    std::atomic<bool> called{false};
    // Flips the condition only after the call has run, so the sender is already waiting when it
    // stops holding.
    std::thread turner([&] {
        EXPECT_TRUE(testing_support::WaitFor([&] { return called.load(); }));
        ok = false;
    });
    answer = bridge.SendAsync<int>({}, [&](UiBridge::Reply<int> reply) {
        held = reply;
        called = true;
    }, whileOk);
    turner.join();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(held->Abandoned());
}

TEST(UiBridgeTest, CallStillQueuedWhenTheMachineClosesNeverRuns)
{
    UiBridge bridge;
    std::stop_source closing;
    // The stop is requested before Send is called.
    closing.request_stop();
    bool ran = false;
    std::optional<int> answer{-1};
    std::thread worker([&] { answer = bridge.Send<int>(closing.get_token(), [&] { ran = true; return 1; }); });
    worker.join();
    // Runs anything that was queued; ran staying false shows the call was dropped, not delayed.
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
        // The Reply is dropped unanswered, which must release the sender with std::nullopt.
        answer = bridge.SendAsync<int>({}, [](UiBridge::Reply<int>) {});
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
}

} // namespace
