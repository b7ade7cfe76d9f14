#include "machine/ui/count_dialog.h"
#include "platform/worker_stop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>

using namespace machine;

namespace {

CCountDlg *openCountDialog()
{
    for (int i = 0; i < 3000; ++i) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<CCountDlg *>(w); dialog && dialog->isVisible())
                return dialog;
        QTest::qWait(5);
    }
    return nullptr;
}

TEST(CountDialog, OkTakesOnlyAWholeNumber)
{
    CCountDlg dialog(1);
    auto *edit = dialog.findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "1");
    edit->setText("two");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Count(), 1);
    edit->setText(" 12 ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Count(), 12);
}

TEST(CountDialog, AJobThreadGetsTheOperatorsCountOrNothingWhenItsMachineCloses)
{
    QtCountPrompt prompt;
    auto ask = [&prompt](std::stop_token stop) {
        const platform::ScopedWorkerStop workerStop(stop);
        return prompt.AskCount(1);
    };

    std::promise<std::optional<int>> answered;
    std::jthread worker([&](std::stop_token stop) { answered.set_value(ask(stop)); });
    CCountDlg *dialog = openCountDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>()->setText("3");
    dialog->accept();
    auto answer = answered.get_future();
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    EXPECT_EQ(answer.get(), std::optional<int>(3));
    worker.join();

    std::promise<std::optional<int>> stopped;
    std::jthread closing([&](std::stop_token stop) { stopped.set_value(ask(stop)); });
    ASSERT_NE(openCountDialog(), nullptr);
    closing.request_stop();
    EXPECT_EQ(stopped.get_future().get(), std::nullopt);
    closing.join();
    QTest::qWait(20);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<CCountDlg *>(w) && w->isVisible());
}

} // namespace
