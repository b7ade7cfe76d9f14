// File Import SHX/SHP: the font chosen, converted by the build's qz32 (or a stand-in) while a
// window waits with Cancel, and what the operator is told.
#include "geometry/ui/font_import_command.h"

#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/stuck_converter.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using geometry::ui::ImportFontCommand;

// Each test runs in a fresh folder that is also the working directory, and takes its source fonts
// from a second folder; every message the command shows is recorded in m_dialogs.
class FontImportCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build's qz32 is linked into the working folder so the command can run it from there;
        // if the link fails, the test stops before it starts.
        ASSERT_TRUE(QFile::link(QStringLiteral(KAVEL_RUN_DIR "/qz32"), m_folder.filePath("qz32")));
    }

    // The question answers with `path` (empty: Cancel) and records the folder it was to start in.
    geometry::ui::FontPathQuestion answer(const QString &path)
    {
        // The lambda keeps its own copy of `path`, so the question stays valid after answer()
        // returns; it writes m_askedIn on the fixture through `this`.
        return [this, path](QWidget *, const QString &folder) -> std::optional<QString> {
            m_askedIn = folder;
            if (path.isEmpty())
                return std::nullopt;
            return path;
        };
    }

    bool exists(const QString &name) const { return QFileInfo::exists(m_folder.filePath(name)); }

    testing_support::TempFolder m_folder;
    testing_support::TempFolder m_sources;
    // This member is declared after m_folder, so the folder exists before it becomes the working
    // directory, and this member is destroyed before the folder is.
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    QString m_askedIn;
};

TEST_F(FontImportCommandTest, AConvertedFontIsReportedReady)
{
    ImportFontCommand(nullptr, answer(m_sources.write("Tiny.jhf", "12345  1JZ\n")));
    // The chooser starts in qz under the working folder, and the converted Tiny.qzf lands in that
    // same folder.
    EXPECT_EQ(m_askedIn, m_folder.filePath("qz"));
    EXPECT_TRUE(exists("qz/Tiny.qzf"));
    // The font is named by the chosen file's base name, so Tiny.jhf is reported as Tiny.
    EXPECT_EQ(m_dialogs.messages(), QStringList{"The font Tiny is ready for the text marks."});
}

TEST_F(FontImportCommandTest, AFailureShowsTheConvertersText)
{
    ImportFontCommand(nullptr, answer(m_sources.write("Broken.jhf", "garbage\n")));
    EXPECT_FALSE(exists("qz/Broken.qzf"));
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    // The converter's own text is passed on, starting with the file name and line; streaming the
    // message prints it in full if the check fails.
    EXPECT_TRUE(m_dialogs.messages()[0].startsWith(u"Broken.jhf: line 1: not a Hershey glyph line"))
        << m_dialogs.messages()[0].toStdString();
}

TEST_F(FontImportCommandTest, NoChoiceRunsNothing)
{
    // With qz32 removed, any attempt to convert would fail and show a message, so an empty record
    // proves nothing was run.
    QFile::remove(m_folder.filePath("qz32"));
    ImportFontCommand(nullptr, answer(QString()));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

// In each language the waiting window's Cancel says the language's word, and pressing it
// stops the converter.
TEST_F(FontImportCommandTest, CancelInTheWaitingWindowStopsTheConverterAndTellsNothing)
{
    const std::pair<const char16_t *, const char16_t *> kCancelWords[] = {
        {u"English", u"Cancel"},
        {u"Deutsch", u"Abbrechen"},
    };
    for (const auto &[language, word] : kCancelWords) {
        SCOPED_TRACE(QString::fromUtf16(language).toStdString());
        // The language is loaded afresh for each pair and released at the end of the iteration,
        // before the next one loads.
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), QString::fromUtf16(language));
        ASSERT_TRUE(loaded.loaded());
        const testing_support::StuckConverter converter(m_folder);

        // Presses Cancel once the converter runs and the window shows.
        QTimer poll;
        bool cancelled = false;
        // The poll runs every 10 ms inside the command's modal wait. It acts only once the
        // progress dialog is modal and the converter has started, and `cancelled` makes it act
        // only once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *waiting = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!waiting || !converter.Started() || cancelled)
                return;
            EXPECT_TRUE(waiting->labelText().contains(u"Slow.shx"));
            const QList<QPushButton *> buttons = waiting->findChildren<QPushButton *>();
            EXPECT_EQ(buttons.size(), 1);
            cancelled = true;
            // When the button count is wrong, the failure is already recorded and cancel() still
            // ends the wait, so the command returns instead of hanging.
            if (buttons.size() != 1) {
                waiting->cancel();
                return;
            }
            EXPECT_EQ(buttons.front()->text().toStdString(), QString::fromUtf16(word).toStdString());
            // Clicking the real button checks that this button, not just the dialog, is wired to
            // stop the converter.
            buttons.front()->click();
        });
        poll.start(10);
        ImportFontCommand(nullptr, answer(m_sources.write("Slow.shx", "")));
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(converter.Gone()) << "the converter was not stopped";
        EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('|').toStdString();
    }
}

} // namespace
