// The import commands' half that runs the converter: the real qz32 of the build, linked into a
// fresh working directory, and hand-written stand-ins where a converter misbehaves.
#include "geometry/shape_cache.h"
#include "geometry/shape_import.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

namespace {

using namespace geometry;

// Each test runs in a fresh folder that becomes the working directory and holds a link named qz32
// to the build's converter, while source drawings and fonts go into a separate folder.
class ShapeImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::link(QStringLiteral(KAVEL_RUN_DIR "/qz32"), m_folder.filePath("qz32")));
    }

    // Puts a shell script in place of the converter.
    void replaceConverter(const QByteArray &script)
    {
        // The link is removed first, because writing through it would overwrite the build's
        // converter itself.
        QFile::remove(m_folder.filePath("qz32"));
        m_folder.write("qz32", "#!/bin/sh\n" + script + "\n");
        // The script needs owner-execute to be started, and its first line has /bin/sh run it.
        QFile::setPermissions(m_folder.filePath("qz32"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool exists(const QString &name) const { return QFileInfo::exists(m_folder.filePath(name)); }

    testing_support::TempFolder m_folder;
    testing_support::TempFolder m_sources;
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
};

TEST_F(ShapeImportTest, LogoIsConvertedWithoutAShellAndWithoutMovingTheProcess)
{
    // A stale qz.err has to be gone after a successful run, so text left from earlier cannot be
    // taken for this run's.
    m_folder.write("qz.err", "left from an earlier run");
    const QString before = QDir::currentPath();
    // Quotes, blanks and shell syntax in the name reach the converter as they are.
    const QString drawing = m_sources.write("Star \"$(touch pwned)\".plt", "PU0,0;PD100,0,100,100;");

    const ImportResult result = ImportLogo(drawing);
    EXPECT_EQ(result.status, ImportStatus::Converted);
    EXPECT_EQ(result.message, QString());
    EXPECT_FALSE(exists("qz.err"));
    EXPECT_EQ(QDir::currentPath(), before);
    // The touch would only run if a shell expanded the name, so neither the converter's folder nor
    // the starting directory may hold pwned afterwards.
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(QFileInfo::exists(QDir(before).filePath("pwned")));

    ShapeCache cache;
    // The cache finds the logo by the drawing's name without .plt, quotes and all, and its maxX of
    // 100 comes from the drawing's points.
    const auto logo = cache.Load(QStringLiteral("Star \"$(touch pwned)\""), SHAPE_KIND_LOGO);
    ASSERT_TRUE(logo);
    ASSERT_EQ(logo->entries.size(), 1u);
    EXPECT_EQ(logo->entries[0].maxX, 100);
}

TEST_F(ShapeImportTest, RelativePathIsReadFromTheProcessDirectoryNotTheWorkingDirectory)
{
    const QString before = QDir::currentPath();
    m_sources.write("Rel.plt", "PD5,5;");
    // Rel.plt exists only in the sources folder, which is the current directory during the call;
    // the converted file must still land in qz under the converter's folder.
    ASSERT_TRUE(QDir::setCurrent(m_sources.path()));
    const ImportResult result = ImportLogo(QStringLiteral("Rel.plt"));
    QDir::setCurrent(before);
    EXPECT_EQ(result.status, ImportStatus::Converted) << qPrintable(result.message);
    EXPECT_TRUE(exists("qz/Rel.qzl"));
}

TEST_F(ShapeImportTest, FontImportReportsTheConverterText)
{
    const QString font = m_sources.write("Broken.jhf", "garbage\n");
    // A failed font import hands back the converter's own text, which names the file and the line
    // it rejected.
    const ImportResult result = ImportShxFont(font);
    EXPECT_EQ(result.status, ImportStatus::Failed);
    EXPECT_TRUE(result.message.startsWith(u"Broken.jhf: line 1: not a Hershey glyph line")) << qPrintable(result.message);
    EXPECT_FALSE(exists("qz/Broken.qzf"));

    // A one-line font converts with no message and leaves its shape file in qz.
    const ImportResult good = ImportShxFont(m_sources.write("Tiny.jhf", "12345  1JZ\n"));
    EXPECT_EQ(good.status, ImportStatus::Converted) << qPrintable(good.message);
    EXPECT_EQ(good.message, QString());
    EXPECT_TRUE(exists("qz/Tiny.qzf"));
}

TEST_F(ShapeImportTest, EveryFailureIsReported)
{
    const QString drawing = m_sources.write("Logo.plt", "PD1,1;");
    // The command line as reported when the converter cannot be started: both paths in quotes, two
    // spaces apart.
    const QString commandLine = QStringLiteral("\"%1\"  \"%2\"").arg(m_folder.filePath("qz32"), drawing);
    const struct {
        const char *what;
        QByteArray script; // empty: no converter at all
        QString start;     // what the message starts with
        QString end;       // and ends with
    } cases[] = {
        {"no converter", {}, "Unable to execute " + commandLine + "\n ", "No such file or directory\n Error = 2 "},
        {"exit code without a text", "exit 3", "The converter ", " failed with exit code 3."},
        {"crash", "kill -9 $$", "The converter ", " stopped abnormally."},
        {"success without the shape file", "exit 0", "The converter ", " left no shape file for " + drawing + "."},
        {"long text is cut", "head -c 600 /dev/zero | tr '\\0' x > qz.err; exit 1", QString(511, u'x'), QString(511, u'x')},
        {"text in the 8-bit code page", "printf 'caf\\351' > qz.err; exit 1", QString::fromUtf8("café"), QString::fromUtf8("café")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.script.isEmpty())
            QFile::remove(m_folder.filePath("qz32"));
        else
            replaceConverter(c.script);
        // Each case starts with a stale qz.err, so a message made from it would show the old text
        // instead of the case's own.
        m_folder.write("qz.err", "left from an earlier run");
        const ImportResult result = ImportLogo(drawing);
        EXPECT_EQ(result.status, ImportStatus::Failed);
        EXPECT_TRUE(result.message.startsWith(c.start) && result.message.endsWith(c.end)) << qPrintable(result.message);
        // However long the converter's text, a message stays within 511 characters of it, plus the
        // command line and 80 more.
        EXPECT_LE(result.message.size(), 511 + commandLine.size() + 80);
    }
}

TEST_F(ShapeImportTest, StopKillsARunningConverter)
{
    // exec makes sleep the very process the import started, so killing it ends the wait; the
    // started file tells the canceller that the converter is really running.
    replaceConverter("touch started; exec sleep 60");
    std::stop_source stop;
    std::jthread canceller([&] {
        // The loop also ends once stop is requested, so the canceller cannot spin forever when the
        // import returns before started appears.
        while (!exists("started") && !stop.stop_requested())
            QThread::msleep(5);
        stop.request_stop();
    });
    const ImportResult result = ImportLogo(m_sources.write("Slow.plt", "PD1,1;"), stop.get_token());
    // Requesting stop after the import lets the canceller's loop end in every case, so the jthread
    // can join when it leaves scope.
    stop.request_stop();
    EXPECT_EQ(result.status, ImportStatus::Cancelled);
    EXPECT_EQ(result.message, QString());
}

TEST(ImportedLogoParams, TitleDefaultsAndInsertPoint)
{
    model::CKavelDoc doc;
    doc.SetMachineGeometry({2000, 1700, 0, 0, 4 * 65536, 2 * 65536, 0, 0});
    // The title is the file name with only its last extension removed, followed by the default
    // fields; the trailing comma leaves field 9 empty.
    const QString params = ImportedLogoParams(doc, QStringLiteral("/art/Star.v2.plt"));
    EXPECT_EQ(params, QStringLiteral("Star.v2,1.0,1.0,0.200,0.100,0.0,0.0,0.0,0.0,"));
    EXPECT_EQ(model::GetField(params, 9), QString());
}

} // namespace
