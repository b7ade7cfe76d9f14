/*
 * Tests the grid dialog over a buffer file and over a table file, and the define dialog it opens.
 * Each test changes the shown list through Define, Insert, Delete and double-click cell edits,
 * then presses button 1 (accepted) or button 2 (rejected) and compares the list with what the grid
 * stores. The checks show that nothing reaches the grid before OK and that rows failing the
 * buffer's VIN or duplicate check are left out and reported in one message. They also show that
 * texts a table cannot hold are refused where they are typed, or keep the dialog open when they
 * were already in the file.
 */
#include "datasources/buffer_file.h"
#include "datasources/check_errors.h"
#include "datasources/table_file.h"
#include "datasources/ui/grid_define_dialog.h"
#include "datasources/ui/grid_dialog.h"
#include "datasources/ui/grid_edit.h"
#include "tests/datasources/language_texts.h"
#include "tests/datasources/ui/widget_finder.h"
#include "platform/format.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <array>

namespace {

using namespace datasources;
using namespace datasources::ui;
using namespace testing_support;

using Rows = std::vector<QStringList>;

// A grid dialog over a real buffer file, shown so that its list has a layout.
class GridDialogTest : public ::testing::Test {
protected:
    // Only the buffer is opened here; m_table stays empty unless openTable loads it.
    GridDialogTest() { EXPECT_TRUE(m_buffer.Open(m_folder.filePath("grid.bfr"), nullptr)); }

    void open() { open(m_buffer, QStringLiteral("Edit Buffer")); }
    // Opens the dialog over m_table, read from a file "parts.txt" of `bytes`.
    void openTable(const QByteArray &bytes)
    {
        platform::UserMessages messages;
        m_table.Load(m_folder.write("parts.txt", bytes), messages);
        open(m_table, QStringLiteral("parts.txt"));
    }
    // The dialog is resized, shown and given a pass of events before use, so the list has real
    // geometry for cellCenter and for the mouse events that doubleClick sends.
    void open(CGridBase &grid, const QString &caption)
    {
        m_dialog = std::make_unique<CGridDlg>(grid, caption);
        m_dialog->resize(800, 400);
        m_dialog->show();
        QApplication::processEvents();
        m_list = WithId<QTreeWidget>(*m_dialog, CGridDlg::kListId);
        ASSERT_NE(m_list, nullptr);
    }

    // Runs Define and answers its dialog with `names` (their count is the field count) and the
    // VIN and duplicate checks.
    void define(const QStringList &names, bool checks)
    {
        // The field count is set before the names, because name edits past the current count are
        // disabled, as TableHidesOptionsAndClosesUnusedNames shows.
        WhenShown<CGridDefine>([&](CGridDefine &define) {
            WithId<QSpinBox>(define, CGridDefine::kFieldCountId)->setValue(int(names.size()));
            for (int i = 0; i < names.size(); ++i)
                WithId<QLineEdit>(define, CGridDefine::kFirstNameId + i)->setText(names[i]);
            WithId<QCheckBox>(define, CGridDefine::kVinCheckId)->setChecked(checks);
            WithId<QCheckBox>(define, CGridDefine::kDuplicateCheckId)->setChecked(checks);
            Click(define, 1);
        });
        Click(*m_dialog, CGridDlg::kDefineId);
    }

    // Inserts a row at the end and fills its texts.
    void insert(const QStringList &texts)
    {
        // Clearing the selection makes Insert append at the end instead of before a selected row.
        m_list->clearSelection();
        Click(*m_dialog, CGridDlg::kInsertId);
        // The inserted row becomes the current item, so its cells are filled directly.
        QTreeWidgetItem *item = m_list->currentItem();
        for (int column = 0; column < texts.size(); ++column)
            item->setText(column, texts[column]);
    }

    // Reads the list as displayed, row by row over every column, while stored reads the buffer
    // itself.
    Rows shown() const
    {
        Rows rows;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QStringList texts;
            for (int column = 0; column < m_list->columnCount(); ++column)
                texts << m_list->topLevelItem(i)->text(column);
            rows.push_back(texts);
        }
        return rows;
    }

    QStringList titles() const
    {
        QStringList texts;
        for (int column = 0; column < m_list->columnCount(); ++column)
            texts << m_list->headerItem()->text(column);
        return texts;
    }

    Rows stored() const
    {
        Rows rows;
        // Reads m_buffer only; the table tests compare m_table.GetLines instead.
        for (qint64 row = 0; row < m_buffer.GetRowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < m_buffer.GetColumnCount(); ++column)
                texts << m_buffer.GetCell(column, row);
            rows.push_back(texts);
        }
        return rows;
    }

    QStringList storedNames() const
    {
        QStringList names;
        for (int column = 0; column < m_buffer.GetColumnCount(); ++column)
            names << m_buffer.GetColumnName(column);
        return names;
    }

    // Double-clicks the list at `point` of its viewport and answers a cell editor with `text`.
    // Returns whether an editor opened.
    bool doubleClick(QPoint point, const QString &text)
    {
        bool opened = false;
        WhenShown<CGridEdit>([&](CGridEdit &editor) {
            opened = true;
            QLineEdit *edit = WithId<QLineEdit>(editor, CGridEdit::kEditId);
            edit->setText(text);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // A press and release, then the double click as the platform delivers it.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, point);
        // The global position is mapped from the same viewport point, so both positions in the
        // event agree.
        QMouseEvent click(QEvent::MouseButtonDblClick, point, m_list->viewport()->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_list->viewport(), &click);
        QApplication::processEvents();
        // opened becomes true only if an editor showed while the events above were handled.
        return opened;
    }

    QPoint cellCenter(int row, int column) const
    {
        // x is the column's start in the viewport plus half its width, and y is the row's centre,
        // both in viewport coordinates.
        const QRect item = m_list->visualItemRect(m_list->topLevelItem(row));
        const int left = m_list->header()->sectionViewportPosition(column);
        return {left + m_list->columnWidth(column) / 2, item.center().y()};
    }

    ProjectLanguage m_language;
    RecordingDialogs m_dialogs;
    TempFolder m_folder;
    CBufferFile m_buffer;
    CTableFile m_table;
    std::unique_ptr<CGridDlg> m_dialog;
    QTreeWidget *m_list = nullptr;
};

TEST_F(GridDialogTest, DefineEnterDeleteAndEditThenOkWritesExactlyWhatIsShown)
{
    open();
    EXPECT_EQ(m_dialog->windowTitle(), "Edit Buffer");
    EXPECT_EQ(titles(), QStringList{"A"});
    // The three names replace the single default column "A" in the list's titles.
    define({"VIN", "Part", "Lot"}, true);
    EXPECT_EQ(titles(), (QStringList{"VIN", "Part", "Lot"}));
    EXPECT_FALSE(m_buffer.GetDuplicateCheck()); // nothing reaches the grid before OK

    insert({"1M8GDM9AXKP042788", "P1", "L1"});
    insert({"1HGCM82690A004352", "P2", "L2"});
    insert({"JH4KA7561PC008269", "P3", "L3"});
    m_list->setCurrentItem(m_list->topLevelItem(1));
    // Deleting row 1 removes the second VIN, so the third row moves up to row 1, and its third
    // cell is edited next.
    Click(*m_dialog, CGridDlg::kDeleteId);
    ASSERT_TRUE(doubleClick(cellCenter(1, 2), "L3 edited"));
    const Rows expected{{"1M8GDM9AXKP042788", "P1", "L1"}, {"JH4KA7561PC008269", "P3", "L3 edited"}};
    EXPECT_EQ(shown(), expected);

    // OK writes the names, the remaining rows and both checks into the buffer in one step.
    Click(*m_dialog, 1);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(storedNames(), (QStringList{"VIN", "Part", "Lot"}));
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(m_buffer.GetDuplicateCheck());
    EXPECT_TRUE(m_buffer.GetVinCheck());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(GridDialogTest, CancelChangesNothing)
{
    const std::array<QString, 1> record = {"kept"};
    // The buffer starts with one column, one record and its checks off, and the cancelled dialog
    // must leave all three so.
    m_buffer.AddRow(record, false, nullptr);
    open();
    define({"X", "Y"}, true);
    insert({"new", "row"});
    m_list->topLevelItem(0)->setText(0, "changed");
    Click(*m_dialog, 2);
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(storedNames(), QStringList{"A"});
    EXPECT_EQ(stored(), Rows{{"kept"}});
    EXPECT_FALSE(m_buffer.GetDuplicateCheck());
}

TEST_F(GridDialogTest, RowsTheGridRefusesAreLeftOutAndReported)
{
    // Both checks are on before the dialog opens, so the grid applies them to the rows on OK.
    m_buffer.SetDuplicateCheck(true);
    m_buffer.SetVinCheck(true);
    open();
    insert({"1M8GDM9AXKP042788"});
    insert({"1M8GDM9A0KP042789"}); // a wrong check digit
    insert({"1HGCM82690A004352"});
    // Same text as the first row, so it fails the duplicate check.
    insert({"1M8GDM9AXKP042788"});
    Click(*m_dialog, 1);
    // Rows 2 and 4 are dropped, and one message holds one line per dropped row, numbered from 1,
    // giving the text in quotes and ending with the check's error text.
    EXPECT_EQ(stored(), (Rows{{"1M8GDM9AXKP042788"}, {"1HGCM82690A004352"}}));
    ASSERT_EQ(m_dialogs.messages().size(), 1) << m_dialogs.messages().join(u'|').toStdString();
    const QStringList lines = m_dialogs.messages()[0].split(u'\n');
    ASSERT_EQ(lines.size(), 2) << m_dialogs.messages()[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"Record 2 (\"1M8GDM9A0KP042789\")")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(CheckErrorText(kErrorCheckDigit))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"Record 4 (\"1M8GDM9AXKP042788\")")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(CheckErrorText(kErrorDuplicate))) << lines[1].toStdString();
}

TEST_F(GridDialogTest, InsertGoesBeforeTheSelectedRowOrAtTheEnd)
{
    open();
    for (const char *name : {"r1", "r2", "r3"})
        insert({QString::fromLatin1(name)});
    // Row 2 is selected and current, so Insert puts "New Item" before it, and the new row takes
    // the selection.
    m_list->topLevelItem(2)->setSelected(true);
    m_list->setCurrentItem(m_list->topLevelItem(2));
    Click(*m_dialog, CGridDlg::kInsertId);
    EXPECT_EQ(shown(), (Rows{{"r1"}, {"r2"}, {"New Item"}, {"r3"}}));
    EXPECT_EQ(m_list->selectedItems(), QList<QTreeWidgetItem *>{m_list->topLevelItem(2)});

    m_list->clearSelection();
    // Delete with nothing selected shows one message and removes no row.
    Click(*m_dialog, CGridDlg::kDeleteId);
    EXPECT_EQ(m_dialogs.messages(), QStringList{Text(275)});
    EXPECT_EQ(shown().size(), 4u);
}

TEST_F(GridDialogTest, DoubleClickRightOfTheLastColumnDoesNothing)
{
    open();
    insert({"r1"});
    // The point is 20 pixels right of the only column; the assert keeps it inside the viewport, so
    // the empty area is clicked and not a point off the list.
    const QPoint beyond(m_list->columnWidth(0) + 20, cellCenter(0, 0).y());
    ASSERT_LT(beyond.x(), m_list->viewport()->width());
    EXPECT_FALSE(doubleClick(beyond, "x"));
    EXPECT_EQ(shown(), Rows{{"r1"}});
}

TEST_F(GridDialogTest, DefineThatDropsColumnsThenCancelLeavesTheGridWhole)
{
    // The buffer has five columns and one record before the dialog opens.
    m_buffer.Define(5, 100);
    const std::array<QString, 5> record = {"a", "b", "c", "d", "e"};
    m_buffer.AddRow(record, false, nullptr);
    open();
    // Defining three columns cuts the shown row to its first three cells, but Cancel leaves the
    // buffer's five columns and its check as they were.
    define({"A", "B", "C"}, true);
    EXPECT_EQ(shown(), (Rows{{"a", "b", "c"}}));
    Click(*m_dialog, 2);
    EXPECT_EQ(m_buffer.GetColumnCount(), 5);
    EXPECT_FALSE(m_buffer.GetDuplicateCheck());
    EXPECT_EQ(stored(), (Rows{{"a", "b", "c", "d", "e"}}));
}

TEST_F(GridDialogTest, TextsATableCannotHoldAreRefusedWhereTheyAreEntered)
{
    openTable("Key\tName\r\nK1\tbolt\r\n");

    // A newline in a cell is refused at once: the message shows it as ^J and the cell keeps its
    // old text.
    ASSERT_TRUE(doubleClick(cellCenter(0, 1), "x\ny"));
    EXPECT_EQ(m_dialogs.messages(), QStringList{platform::Format(Text(360), u"x^Jy")});
    EXPECT_EQ(shown(), (Rows{{"K1", "bolt"}}));
    ASSERT_TRUE(doubleClick(cellCenter(0, 0), "K\t1"));
    EXPECT_EQ(m_dialogs.messages().value(1), platform::Format(Text(360), u"K^I1"));
    ASSERT_TRUE(doubleClick(cellCenter(0, 1), "nut"));
    EXPECT_EQ(shown(), (Rows{{"K1", "nut"}}));

    m_dialogs.clear();
    // A carriage return in a field name is refused as ^M, and the whole definition is dropped, so
    // Size is not added either.
    define({"Key", "Na\rme", "Size"}, false);
    EXPECT_EQ(m_dialogs.messages(), QStringList{platform::Format(Text(360), u"Na^Mme")});
    EXPECT_EQ(titles(), (QStringList{"Key", "Name"}));

    Click(*m_dialog, 1);
    // GetLines holds the header and rows tab-separated with no line endings; Save writes them with
    // CRLF.
    EXPECT_EQ(m_table.GetLines(), (QStringList{"Key\tName", "K1\tnut"}));
    platform::UserMessages messages;
    ASSERT_TRUE(m_table.Save(messages));
    EXPECT_EQ(m_folder.read("parts.txt"), "Key\tName\r\nK1\tnut\r\n");
    EXPECT_TRUE(messages.empty());
    // Only the define message recorded after the clear remains.
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

TEST_F(GridDialogTest, ACellTheTableCannotHoldKeepsTheDialogOpenUntilItIsChanged)
{
    // A line break that a hand-edited file has inside a line.
    openTable("Key\tName\r\nK1\tbo\rlt\r\nK2\tnut\r\n");

    // OK with a cell the table cannot hold shows the message, keeps the dialog open, makes the
    // offending row current and leaves the table's lines untouched.
    Click(*m_dialog, 1);
    EXPECT_EQ(m_dialogs.messages(), QStringList{platform::Format(Text(360), u"bo^Mlt")});
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_list->currentItem(), m_list->topLevelItem(0));
    EXPECT_EQ(m_table.GetLines(), (QStringList{"Key\tName", "K1\tbo\rlt", "K2\tnut"}));

    // Once the cell is changed, OK is accepted and the corrected lines reach the table.
    ASSERT_TRUE(doubleClick(cellCenter(0, 1), "bolt"));
    Click(*m_dialog, 1);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_table.GetLines(), (QStringList{"Key\tName", "K1\tbolt", "K2\tnut"}));
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

// Over a table the maximum, both checks and auto-roll are hidden. Name edits past the table's
// three fields hold default letters, "D" for the fourth and "P" for the sixteenth, and stay
// disabled until the count grows.
TEST(GridDefineTest, TableHidesOptionsAndClosesUnusedNames)
{
    ProjectLanguage language;
    TempFolder folder;
    CTableFile table;
    platform::UserMessages messages;
    table.Load(folder.write("t.txt", "Key\tName\tSize\r\nK\tn\t1\r\n"), messages);
    CGridDefine dialog(ReadGridDefinition(table));
    dialog.show();
    for (int id : {CGridDefine::kMaximumId, CGridDefine::kMaximumLabelId, CGridDefine::kVinCheckId,
                   CGridDefine::kDuplicateCheckId, CGridDefine::kAutoRollId})
        EXPECT_FALSE(WithId(dialog, id)->isVisible()) << id;
    QLineEdit *fourth = WithId<QLineEdit>(dialog, CGridDefine::kFirstNameId + 3);
    EXPECT_EQ(WithId<QLineEdit>(dialog, CGridDefine::kFirstNameId + 2)->text(), "Size");
    EXPECT_EQ(fourth->text(), "D");
    EXPECT_EQ(WithId<QLineEdit>(dialog, CGridDefine::kFirstNameId + 15)->text(), "P");
    EXPECT_FALSE(fourth->isEnabled());
    // Raising the count to four enables the fourth edit and no more.
    WithId<QSpinBox>(dialog, CGridDefine::kFieldCountId)->stepUp();
    EXPECT_TRUE(fourth->isEnabled());
    EXPECT_FALSE(WithId(dialog, CGridDefine::kFirstNameId + 4)->isEnabled());
}

TEST(GridDefineTest, SaveToEmptiesABufferWithTheNewFieldsAndOptions)
{
    RecordingDialogs dialogs;
    TempFolder folder;
    CBufferFile buffer;
    ASSERT_TRUE(buffer.Open(folder.filePath("b.bfr"), nullptr));
    const std::array<QString, 1> record = {"x"};
    buffer.AddRow(record, false, nullptr);
    CGridDefine dialog(ReadGridDefinition(buffer));
    dialog.show();
    // Auto-roll is shown for a buffer, and the maximum spin box stops at 9999.
    EXPECT_TRUE(WithId(dialog, CGridDefine::kAutoRollId)->isVisible());
    EXPECT_EQ(WithId<QSpinBox>(dialog, CGridDefine::kMaximumId)->maximum(), 9999);
    WithId<QSpinBox>(dialog, CGridDefine::kFieldCountId)->setValue(2);
    WithId<QLineEdit>(dialog, CGridDefine::kFirstNameId + 1)->setText("Second");
    WithId<QSpinBox>(dialog, CGridDefine::kMaximumId)->setValue(50);
    WithId<QCheckBox>(dialog, CGridDefine::kAutoRollId)->setChecked(true);
    // SaveTo redefines the buffer: the record is dropped, and the new count, names, maximum and
    // auto-roll take effect.
    dialog.SaveTo(buffer);
    EXPECT_EQ(buffer.GetRowCount(), 0);
    EXPECT_EQ(buffer.GetColumnCount(), 2);
    EXPECT_EQ(buffer.GetColumnName(1), "Second");
    EXPECT_EQ(buffer.GetMaxRows(), 50);
    EXPECT_TRUE(buffer.GetAutoRoll());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
