/*
 * Tests the LCD input dialog against a machine that records each call. Keystrokes appear in the
 * edit only as far as they are sent to the LCD, and OK or cancel decides the answer. Under each
 * language the caption is translated while the caller's question is shown unchanged.
 */
#include "machine/ui/lcd_dialog.h"
#include "tests/machine/recording_machine.h"
#include "tests/support/scoped_language.h"

#include <gtest/gtest.h>

#include <QLabel>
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
    // The tab sends nothing, and backspace shows up as C16/40, a blank write and C16/40 again. "E"
    // is neither sent nor shown, because it would exceed the length of 3.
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
    // A later reject clears the answer that OK had set.
    dialog.reject();
    EXPECT_EQ(dialog.Answer(), "");
}

// Relabelled from the language file, the dialog keeps the caller's question and takes a caption
// of its own (its template id names no dialog text).
TEST(LcdDialog, ShowsTheCallersQuestionUnderItsCaptionInEachLanguage)
{
    const std::pair<const char *, const char16_t *> languages[] = {{"English", u"Get LCD"}, {"Deutsch", u"LCD-Eingabe"}};
    for (const auto &[language, caption] : languages) {
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), QString::fromLatin1(language));
        ASSERT_TRUE(loaded.loaded());
        RecordingLcdMachine m;
        CLcdDlg dialog(m, 8, "Serial number?");
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(caption)) << language;
        const auto *label = dialog.findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), u"Serial number?") << language;
    }
}

} // namespace
