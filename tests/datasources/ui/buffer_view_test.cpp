/*
 * Exercises the buffer pane against real buffer files in a temporary folder that is also the
 * working directory. makeBuffer writes three-column buffer files, listed() reads the list view's
 * model after processing pending events, and the fixture's destructor calls DestroyBuffer so no
 * buffer carries over to the next test. Tests cover taking and restoring the top record, manual
 * entry through CBufferManual, rows added on other threads, closing the pane and choosing a buffer
 * through a replaceable path question, GetBuffer(true) asking through the BufferChooser service
 * from a job thread, and a document saving and reopening the open buffer.
 */
#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/ui/buffer_manual_dialog.h"
#include "datasources/ui/buffer_view.h"
#include "model/kavel_doc.h"
#include "tests/datasources/language_texts.h"
#include "tests/datasources/ui/widget_finder.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>

#include <array>
#include <atomic>
#include <thread>

namespace {

using namespace datasources;
using namespace datasources::ui;
using namespace testing_support;

class BufferViewTest : public ::testing::Test {
protected:
    ~BufferViewTest() override { DestroyBuffer(); }

    // A buffer file of columns Serial, Part and Lot holding `firsts` (top first).
    QString makeBuffer(const QStringList &firsts, const QString &name = QStringLiteral("view.bfr"))
    {
        const QString path = m_folder.filePath(name);
        CBufferFile buffer;
        EXPECT_TRUE(buffer.Open(path, nullptr));
        buffer.Define(3, 100);
        const std::array<QString, 3> names = {"Serial", "Part", "Lot"};
        buffer.SetColumnNames(names);
        // Rows are appended in list order, so the first name ends up at the top of the buffer.
        for (const QString &first : firsts)
            buffer.AddRow(std::array<QString, 3>{first, "p", "l"}, false, nullptr);
        return path;
    }

    QStringList listed()
    {
        // Updates may be queued events, for instance from another thread, so they are delivered
        // before the model is read.
        QApplication::processEvents();
        QAbstractItemModel *model = WithId<QListView>(m_view, CBufferView::kListId)->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        return rows;
    }

    ProjectLanguage m_language;
    RecordingDialogs m_dialogs;
    TempFolder m_folder;
    // Declared after m_folder so the folder exists first; relative paths such as the "table"
    // folder checked later resolve inside it.
    ScopedWorkingDirectory m_working{m_folder.path()};
    // Declared last, so the view is destroyed before the folder and working directory are undone.
    CBufferView m_view;
};

TEST_F(BufferViewTest, OpenedBufferIsListedAndNextAndPreviousTakeAndRestoreTheTop)
{
    m_view.OpenBuffer(makeBuffer({"R1", "R2", "R3"}));
    EXPECT_TRUE(m_view.IsBufferOpen());
    EXPECT_TRUE(m_view.isVisibleTo(nullptr) || !m_view.isHidden());
    EXPECT_EQ(m_view.BufferPath(), m_folder.filePath("view.bfr"));
    EXPECT_EQ(listed(), (QStringList{"R1", "R2", "R3"}));

    QSignalSpy changed(&m_view, &CBufferView::recordsChanged);
    // With nothing taken there is nothing to put back, yet every one of the four clicks below
    // emits recordsChanged, the no-op included.
    Click(m_view, CBufferView::kPreviousId); // nothing taken yet: nothing to restore
    EXPECT_EQ(listed(), (QStringList{"R1", "R2", "R3"}));
    Click(m_view, CBufferView::kNextId);
    Click(m_view, CBufferView::kNextId);
    EXPECT_EQ(listed(), QStringList{"R3"});
    Click(m_view, CBufferView::kPreviousId);
    EXPECT_EQ(listed(), (QStringList{"R2", "R3"}));
    EXPECT_EQ(changed.count(), 4);

    Click(m_view, CBufferView::kNextId);
    Click(m_view, CBufferView::kNextId);
    // The third Next finds the buffer empty and it stays empty with zero rows.
    Click(m_view, CBufferView::kNextId); // an empty buffer stays empty
    EXPECT_EQ(listed(), QStringList{});
    EXPECT_EQ(GetBuffer(false)->GetRowCount(), 0);
}

TEST_F(BufferViewTest, ManualEntryNamesTheColumnsAndPutsTheRecordBeforeTheTop)
{
    m_view.OpenBuffer(makeBuffer({"R1"}));
    bool shown = false;
    // The handler runs while the dialog is shown: sixteen label slots from 1101 exist, and only as
    // many as the buffer's columns are visible; filling 1080 and 1082 and clicking 1 adds the
    // record.
    WhenShown<CBufferManual>([&](CBufferManual &dialog) {
        shown = true;
        QStringList labels;
        for (int i = 0; i < 16; ++i)
            if (!WithId(dialog, 1101 + i)->isHidden())
                labels << WithId<QLabel>(dialog, 1101 + i)->text();
        EXPECT_EQ(labels, (QStringList{"Serial", "Part", "Lot"}));
        EXPECT_EQ(dialog.windowTitle(), Text(82));
        WithId<QLineEdit>(dialog, 1080)->setText("M1");
        WithId<QLineEdit>(dialog, 1082)->setText("lot");
        Click(dialog, 1);
    });
    Click(m_view, CBufferView::kManualId);
    ASSERT_TRUE(shown);
    EXPECT_EQ(listed(), (QStringList{"M1", "R1"}));
    // The text typed into 1082 is stored in the new record, read back through GetCell(2, 0).
    EXPECT_EQ(GetBuffer(false)->GetCell(2, 0), "lot");
}

TEST_F(BufferViewTest, RecordsAddedOnAnotherThreadReachTheList)
{
    m_view.OpenBuffer(makeBuffer({}));
    const std::shared_ptr<CBufferFile> buffer = GetBuffer(false);
    // The thread keeps its own shared_ptr to the buffer; it is joined before listed(), whose event
    // processing delivers the cross-thread updates to the list.
    std::thread job([buffer] {
        for (const char *first : {"J1", "J2"})
            buffer->AddRow(std::array<QString, 3>{QString::fromLatin1(first), "", ""}, false, nullptr);
    });
    job.join();
    EXPECT_EQ(listed(), (QStringList{"J1", "J2"}));
}

TEST_F(BufferViewTest, CloseHidesThePaneAndChoosingOpensOrCreatesABuffer)
{
    m_view.OpenBuffer(makeBuffer({"R1"}));
    Click(m_view, CBufferView::kCloseId);
    EXPECT_TRUE(m_view.isHidden());
    EXPECT_FALSE(IsBufferOpen());
    EXPECT_EQ(listed(), QStringList{});

    QString folderAsked;
    std::optional<QString> answer;
    m_view.SetPathQuestion([&](QWidget *, const QString &folder) {
        folderAsked = folder;
        return answer;
    });
    // The path question returns no path, so FillList fails; the folder it was asked for is "table"
    // under the working directory.
    EXPECT_FALSE(m_view.FillList()); // the operator cancels
    EXPECT_EQ(QDir::cleanPath(folderAsked), m_folder.filePath("table"));

    answer = m_folder.filePath("new.bfr");
    EXPECT_TRUE(m_view.FillList());
    const std::shared_ptr<CBufferFile> created = GetBuffer(false);
    ASSERT_NE(created, nullptr);
    // A buffer created through the question starts with a single column.
    EXPECT_EQ(created->GetColumnCount(), 1);

    // The node dialogs ask through the view when no buffer is open.
    DestroyBuffer();
    answer = makeBuffer({"R1"}, "other.bfr");
    // The view serves as BufferChooser while `chooser` lives, so GetBuffer(true) with no buffer
    // open asks through it, opens other.bfr and shows the pane.
    platform::ServiceRegistration chooser = platform::Service<BufferChooser>::Lend(m_view);
    ASSERT_NE(GetBuffer(true), nullptr);
    EXPECT_FALSE(m_view.isHidden());
    EXPECT_EQ(listed(), QStringList{"R1"});
}

TEST_F(BufferViewTest, AJobThreadThatNeedsABufferHasItChosenOnTheUiThread)
{
    const QString path = makeBuffer({"R1"});
    std::thread::id askedOn;
    m_view.SetPathQuestion([&](QWidget *, const QString &) {
        askedOn = std::this_thread::get_id();
        return std::optional<QString>(path);
    });
    platform::ServiceRegistration chooser = platform::Service<BufferChooser>::Lend(m_view);
    std::atomic<bool> done = false;
    std::shared_ptr<CBufferFile> chosen;
    std::thread job([&] {
        chosen = GetBuffer(true);
        done = true;
    });
    // The job's request runs only when this thread processes events, so they are pumped until the
    // job has its buffer.
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    job.join();
    // The registration is dropped before the checks so the view no longer serves as chooser.
    chooser.Reset();
    EXPECT_EQ(askedOn, std::this_thread::get_id());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetPath(), path);
    EXPECT_EQ(listed(), QStringList{"R1"});
}

TEST_F(BufferViewTest, DocumentStoresTheOpenBufferAndReopensIt)
{
    const QString job = m_folder.filePath("job.kvl");
    m_view.OpenBuffer(makeBuffer({"R1", "R2"}));
    {
        // The document lives only for the save, so the later close and reopen start from a fresh
        // document; SetBufferLink lets it read the buffer path from the view when saving and
        // reopen the buffer in it when loading.
        model::CKavelDoc doc;
        doc.SetBufferLink(&m_view);
        ASSERT_TRUE(doc.OnSaveDocument(job));
    }
    Click(m_view, CBufferView::kCloseId);
    ASSERT_FALSE(IsBufferOpen());

    model::CKavelDoc doc;
    doc.SetBufferLink(&m_view);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    EXPECT_FALSE(m_view.isHidden());
    EXPECT_EQ(m_view.BufferPath(), m_folder.filePath("view.bfr"));
    EXPECT_EQ(listed(), (QStringList{"R1", "R2"}));
}

} // namespace
