/*
 * Drives platform::QtUserDialogs, lent as the UserDialogs service for each test, through AlertBox
 * and ShowMessage called from worker threads and from the UI thread. The test thread pumps events
 * while workers block, finds the visible CMessage or QMessageBox top-level widgets and answers
 * them with keys, button clicks or close. Each worker's answer is checked after it is joined. The
 * fixture's destructor deletes dialogs queued for deferred deletion, so none carries over into the
 * next test.
 */
#include "platform/format.h"
#include "platform/service.h"
#include "platform/ui/alert_dialog.h"
#include "platform/ui/qt_user_dialogs.h"
#include "platform/worker_stop.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace {

using platform::CMessage;

// Runs events in slices of up to 5 ms and has no timeout: a condition that never holds hangs the
// test.
template <typename F>
void pumpUntil(F done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
}

// Only visible widgets count, so a closed dialog awaiting deletion is not found again.
template <typename T>
QList<T *> openDialogs()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    return found;
}

// Returns the first visible alert whose caption matches, or null.
CMessage *alertWithCaption(const QString &caption)
{
    for (CMessage *alert : openDialogs<CMessage>())
        if (alert->m_strCaption == caption)
            return alert;
    return nullptr;
}

class QtUserDialogsTest : public ::testing::Test {
protected:
    // The message box test expects this name as the box's title.
    QtUserDialogsTest() { QCoreApplication::setApplicationName(QStringLiteral("Kavelmark")); }
    ~QtUserDialogsTest() override
    {
        // Deletes dialogs closed with deleteLater so they do not stay among the top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    platform::QtUserDialogs m_dialogs;
    // Declared after m_dialogs, so the service is withdrawn before the dialogs object is
    // destroyed.
    platform::ServiceRegistration m_installed = platform::Service<platform::UserDialogs>::Lend(m_dialogs);
};

TEST_F(QtUserDialogsTest, AlertsOfTwoWorkersAreOpenAtOnceAndAnsweredInAnyOrder)
{
    std::atomic<int> first{0}, second{0};
    std::thread one([&] { first = platform::AlertBox("USB1", platform::Format(u"Stroke %d failed", 3)); });
    std::thread two([&] { second = platform::AlertBox("USB2", "Motor stalled"); });
    // Both workers are blocked in AlertBox before anything is answered.
    pumpUntil([] { return openDialogs<CMessage>().size() == 2; });

    // The UI keeps running its events while both alerts wait for an answer.
    bool timerFired = false;
    // A zero-delay timer firing shows the event loop is not held up by the two waiting alerts.
    QTimer::singleShot(0, [&] { timerFired = true; });
    pumpUntil([&] { return timerFired; });

    CMessage *usb1 = alertWithCaption("USB1");
    CMessage *usb2 = alertWithCaption("USB2");
    ASSERT_TRUE(usb1 && usb2);
    EXPECT_EQ(usb1->windowTitle(), u"Alert USB1");
    QLabel *text = nullptr;
    for (QLabel *label : usb1->findChildren<QLabel *>())
        if (label->property("kavelId").toInt() == 1098)
            text = label;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), u"Stroke 3 failed");

    QTest::keyClick(usb2, Qt::Key_Escape); // the later alert answers first
    two.join();
    EXPECT_EQ(second, platform::IDCANCEL);
    // Still 0: the first worker remains blocked after the second has been answered.
    EXPECT_EQ(first, 0);

    // Return answers IDIGNORE; the test that answers on the UI thread gets the same from Enter.
    QTest::keyClick(usb1, Qt::Key_Return);
    one.join();
    EXPECT_EQ(first, platform::IDIGNORE);
}

TEST_F(QtUserDialogsTest, AbortButtonAndCloseBoxAnswers)
{
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = platform::AlertBox("", "text"); });
    pumpUntil([] { return openDialogs<CMessage>().size() == 1; });
    CMessage *alert = openDialogs<CMessage>().front();
    // An empty caption still yields the "Alert " prefix, with its trailing space.
    EXPECT_EQ(alert->windowTitle(), u"Alert ");
    for (QPushButton *button : alert->findChildren<QPushButton *>())
        if (button->property("kavelId").toInt() == platform::IDABORT)
            button->click();
    worker.join();
    EXPECT_EQ(answer, platform::IDABORT);

    std::thread closer([&] { answer = platform::AlertBox("USB1", "text"); });
    pumpUntil([] { return openDialogs<CMessage>().size() == 1; });
    // Closing the window without a button answers IDCANCEL.
    openDialogs<CMessage>().front()->close();
    closer.join();
    EXPECT_EQ(answer, platform::IDCANCEL);
}

// The operator never answers; the machine of the worker that raised the alert closes. The
// alert must let the worker go (so that the worker can be joined) and close.
TEST_F(QtUserDialogsTest, ClosingTheWorkersMachineReleasesItsAlert)
{
    std::stop_source machine;
    std::atomic<int> answer{0};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        // The worker runs AlertBox under ScopedWorkerStop with the machine's stop token.
        platform::ScopedWorkerStop stop(machine.get_token());
        answer = platform::AlertBox("USB1", "waiting for the operator");
        returned = true;
    });
    pumpUntil([] { return openDialogs<CMessage>().size() == 1; });
    machine.request_stop();
    // The deadline stops a release that never comes from hanging the test; the EXPECTs below then
    // report it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pumpUntil([&] {
        return (returned && openDialogs<CMessage>().isEmpty()) || std::chrono::steady_clock::now() > deadline;
    });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(openDialogs<CMessage>().isEmpty());
    for (CMessage *alert : openDialogs<CMessage>())
        alert->close(); // lets a worker stuck in a faulty build go
    worker.join();
    // A released alert answers IDCANCEL.
    EXPECT_EQ(answer, platform::IDCANCEL);
}

TEST_F(QtUserDialogsTest, AlertOnTheUiThreadWaitsForItsAnswer)
{
    // This runs only while AlertBox on the UI thread keeps processing events as it waits.
    QTimer::singleShot(0, [] {
        pumpUntil([] { return openDialogs<CMessage>().size() == 1; });
        QTest::keyClick(openDialogs<CMessage>().front(), Qt::Key_Enter);
    });
    EXPECT_EQ(platform::AlertBox("USB1", "on the UI thread"), platform::IDIGNORE);
}

TEST_F(QtUserDialogsTest, MessageBoxFromAWorkerGivesTheButtonsAnswer)
{
    std::atomic<int> answer{0};
    std::thread worker([&] {
        // The bold tags are meant to show literally: the box is expected to use plain text.
        answer = platform::ShowMessage("<b>Continue?</b>", platform::MessageButtons::YesNo,
                                       platform::MessageIcon::Question);
    });
    pumpUntil([] { return openDialogs<QMessageBox>().size() == 1; });
    QMessageBox *box = openDialogs<QMessageBox>().front();
    EXPECT_EQ(box->windowTitle(), u"Kavelmark");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::Yes)->click();
    worker.join();
    EXPECT_EQ(answer, platform::IDYES);
}

} // namespace
