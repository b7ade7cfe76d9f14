/*
 * Drives the table-edit and buffer-define commands end to end, answering each dialog through
 * WhenShown as it opens, then checks the file or buffer the command left behind. The fixture holds
 * the project language, a recorder of message boxes and a temporary folder that is also the
 * working directory. Its destructor drops the current buffer and the table cache so that no test
 * sees another test's state.
 */
#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/table_file.h"
#include "datasources/ui/buffer_view.h"
#include "datasources/ui/data_commands.h"
#include "datasources/ui/grid_define_dialog.h"
#include "datasources/ui/grid_dialog.h"
#include "tests/datasources/language_texts.h"
#include "tests/datasources/ui/widget_finder.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <array>

namespace {

using namespace datasources;
using namespace datasources::ui;
using namespace testing_support;

class DataCommandsTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the buffer and cached tables are released
    // while the temporary folder and working directory still exist.
    ~DataCommandsTest() override
    {
        DestroyBuffer();
        FreeTableFiles();
    }

    ProjectLanguage m_language;
    RecordingDialogs m_dialogs;
    TempFolder m_folder;
    // Declared after m_folder so that it is built from the folder's path and destroyed before the
    // folder.
    ScopedWorkingDirectory m_working{m_folder.path()};
};

TEST_F(DataCommandsTest, EditTableSavesOnOkOnlyAndLetsGoOfTheTable)
{
    // The file starts with LF endings, while a save writes CRLF, so reading back the same bytes
    // after the first run shows that nothing was written.
    const QByteArray original = "Key\tName\nK1\tbolt\n";
    const QString path = m_folder.write("parts.txt", original);
    const auto ask = [&](QWidget *, const QString &) { return std::optional<QString>(path); };
    WhenShown<CGridDlg>([](CGridDlg &dialog) {
        WithId<QTreeWidget>(dialog, CGridDlg::kListId)->topLevelItem(0)->setText(1, "nut");
        // Button 2 closes without saving, so the edited cell must not reach the file.
        Click(dialog, 2);
    });
    EditTableCommand(nullptr, ask);
    EXPECT_EQ(m_folder.read("parts.txt"), original);

    WhenShown<CGridDlg>([](CGridDlg &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "parts.txt");
        Click(dialog, CGridDlg::kInsertId);
        auto *list = WithId<QTreeWidget>(dialog, CGridDlg::kListId);
        list->currentItem()->setText(0, "K2");
        list->currentItem()->setText(1, "washer");
        Click(dialog, 1);
    });
    EditTableCommand(nullptr, ask);
    // The save rewrites every line with CRLF, the two original lines and the inserted one.
    EXPECT_EQ(m_folder.read("parts.txt"), "Key\tName\r\nK1\tbolt\r\nK2\twasher\r\n");
    // Once the command finishes, the table is no longer in the cache.
    EXPECT_EQ(GetTableFile(path), nullptr);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(DataCommandsTest, DefineBufferKeepsTheRecordsUnlessTheFieldCountChangesAndTheOperatorAgrees)
{
    CBufferView view;
    const QString path = m_folder.filePath("b.bfr");
    {
        CBufferFile buffer;
        ASSERT_TRUE(buffer.Open(path, nullptr));
        buffer.AddRow(std::array<QString, 1>{"R0001"}, false, nullptr);
    }
    view.OpenBuffer(path);
    // The same shared buffer object is checked after each of the three runs below.
    const std::shared_ptr<CBufferFile> buffer = GetBuffer(false);
    ASSERT_NE(buffer, nullptr);

    // Each time the dialog opens on the buffer as it stands: its first name, its maximum and
    // its options, which only a buffer has.
    const auto answer = [&buffer](int fields, const QString &name) {
        // The name and maximum are captured when answer is called, before the command runs, so
        // each dialog is compared with the buffer as the previous run left it.
        WhenShown<CGridDefine>([fields, name, shown = buffer->GetColumnName(0),
                                maximum = buffer->GetMaxRows()](CGridDefine &dialog) {
            EXPECT_EQ(WithId<QLineEdit>(dialog, CGridDefine::kFirstNameId)->text(), shown);
            EXPECT_EQ(WithId<QSpinBox>(dialog, CGridDefine::kMaximumId)->value(), maximum);
            EXPECT_TRUE(WithId<QCheckBox>(dialog, CGridDefine::kDuplicateCheckId)->isVisibleTo(&dialog));
            WithId<QSpinBox>(dialog, CGridDefine::kFieldCountId)->setValue(fields);
            WithId<QLineEdit>(dialog, CGridDefine::kFirstNameId)->setText(name);
            WithId<QCheckBox>(dialog, CGridDefine::kDuplicateCheckId)->setChecked(true);
            Click(dialog, 1);
        });
    };
    // Keeping one field changes only the name and the duplicate check, so the one record survives.
    answer(1, "Serial");
    DefineBufferCommand(nullptr, view);
    EXPECT_EQ(buffer->GetColumnName(0), "Serial");
    EXPECT_TRUE(buffer->GetDuplicateCheck());
    EXPECT_EQ(buffer->GetRowCount(), 1);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    // The queued IDCANCEL answers the message box raised by the change of field count, and
    // declining it leaves the buffer with one column and its record.
    m_dialogs.queueAnswer(platform::IDCANCEL);
    answer(2, "Other");
    DefineBufferCommand(nullptr, view);
    EXPECT_EQ(m_dialogs.messages(), QStringList{Text(303)});
    EXPECT_EQ(buffer->GetColumnCount(), 1);
    EXPECT_EQ(buffer->GetRowCount(), 1);

    // With no answer queued, the change to two fields goes ahead: the buffer is rebuilt with two
    // columns and no records.
    answer(2, "Other");
    DefineBufferCommand(nullptr, view);
    EXPECT_EQ(buffer->GetColumnCount(), 2);
    EXPECT_EQ(buffer->GetColumnName(0), "Other");
    EXPECT_EQ(buffer->GetRowCount(), 0);
    // The rebuilt buffer took the dialog's options and field names.
    EXPECT_TRUE(buffer->GetDuplicateCheck());
    // The second name was never typed, so it keeps the dialog's default "B".
    EXPECT_EQ(buffer->GetColumnName(1), "B");
}

} // namespace
