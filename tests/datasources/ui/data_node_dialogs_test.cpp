/*
 * Tests the buffer and table node dialogs: which operation button each stored letter selects, how
 * the column labels and edits follow the open buffer or the chosen table, and whether the table
 * cache keeps what a dialog loaded. A PathChooser lent as the BufferChooser service acts for the
 * operator when a dialog finds no buffer, and it counts each request. The fixture creates the
 * "table" subfolder the table dialogs read from, and on teardown drops the buffer and the table
 * cache.
 */
#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/table_file.h"
#include "datasources/ui/buffer_dialog.h"
#include "datasources/ui/table_dialog.h"
#include "model/data_nodes.h"
#include "platform/service.h"
#include "tests/datasources/language_texts.h"
#include "tests/datasources/ui/widget_finder.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <array>

namespace {

using namespace datasources;
using namespace datasources::ui;
using namespace testing_support;

// Opens the buffer at `path` when asked, or declines with an empty path.
class PathChooser : public BufferChooser {
public:
    // Every call is counted, and a buffer is opened only when m_path is set, so an empty path acts
    // as a declined choice.
    void ChooseBuffer() override
    {
        ++m_asked;
        if (!m_path.isEmpty())
            OpenBuffer(nullptr, m_path);
    }
    QString m_path;
    int m_asked = 0;
};

class DataNodeDialogTest : public ::testing::Test {
protected:
    DataNodeDialogTest() { QDir(m_folder.path()).mkdir("table"); }
    ~DataNodeDialogTest() override
    {
        DestroyBuffer();
        FreeTableFiles();
    }

    // Shown labels and enabled edits of the column rows.
    static QStringList shownLabels(QWidget &dialog)
    {
        QStringList texts;
        // There are 16 column rows with labels at ids 1101 to 1116; a row without a column has a
        // hidden label and adds nothing.
        for (int i = 0; i < 16; ++i)
            if (QLabel *label = WithId<QLabel>(dialog, 1101 + i); !label->isHidden())
                texts << label->text();
        return texts;
    }
    static int shownEdits(QWidget &dialog)
    {
        int count = 0;
        // Edits sit at ids 1080 to 1095, and each one that is not hidden counts once.
        for (int i = 0; i < 16; ++i)
            count += WithId(dialog, 1080 + i)->isHidden() ? 0 : 1;
        return count;
    }

    void openBuffer()
    {
        // Opens the buffer in the working folder, then gives it three named columns for the
        // dialogs to label.
        const auto buffer = OpenBuffer(nullptr, m_folder.filePath("b.bfr"));
        ASSERT_NE(buffer, nullptr);
        buffer->Define(3, 100);
        const std::array<QString, 3> names = {"Serial", "Part", "Lot"};
        buffer->SetColumnNames(names);
    }

    ProjectLanguage m_language;
    RecordingDialogs m_dialogs;
    TempFolder m_folder;
    ScopedWorkingDirectory m_working{m_folder.path()};
    PathChooser m_chooser;
    // Declared after m_chooser, so the registration is destroyed first and the service never
    // points at a chooser that is gone.
    platform::ServiceRegistration m_installed = platform::Service<BufferChooser>::Lend(m_chooser);
};

TEST_F(DataNodeDialogTest, BufferDialogOpensWithTheButtonOfItsLetterAndKeepsAnUneditedLetter)
{
    openBuffer();
    struct Case {
        const char16_t *stored;
        int opens;
        int clicked; // 0: none
        const char16_t *after;
    };
    // Rows with no click show that both cases of a letter survive untouched. In the last three
    // rows the result depends only on the clicked button: "m" with Get Top clicked becomes "G",
    // and "G" with Put Bottom clicked becomes "p".
    const Case cases[] = {
        {u"G", model::kBufferGetTop, 0, u"G"},
        {u"g", model::kBufferGetTop, 0, u"g"},
        {u"m", model::kBufferMoveTop, 0, u"m"},
        {u"P", model::kBufferPutBottom, 0, u"P"},
        {u"m", model::kBufferMoveTop, model::kBufferGetTop, u"G"},
        {u"g", model::kBufferGetTop, model::kBufferMoveTop, u"M"},
        {u"G", model::kBufferGetTop, model::kBufferPutBottom, u"p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.stored).toStdString() + " " + std::to_string(c.clicked));
        // Each stored text adds a count of -2 and three columns, which must come back unchanged
        // whatever is clicked.
        CBufferDlg dialog(model::ReadBufferFields(QString::fromUtf16(c.stored) + QStringLiteral(",-2,@A,@B,@C")));
        EXPECT_TRUE(WithId<QAbstractButton>(dialog, c.opens)->isChecked());
        if (c.clicked)
            Click(dialog, c.clicked);
        const model::BufferFields fields = dialog.Fields();
        EXPECT_EQ(fields.operation, QString::fromUtf16(c.after));
        EXPECT_EQ(fields.count, "-2");
        EXPECT_EQ(fields.columns[2], "@C");
    }
    // A buffer was open for every case, so no dialog asked the chooser.
    EXPECT_EQ(m_chooser.m_asked, 0);
}

TEST_F(DataNodeDialogTest, BufferDialogShowsTheBufferColumnsAndOpensEditsByOperation)
{
    openBuffer();
    CBufferDlg dialog(model::ReadBufferFields(u"G"));
    EXPECT_EQ(dialog.windowTitle(), "Buffer");
    EXPECT_EQ(shownLabels(dialog), (QStringList{"Serial", "Part", "Lot"}));
    EXPECT_EQ(shownEdits(dialog), 3);
    // With Get Top the count is disabled and the first edit enabled; Move Top reverses both, and
    // Put Bottom changes the edit's tooltip.
    QWidget *count = WithId(dialog, CBufferDlg::kCountId);
    QWidget *first = WithId(dialog, 1080);
    EXPECT_FALSE(count->isEnabled());
    EXPECT_TRUE(first->isEnabled());
    EXPECT_EQ(first->toolTip(), "Enter the varible name to set with the buffer value");
    EXPECT_TRUE(WithId(dialog, model::kBufferGetBottom)->isHidden());
    Click(dialog, model::kBufferMoveTop);
    EXPECT_TRUE(count->isEnabled());
    EXPECT_FALSE(first->isEnabled());
    Click(dialog, model::kBufferPutBottom);
    EXPECT_EQ(first->toolTip(), "Enter the varible name to put into the buffer");
}

TEST_F(DataNodeDialogTest, BufferDialogWithoutABufferAsksAndOnCancelNamesNoColumn)
{
    // No buffer is open, so the dialog asks the chooser once; when it is declined, all 16 rows
    // show the "Index" label and an edit.
    CBufferDlg dialog(model::ReadBufferFields(u"G"));
    EXPECT_EQ(m_chooser.m_asked, 1);
    EXPECT_EQ(shownLabels(dialog), QStringList(16, "Index"));
    EXPECT_EQ(shownEdits(dialog), 16);

    // With a path set, the chooser opens a new buffer, and only that buffer's single column row
    // shows.
    m_chooser.m_path = m_folder.filePath("chosen.bfr");
    CBufferDlg chosen(model::ReadBufferFields(u"G"));
    EXPECT_EQ(shownLabels(chosen), QStringList{"A"}); // a new buffer has one column
}

TEST_F(DataNodeDialogTest, TableDialogOffersTheTablesAndNamesTheColumnsOfTheChosenOne)
{
    m_folder.write("table/parts.txt", "Key\tName\tSize\r\n");
    m_folder.write("table/Parts2.txt", "Id\tText\r\n");
    // The stored text selects Parts2 with operation P, and the combo lists both files in the table
    // folder.
    CTableDlg dialog(model::ReadTableFields(u"Parts2,P,a,b"));
    auto *name = WithId<QComboBox>(dialog, CTableDlg::kNameId);
    EXPECT_EQ(name->count(), 2);
    EXPECT_EQ(name->currentText(), "Parts2");
    EXPECT_TRUE(WithId<QAbstractButton>(dialog, CTableDlg::kPutId)->isChecked());
    EXPECT_EQ(shownLabels(dialog), (QStringList{"Id", "Text"}));
    // The dialog's own load does not stay in the cache.
    EXPECT_NE(GetTableFile(TableFilePath("Parts2")), nullptr);

    // Choosing the other table relabels the rows from its header and drops Parts2, which the
    // dialog loaded itself, from the cache.
    name->setCurrentText("parts");
    EXPECT_EQ(shownLabels(dialog), (QStringList{"Key", "Name", "Size"}));
    EXPECT_EQ(GetTableFile(TableFilePath("Parts2")), nullptr);
    Click(dialog, CTableDlg::kGetId);
    const model::TableFields fields = dialog.Fields();
    // When written back, the fields are padded with empty columns to a fixed length.
    EXPECT_EQ(model::WriteTableFields(fields), "parts,G,a,b,,,,,,,,,,,,,,");
}

TEST_F(DataNodeDialogTest, TableDialogKeepsATypedNameAndLetsGoOfItsTable)
{
    m_folder.write("table/parts.txt", "Key\tName\r\n");
    {
        CTableDlg dialog(model::ReadTableFields(u"part,G"));
        EXPECT_EQ(WithId<QComboBox>(dialog, CTableDlg::kNameId)->currentText(), "part");
        // A name with no matching file is kept as typed and the labels fall back to the letters A
        // and B; closing the dialog leaves nothing cached under that name.
        EXPECT_EQ(shownLabels(dialog), (QStringList{"A", "B"})); // no such table
        EXPECT_EQ(dialog.Fields().table, "part");
    }
    EXPECT_EQ(GetTableFile(TableFilePath("part")), nullptr);

    // A table already cached is used and stays there.
    platform::UserMessages messages;
    const auto cached = GetOrLoadTableFile(TableFilePath("parts"), messages);
    {
        CTableDlg dialog(model::ReadTableFields(u"parts,G"));
        EXPECT_EQ(shownLabels(dialog), (QStringList{"Key", "Name"}));
    }
    // The cache still holds the very object loaded before the dialog, not a reload.
    EXPECT_EQ(GetTableFile(TableFilePath("parts")), cached);
}

} // namespace
