// The Mark Logo insert's import on the offscreen platform: the operator's file choice, the
// real qz32 of the build in a fresh working directory, and the node's parameter string.

#include "shell/ui/logo_import.h"

#include "model/fields.h"
#include "model/kavel_doc.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/stuck_converter.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The fixture gives each test a fresh working directory holding a link to the build's qz32, so the
// import runs the real converter and its output lands in that directory, where each test can look
// for it.
class LogoImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the link cannot be made, the test stops here before its body runs, since the import
        // would have no converter to run.
        ASSERT_TRUE(QFile::link(QStringLiteral(KAVEL_RUN_DIR "/qz32"), m_folder.filePath("qz32")));
    }

    // Runs `answer` on the file dialog once it is open.
    void onFileDialog(std::function<void(QFileDialog *)> answer)
    {
        // The file dialog is modal, so ImportLogoForInsert blocks in its event loop. This timer
        // ticks inside that loop every 5 ms until the dialog is visible, then answers it once.
        // Because m_owner owns the timer, it is deleted with the fixture even if no dialog ever
        // opens.
        auto *timer = new QTimer(&m_owner);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopping before answering keeps a later tick from answering again. deleteLater waits
            // because the timer is still running its own timeout slot.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        });
        timer->start();
    }

    // Chooses the file in the dialog and confirms the choice.
    static void choose(QFileDialog *dialog, const QString &path)
    {
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    }

    QObject m_owner;
    testing_support::TempFolder m_folder;
    testing_support::TempFolder m_sources;
    // Declared after m_folder, so the folder already exists when the working directory is changed
    // to it.
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    model::CKavelDoc m_doc;
};

TEST_F(LogoImportTest, ChosenDrawingBecomesALogoAtTheInsertPoint)
{
    const QString drawing = m_sources.write("Star.plt", "PU0,0;PD100,0,100,100;");
    onFileDialog([drawing](QFileDialog *dialog) {
        choose(dialog, drawing);
    });
    const QString params = shell::ImportLogoForInsert(nullptr, m_doc);
    // Field 0 is the drawing's base name without its extension, and field 3 is the insert point's
    // X in text form. Field 2 is not checked.
    EXPECT_EQ(model::GetField(params, 0), u"Star");
    EXPECT_EQ(model::GetField(params, 1), u"1.0");
    EXPECT_EQ(model::GetField(params, 3), m_doc.MachineToTextX(m_doc.InsertPoint().x()));
    // The converter writes qz/<base name>.qzl relative to the working directory, which is m_folder
    // here.
    EXPECT_TRUE(QFileInfo::exists(m_folder.filePath("qz/Star.qzl")));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(LogoImportTest, AFailedConversionIsReportedAndStillGivesTheNode)
{
    // The converter does not take "XX;". One message is reported, yet the parameters still name
    // the file.
    const QString drawing = m_sources.write("Broken.plt", "XX;");
    onFileDialog([drawing](QFileDialog *dialog) {
        choose(dialog, drawing);
    });
    const QString params = shell::ImportLogoForInsert(nullptr, m_doc);
    EXPECT_EQ(model::GetField(params, 0), u"Broken");
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

TEST_F(LogoImportTest, CancellingTheConversionStopsTheConverterAndGivesNothing)
{
    // Started and Gone report whether this converter, set up in m_folder, has begun and has ended.
    const testing_support::StuckConverter converter(m_folder);
    const QString drawing = m_sources.write("Slow.plt", "PD1,1;");
    onFileDialog([drawing](QFileDialog *dialog) { choose(dialog, drawing); });
    // The waiting window appears after a moment; its Cancel button, once the converter runs,
    // stops the converter.
    auto *timer = new QTimer(&m_owner);
    timer->setInterval(20);
    // The click waits until the converter runs, so Cancel stops a running conversion, not the
    // import before it. The button is the first QPushButton child of a visible progress dialog.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &converter] {
        if (!converter.Started())
            return;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<QProgressDialog *>(widget);
            auto *cancel = progress ? progress->findChild<QPushButton *>() : nullptr;
            if (cancel && progress->isVisible()) {
                timer->stop();
                QTest::mouseClick(cancel, Qt::LeftButton);
                return;
            }
        }
    });
    timer->start();
    // A cancelled conversion returns an empty string, just as a cancelled file choice does.
    EXPECT_EQ(shell::ImportLogoForInsert(nullptr, m_doc), QString());
    EXPECT_TRUE(converter.Gone()) << "the converter was not stopped";
}

TEST_F(LogoImportTest, CancellingTheChoiceGivesNothing)
{
    // Rejecting closes the dialog with no file chosen, so nothing is converted or reported.
    onFileDialog([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(shell::ImportLogoForInsert(nullptr, m_doc), QString());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

} // namespace
