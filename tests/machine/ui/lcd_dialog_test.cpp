#include "machine/ui/lcd_dialog.h"
#include "tests/machine/recording_machine.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace machine;
using machine_testing::RecordingLcdMachine;
using Calls = std::vector<std::string>;

namespace {

TEST(LcdDialog, TheEditShowsOnlyWhatReachedTheLcd)
{
    RecordingLcdMachine m;
    CLcdDlg dialog(m, 3, "Serial?");
    auto *edit = dialog.findChild<CLcdEdit *>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "A\tB");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "CDE");
    EXPECT_EQ(edit->text(), "ACD");
    EXPECT_EQ(m.calls, (Calls{"WA", "WB", "C16/40", "W ", "C16/40", "WC", "WD"}));
}

TEST(LcdDialog, OkAnswersTheTypedTextAndCancelNothing)
{
    RecordingLcdMachine m;
    CLcdDlg dialog(m, 8, "Serial?");
    QTest::keyClicks(dialog.findChild<CLcdEdit *>(), "42");
    dialog.accept();
    EXPECT_EQ(dialog.Answer(), "42");
    dialog.reject();
    EXPECT_EQ(dialog.Answer(), "");
}

} // namespace
