/*
 * Tests the predefined I/O dialog, which shows each of its ten numbers as signed hex. OK parses
 * hex, decimal or empty text into values; cancel keeps the originals. An out-of-range entry is
 * reported, and the dialog stays open with that entry's text selected. EditPredefinedIo returns
 * values only after OK. Message boxes are recorded so that any unexpected one fails the test.
 */
#include "machine/ui/predefine_dialog.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace machine;

namespace {

// The values include both ends of the accepted range, -0x8000 and 0x7FFF, along with zero and
// negative numbers.
const PredefinedIo kValues{0x101, 0x102, 0, -0x104, 0x7FFF, 0x201, -0x8000, 0x2AB, 0x210, 0x280};

// Finds the edit whose kavelId equals the field's editId in kPredefinedIoFields, or null.
QLineEdit *edit(QDialog &dialog, std::size_t field)
{
    for (QLineEdit *e : dialog.findChildren<QLineEdit *>())
        if (e->property("kavelId").toInt() == kPredefinedIoFields[field].editId)
            return e;
    return nullptr;
}

// Selecting all and deleting first makes the typed keys replace the whole text through the edit's
// own key handling.
void retype(QLineEdit *target, const char *text)
{
    target->selectAll();
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClicks(target, text);
}

void press(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
}

TEST(PredefineDialog, ShowsEachNumberAsHexAndOkKeepsThemUnchanged)
{
    testing_support::RecordingDialogs dialogs;
    CPredefineDlg dialog(kValues);
    dialog.show();
    // Negatives carry a leading minus, zero shows as "0x0", and hex digits are uppercase.
    const char *shown[] = {"0x101", "0x102", "0x0", "-0x104", "0x7FFF", "0x201", "-0x8000", "0x2AB", "0x210", "0x280"};
    for (std::size_t i = 0; i < kValues.size(); ++i)
        EXPECT_EQ(edit(dialog, i)->text(), QString::fromLatin1(shown[i])) << i;
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values(), kValues);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST(PredefineDialog, OkStoresTheTypedNumbersAndCancelNone)
{
    testing_support::RecordingDialogs dialogs;
    for (const bool ok : {true, false}) {
        CPredefineDlg dialog(kValues);
        dialog.show();
        retype(edit(dialog, 0), "0x108");
        // Decimal "-257" is -0x101, and the empty field 4 stores 0.
        retype(edit(dialog, 9), "-257");
        retype(edit(dialog, 4), "");
        press(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        PredefinedIo expected = kValues;
        if (ok) {
            expected[0] = 0x108;
            expected[9] = -0x101;
            expected[4] = 0;
        }
        EXPECT_EQ(dialog.Values(), expected) << ok;
        EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST(PredefineDialog, AnInvalidNumberIsReportedAndTheDialogStaysOpen)
{
    testing_support::RecordingDialogs dialogs;
    CPredefineDlg dialog(kValues);
    dialog.show();
    retype(edit(dialog, 1), "0x10");
    // 40000 is above 0x7FFF (32767), so it is the only entry reported.
    retype(edit(dialog, 7), "40000");
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialogs.messages(), QStringList{"Ready: \"40000\" is not an I/O number from -0x8000 to 0x7FFF."});
    // A failed OK stores nothing, not even the valid field 1.
    EXPECT_EQ(dialog.Values(), kValues);
    // The rejected text is left selected so it can be retyped.
    EXPECT_EQ(edit(dialog, 7)->selectedText(), "40000");

    retype(edit(dialog, 7), "0x2AC");
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values()[1], 0x10);
    EXPECT_EQ(dialog.Values()[7], 0x2AC);
}

TEST(PredefineDialog, EditingGivesTheNumbersOnlyAfterOk)
{
    testing_support::RecordingDialogs dialogs;
    for (const bool ok : {true, false}) {
        QTimer::singleShot(0, [ok] {
            auto *dialog = qobject_cast<CPredefineDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Lowercase hex "0x1ff" is accepted as 0x1FF.
            retype(edit(*dialog, 2), "0x1ff");
            press(*dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        const std::optional<PredefinedIo> edited = EditPredefinedIo(nullptr, kValues);
        if (ok) {
            PredefinedIo expected = kValues;
            expected[2] = 0x1FF;
            EXPECT_EQ(edited, expected);
        } else {
            EXPECT_EQ(edited, std::nullopt);
        }
    }
}

} // namespace
