/*
 * Tests ProgressWindow through the Qt windows it shows, by finding the visible top-level CProgress
 * windows and checking their text, position and title. The calls come from the UI thread in one
 * test and from a worker thread in the others. Worker runs each step on its own thread while run()
 * keeps processing UI events, so work the window hands to the UI thread through the UiBridge is
 * handled while the test waits. A stop request on the machine's stop_source closes the window, and
 * so does a ProgressWindow destroyed on the worker.
 */
#include "machine/ui/progress_window.h"
#include "platform/worker_stop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <future>
#include <thread>

using namespace machine;

namespace {

// The progress windows on screen.
QList<CProgress *> shownWindows()
{
    QList<CProgress *> shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<CProgress *>(w); p && p->isVisible())
            shown << p;
    return shown;
}

// True only when exactly one progress window is visible and it shows this text and position, so a
// second stray window also fails the check.
bool oneWindowShows(const QString &text, int pos)
{
    const QList<CProgress *> shown = shownWindows();
    return shown.size() == 1 && shown.front()->Text() == text && shown.front()->Pos() == pos;
}

// Runs `step` on the worker and waits for it while the UI thread goes on handling events.
class Worker {
public:
    // The thread takes one step at a time from m_steps, and an empty function ends its loop.
    // m_steps is replaced before the step runs so that, once m_done is set, the next run() finds
    // an unsatisfied promise.
    explicit Worker(std::stop_token stop)
        : m_thread([this, stop](std::stop_token) {
              // Steps run under a ScopedWorkerStop made from the token passed in, not from the
              // jthread's own token, which the lambda ignores.
              platform::ScopedWorkerStop scope(stop);
              for (;;) {
                  std::function<void()> step = m_steps.get_future().get();
                  if (!step)
                      return;
                  m_steps = {};
                  step();
                  m_done.set_value();
              }
          })
    {
    }
    // Hands over an empty step so the loop returns. m_thread, declared last, is then destroyed
    // first and joins the thread.
    ~Worker() { m_steps.set_value({}); }
    // Waits in 1 ms slices and processes events between them, so a step that hands work to the UI
    // thread and waits for it does not hang.
    void run(std::function<void()> step)
    {
        m_done = {};
        // m_done is reset before the step is handed over, because the worker sets it only after
        // taking the step.
        std::future<void> done = m_done.get_future();
        m_steps.set_value(std::move(step));
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QCoreApplication::processEvents();
    }

private:
    std::promise<std::function<void()>> m_steps;
    std::promise<void> m_done;
    // Declared after both promises, so the thread starts only once they exist.
    std::jthread m_thread;
};

TEST(ProgressWindow, ShowsTextAndPositionAndCloses)
{
    platform::UiBridge bridge;
    ProgressWindow progress(bridge);
    progress.Open("Simplex");
    // ASSERT, because the lines that follow use the window it found.
    ASSERT_TRUE(oneWindowShows("Simplex", 0));
    CProgress *window = shownWindows().front();
    EXPECT_EQ(window->windowTitle(), "Sending...");
    EXPECT_EQ(window->parentWidget(), nullptr);
    progress.SetPos(42);
    EXPECT_TRUE(oneWindowShows("Simplex", 42));
    progress.SetPos(250);
    // A position of 250 shows as 100.
    EXPECT_TRUE(oneWindowShows("Simplex", 100));
    progress.Close();
    // Close hides the window at once, but deletion may come only once events run, hence the
    // qWaitFor below.
    EXPECT_TRUE(shownWindows().isEmpty());
    // The closed window is deleted.
    EXPECT_TRUE(QTest::qWaitFor([] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::none_of(windows.begin(), windows.end(), [](QWidget *w) { return qobject_cast<CProgress *>(w); });
    }));
}

TEST(ProgressWindow, AWorkerDrivesItWithoutWaitingAndItsMachineClosesIt)
{
    platform::UiBridge bridge;
    std::stop_source machineStop;
    Worker worker(machineStop.get_token());
    std::unique_ptr<ProgressWindow> progress;
    // Open and SetPos called from the worker hand their work to the UI thread without waiting, so
    // the window is checked with qWaitFor.
    worker.run([&] {
        progress = std::make_unique<ProgressWindow>(bridge);
        progress->Open("Logo");
        progress->SetPos(10);
        progress->SetPos(85);
    });
    // Only the last position, 85, is expected once the handed-over calls have run.
    EXPECT_TRUE(QTest::qWaitFor([] { return oneWindowShows("Logo", 85); }));

    machineStop.request_stop(); // the machine closes
    // Checked without waiting, because the stop closes the window before request_stop returns.
    EXPECT_TRUE(shownWindows().isEmpty());
    // A worker that goes on after the stop opens nothing again.
    // What the worker hands to the UI thread is handled in order: once a call it sends after
    // them has been answered, whatever Open and SetPos handed over has run too.
    worker.run([&] {
        progress->Open("Again");
        progress->SetPos(90);
        // Send blocks until the UI thread answers, which marks that the earlier Open and SetPos
        // have been handled.
        bridge.Send<bool>(std::stop_token(), [] { return true; });
    });
    EXPECT_TRUE(shownWindows().isEmpty());
    // The ProgressWindow is destroyed on the worker, the thread that made it.
    worker.run([&] { progress.reset(); });
}

TEST(ProgressWindow, GoingAwayClosesTheWindow)
{
    platform::UiBridge bridge;
    std::stop_source machineStop;
    Worker worker(machineStop.get_token());
    std::unique_ptr<ProgressWindow> progress;
    worker.run([&] {
        progress = std::make_unique<ProgressWindow>(bridge);
        progress->Open("Left open");
    });
    EXPECT_TRUE(QTest::qWaitFor([] { return oneWindowShows("Left open", 0); }));
    // Destroying the ProgressWindow without calling Close still removes its window once the UI
    // thread has handled it.
    worker.run([&] { progress.reset(); });
    EXPECT_TRUE(QTest::qWaitFor([] { return shownWindows().isEmpty(); }));
}

} // namespace
