/*
 * Tests the machine selection dialog, which shows an available list and a selected list, each
 * sorted. Arrow buttons move the chosen entry from one list to the other, and choosing in one list
 * clears the choice in the other. OK yields the selected names joined by commas with any ":suffix"
 * dropped, and cancel yields nothing. The fixture shows the dialog so that mouse clicks reach the
 * list items. EditMachineList is driven by a zero-delay timer that clicks a button in the modal
 * dialog.
 */
#include "machine/ui/machine_select_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace machine;

namespace {

class MacSelDialogTest : public ::testing::Test {
protected:
    MacSelDialogTest() { m_dialog.show(); }

    // Finds the child of type W whose kavelId property equals id, or null.
    template <typename W>
    W *control(int id)
    {
        for (W *w : m_dialog.findChildren<W *>())
            if (w->property("kavelId").toInt() == id)
                return w;
        return nullptr;
    }
    QListWidget *available() { return control<QListWidget>(1077); }
    QListWidget *selected() { return control<QListWidget>(1107); }
    static QStringList texts(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Clicks the centre of the row on the viewport as a user would, so the dialog's selection
    // handling runs.
    void choose(QListWidget *list, int row)
    {
        const QRect place = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }
    void press(int id) { QTest::mouseClick(control<QPushButton>(id), Qt::LeftButton); }
    void press(QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(m_dialog.findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
    }

    // The dialog starts with USB3 and USB2 available, and USB4:spare and USB1 selected, each given
    // out of order.
    CMacSelDlg m_dialog{MachineChoice({"USB3", "USB2"}, {"USB4:spare", "USB1"})};
};

TEST_F(MacSelDialogTest, ShowsBothListsSorted)
{
    EXPECT_EQ(texts(available()), (QStringList{"USB2", "USB3"}));
    EXPECT_EQ(texts(selected()), (QStringList{"USB1", "USB4:spare"}));
}

TEST_F(MacSelDialogTest, ArrowsMoveTheChosenEntryAndOkGivesTheList)
{
    press(1109); // nothing chosen: nothing moves
    EXPECT_EQ(texts(available()).size(), 2);

    // Row 1 of the sorted available list is USB3; 1109 moves it across.
    choose(available(), 1);
    press(1109);
    EXPECT_EQ(texts(available()), QStringList{"USB2"});
    EXPECT_EQ(texts(selected()), (QStringList{"USB1", "USB3", "USB4:spare"}));

    // Row 0 of the sorted selected list is USB1; 1110 moves it back.
    choose(selected(), 0);
    press(1110);
    EXPECT_EQ(texts(available()), (QStringList{"USB1", "USB2"}));
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);
    // The ":spare" suffix is dropped from the result.
    EXPECT_EQ(m_dialog.List(), "USB3,USB4");
}

TEST_F(MacSelDialogTest, ChoosingInOneListClearsTheOther)
{
    choose(available(), 0);
    choose(selected(), 1);
    EXPECT_TRUE(available()->selectedItems().isEmpty());
    EXPECT_EQ(selected()->selectedItems().size(), 1);
    choose(available(), 1);
    EXPECT_TRUE(selected()->selectedItems().isEmpty());
    // "<<" now has nothing to move.
    press(1110);
    EXPECT_EQ(texts(selected()).size(), 2);
}

TEST_F(MacSelDialogTest, CancelGivesNoList)
{
    choose(available(), 0);
    press(1109);
    press(QDialogButtonBox::Cancel);
    EXPECT_EQ(m_dialog.result(), QDialog::Rejected);
    // Cancel gives an empty list even though USB2 had been moved.
    EXPECT_TRUE(m_dialog.List().isEmpty());
}

TEST(MacSelDialog, EditingGivesTheListOnlyAfterOk)
{
    for (const bool ok : {true, false}) {
        // The timer fires once the modal loop inside EditMachineList is running and clicks OK or
        // Cancel in it.
        QTimer::singleShot(0, [ok] {
            auto *dialog = qobject_cast<CMacSelDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QPushButton *button = dialog->findChild<QDialogButtonBox *>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        const std::optional<QString> list = EditMachineList(nullptr, MachineChoice({"USB2"}, {"USB1:a", "LPT1"}));
        // "USB1:a" loses its suffix and sorts after LPT1.
        EXPECT_EQ(list, ok ? std::optional<QString>("LPT1,USB1") : std::nullopt);
    }
}

} // namespace
