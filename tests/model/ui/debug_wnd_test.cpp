#include "model/ui/debug_wnd.h"

#include "model/debug_log.h"

#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace {

template <typename T = QPushButton>
T *control(QWidget *dialog, int id)
{
    for (T *child : dialog->findChildren<T *>())
        if (child->property("kavelId").toInt() == id)
            return child;
    return nullptr;
}

TEST(DebugWndTest, WorkerLinesArriveWithoutTheWorkerWaitingForTheUi)
{
    QPointer<model::CDebugWnd> window = new model::CDebugWnd(nullptr);
    window->show();
    std::thread worker([] {
        for (const char16_t *text : {u"a", u"a", u"a", u"b"})
            model::DebugLog(QStringView(text));
    });
    worker.join(); // the UI thread has not run a single event meanwhile
    EXPECT_TRUE(window->List().Lines().isEmpty());

    QCoreApplication::processEvents();
    const QStringList lines = window->List().Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(u" a"));
    EXPECT_TRUE(lines[1].endsWith(u" (x3)"));
    EXPECT_TRUE(lines[2].endsWith(u" b"));
    EXPECT_EQ(control<QListView>(window, 1077)->model()->rowCount(), 3);

    control(window, 2102)->click(); // Clear
    EXPECT_TRUE(window->List().Lines().isEmpty());
    delete window;
}

TEST(DebugWndTest, TestInterruptIsGreyedUntilAMachineExists)
{
    model::CDebugWnd window(nullptr);
    QPushButton *test = control(&window, 2105);
    ASSERT_NE(test, nullptr);
    EXPECT_FALSE(test->isEnabled());
    QSignalSpy asked(&window, &model::CDebugWnd::testInterruptRequested);
    window.SetMachineAvailable(true);
    test->click();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(window.windowTitle(), u"Debug Window");
    for (int id : {3, 2})
        EXPECT_NE(control(&window, id), nullptr) << id;
}

TEST(DebugWndTest, CloseDestroysTheWindowAndLinesGoToStandardErrorAgain)
{
    QPointer<model::CDebugWnd> window = new model::CDebugWnd(nullptr);
    window->show();
    control(window, 2)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    // The log folds a line repeated on one thread into a count, so a different line follows:
    // a run of this test after another still writes its line whole.
    ::testing::internal::CaptureStderr();
    model::DebugLog(u"after close");
    model::DebugLog(u"closed");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("after close"), std::string::npos);
}

} // namespace
