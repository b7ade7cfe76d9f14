/*
 * Tests the count dialog on its own and through a job-thread prompt. Used directly, OK accepts
 * only a whole number, and surrounding spaces are allowed. The caption and label follow the loaded
 * language. A worker thread's AskCount opens the dialog while this thread runs the event loop,
 * finds the shown dialog and answers it. The worker then gets the typed count, or nullopt when its
 * stop is requested first.
 */
#include "machine/ui/count_dialog.h"
#include "platform/worker_stop.h"
#include "tests/support/scoped_language.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>

using namespace machine;

namespace {

// Scans the top-level widgets for a visible CCountDlg and returns the first one, or null. Hidden
// dialogs are skipped, so a dialog that has already closed does not count.
CCountDlg *shownCountDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<CCountDlg *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The count dialog once a job thread has opened it; null when none opens.
CCountDlg *openCountDialog()
{
    CCountDlg *dialog = nullptr;
    // qWaitFor runs the event loop while it polls, which lets a dialog opened on behalf of another
    // thread appear. The lambda stores the match so it can be returned.
    return QTest::qWaitFor([&] { return (dialog = shownCountDialog()) != nullptr; }, testing_support::kWaitPatienceMs)
               ? dialog
               : nullptr;
}

TEST(CountDialog, OkTakesOnlyAWholeNumber)
{
    CCountDlg dialog(1);
    auto *edit = dialog.findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "1");
    // "two" is not a number, so accept leaves the result unaccepted and Count keeps the initial 1.
    edit->setText("two");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Count(), 1);
    // Surrounding spaces are tolerated: " 12 " is taken as 12.
    edit->setText(" 12 ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Count(), 12);
}

// Its template id names the Call dialog's "Task"; the count dialog asks for a quantity.
TEST(CountDialog, CaptionAndLabelAskForTheQuantityInEachLanguage)
{
    const std::pair<const char *, const char16_t *> languages[] = {{"English", u"Quantity"}, {"Deutsch", u"Anzahl"}};
    for (const auto &[language, word] : languages) {
        // The language stays loaded only for this iteration, so each language is checked on a
        // freshly built dialog.
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), QString::fromLatin1(language));
        ASSERT_TRUE(loaded.loaded());
        CCountDlg dialog(3);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(word)) << language;
        auto *label = dialog.findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf16(word)) << language;
    }
}

TEST(CountDialog, AJobThreadGetsTheOperatorsCountOrNothingWhenItsMachineCloses)
{
    QtCountPrompt prompt;
    // The prompt runs on the worker with that thread's stop token held by a ScopedWorkerStop for
    // the whole AskCount call. The second half of the test relies on this.
    auto ask = [&prompt](std::stop_token stop) {
        const platform::ScopedWorkerStop workerStop(stop);
        return prompt.AskCount(1);
    };

    std::promise<std::optional<int>> answered;
    // The worker blocks in AskCount while this thread finds and answers the dialog.
    std::jthread worker([&](std::stop_token stop) { answered.set_value(ask(stop)); });
    CCountDlg *dialog = openCountDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>()->setText("3");
    dialog->accept();
    auto answer = answered.get_future();
    // A zero-timeout poll inside qWaitFor keeps events flowing on this thread while the worker's
    // answer arrives.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, testing_support::kWaitPatienceMs));
    EXPECT_EQ(answer.get(), std::optional<int>(3));
    worker.join();

    std::promise<std::optional<int>> stopped;
    std::jthread closing([&](std::stop_token stop) { stopped.set_value(ask(stop)); });
    ASSERT_NE(openCountDialog(), nullptr);
    // Stop is requested while the dialog is still open. The worker must then return nullopt
    // instead of a count.
    closing.request_stop();
    EXPECT_EQ(stopped.get_future().get(), std::nullopt);
    closing.join();
    // The dialog may vanish only after the worker has returned, so its closing is awaited.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownCountDialog() == nullptr; }, testing_support::kWaitPatienceMs));
}

} // namespace
