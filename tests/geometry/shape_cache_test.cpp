/*
 * Tests ShapeCache::Load against shape files that WriteShapeFile puts into a temporary folder,
 * which the fixture also makes the working directory. Each test checks what the load returns and
 * which texts reach the recording dialogs. The cases cover which file a name and kind open, that
 * loaded files are shared by name while failures are tried again, and that messages can be
 * collected instead of shown. They also cover that a folder or pipe with the font's name is
 * refused, and that concurrent loads and a blocking message box neither deadlock nor duplicate
 * objects.
 */
#include "geometry/shape_cache.h"
#include "geometry/shape_file_writer.h"
#include "platform/service.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace {

using namespace geometry;

class ShapeCacheTest : public ::testing::Test {
protected:
    // Writes a one-entry font whose only element jumps to (x, 0), so a test can tell which file
    // was read from the x it gets back; the parent folders are made first so a path such as
    // qz/Simplex.qzf can be written.
    void writeShape(const QString &relativePath, std::int16_t x)
    {
        ShapeDesign design;
        design.fontHeight = 100;
        design.entries.push_back({'A', 50, 0, {{'J', 0, x, 0}}});
        QDir().mkpath(QFileInfo(m_folder.filePath(relativePath)).path());
        ASSERT_TRUE(WriteShapeFile(m_folder.filePath(relativePath), design).isEmpty());
    }

    testing_support::TempFolder m_folder;
    // Declared after m_folder so the folder exists before it becomes the working directory;
    // members are destroyed in reverse order, so the directory is restored before the folder goes
    // away.
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    ShapeCache m_cache;
};

TEST_F(ShapeCacheTest, NameIsTheKeyWhateverTheKind)
{
    writeShape("qz/Simplex.qzf", 1);
    const auto font = m_cache.Load("Simplex", SHAPE_KIND_FONT);
    ASSERT_TRUE(font);
    // With the file gone, the later loads can only come from the cache, and the kind is no part of
    // the key: the logo kind and the unknown kind 99 get the same object.
    QFile::remove(m_folder.filePath("qz/Simplex.qzf"));
    EXPECT_EQ(m_cache.Load("Simplex", SHAPE_KIND_LOGO), font);
    EXPECT_EQ(m_cache.Load("Simplex", 99), font);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(ShapeCacheTest, ExtensionOfTheNameIsReplacedButKeepsItsOwnEntry)
{
    // The file is written in upper case while the loads ask in mixed case, so the lookup has to
    // match names whatever their case.
    writeShape("QZ/SIMPLEX.QZF", 7);
    const auto plain = m_cache.Load("Simplex", SHAPE_KIND_FONT);
    const auto withExtension = m_cache.Load("Simplex.qzf", SHAPE_KIND_FONT);
    const auto otherExtension = m_cache.Load("Simplex.xyz", SHAPE_KIND_FONT);
    ASSERT_TRUE(plain && withExtension && otherExtension);
    // Each spelling of the name is its own cache key, yet all three open the same file, as the x
    // of 7 read back through Simplex.xyz shows.
    EXPECT_NE(plain, withExtension);
    EXPECT_NE(plain, otherExtension);
    EXPECT_EQ(otherExtension->entries.at(0).elements.at(0).x, 7);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(ShapeCacheTest, KindChoosesTheExtension)
{
    writeShape("qz/Logo.qzl", 3);
    // A font load looks for Logo.qzf and fails, a logo load finds Logo.qzl, and kind 5 fails as
    // well; only the two failures leave a text, 290 and then 289.
    EXPECT_FALSE(m_cache.Load("Logo", SHAPE_KIND_FONT));
    EXPECT_TRUE(m_cache.Load("Logo", SHAPE_KIND_LOGO));
    EXPECT_FALSE(m_cache.Load("Other", 5));
    EXPECT_EQ(m_dialogs.messages(), (QStringList{"290", "289"}));
}

TEST_F(ShapeCacheTest, LogoChecksShowTheirMessageAndKeepTheLogo)
{
    ShapeDesign design;
    // The 'D' element is the one the logo parse reports as unknown; the list stops there, so only
    // the jump and the first draw are kept.
    design.entries.push_back({0, 0, 0, {{'J', 0, 0, 0}, {'N', 0, 10, 0}, {'D', 0, 10, 10}, {'N', 0, 0, 0}}});
    QDir().mkpath(m_folder.filePath("qz"));
    ASSERT_TRUE(WriteShapeFile(m_folder.filePath("qz/Dotted.qzl"), design).isEmpty());
    const auto logo = m_cache.Load("Dotted", SHAPE_KIND_LOGO);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->entries.at(0).elements.size(), 2u);
    EXPECT_EQ(m_dialogs.messages(),
              QStringList{QStringLiteral("Unknown 'D' command in shape location 2 size 30 ")});
    // The second load comes from the cache and does not repeat the warning, so the count stays at
    // one.
    EXPECT_EQ(m_cache.Load("Dotted", SHAPE_KIND_LOGO), logo);
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

// Asked for them, a load hands its messages back and shows nothing: the preview shows them
// after its paint. A kept file's warnings come with its first load only.
TEST_F(ShapeCacheTest, MessagesAreHandedBackWhenAskedFor)
{
    ShapeDesign design;
    design.entries.push_back({0, 0, 0, {{'J', 0, 0, 0}, {'N', 0, 10, 0}, {'D', 0, 10, 10}, {'N', 0, 0, 0}}});
    QDir().mkpath(m_folder.filePath("qz"));
    ASSERT_TRUE(WriteShapeFile(m_folder.filePath("qz/Dotted.qzl"), design).isEmpty());
    QStringList messages;
    // With a list passed in, the missing font's 290 and the logo's warning are gathered in call
    // order, and the second Dotted load adds nothing because a kept file's warnings come with its
    // first load.
    EXPECT_FALSE(m_cache.Load("Missing", SHAPE_KIND_FONT, messages));
    EXPECT_TRUE(m_cache.Load("Dotted", SHAPE_KIND_LOGO, messages));
    EXPECT_TRUE(m_cache.Load("Dotted", SHAPE_KIND_LOGO, messages));
    EXPECT_EQ(messages, (QStringList{"290", QStringLiteral("Unknown 'D' command in shape location 2 size 30 ")}));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(ShapeCacheTest, FailedLoadIsNotCached)
{
    EXPECT_FALSE(m_cache.Load("Missing", SHAPE_KIND_FONT));
    EXPECT_FALSE(m_cache.Load("Missing", SHAPE_KIND_FONT));
    EXPECT_EQ(m_dialogs.messages(), (QStringList{"290", "290"}));
    // Writing the file after two failures makes the next load succeed, which works only because
    // failed loads were not stored.
    writeShape("qz/Missing.qzf", 2);
    EXPECT_TRUE(m_cache.Load("Missing", SHAPE_KIND_FONT));
}

TEST_F(ShapeCacheTest, FolderWithTheFontsNameIsNotOpened)
{
    // A directory named like the font file is not taken for it and gives the same 290 as a missing
    // file.
    QDir().mkpath(m_folder.filePath("qz/Odd.qzf"));
    EXPECT_FALSE(m_cache.Load("Odd", SHAPE_KIND_FONT));
    EXPECT_EQ(m_dialogs.messages(), QStringList{"290"});
}

TEST_F(ShapeCacheTest, FifoWithTheFontsNameIsNotWaitedOn)
{
    QDir().mkpath(m_folder.filePath("qz"));
    // Opening a named pipe for reading blocks until a writer appears, so the load has to refuse it
    // without opening it, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_folder.filePath("qz/Pipe.qzf")).constData(), 0600), 0);
    EXPECT_FALSE(m_cache.Load("Pipe", SHAPE_KIND_FONT));
    EXPECT_EQ(m_dialogs.messages(), QStringList{"290"});
}

// While one thread's message waits for the operator, other threads still load shapes.
class LoadingWhileShowing : public platform::UserDialogs {
public:
    explicit LoadingWhileShowing(ShapeCache &cache) : m_cache(cache) {}
    // Loads another file on a second thread and joins it before returning; if Load held its lock
    // while the box was up, that thread would wait on it and the join would never return.
    int messageBox(const QString &text, platform::MessageButtons, platform::MessageIcon) override
    {
        m_texts.append(text);
        std::thread other([this] { m_loadedMeanwhile = m_cache.Load("Present", SHAPE_KIND_FONT) != nullptr; });
        other.join();
        return platform::IDOK;
    }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }

    ShapeCache &m_cache;
    QStringList m_texts;
    bool m_loadedMeanwhile = false;
};

TEST_F(ShapeCacheTest, NoLockIsHeldWhileAMessageIsShown)
{
    writeShape("qz/Present.qzf", 1);
    LoadingWhileShowing dialogs(m_cache);
    platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(dialogs);
    // The failed load of Absent shows its text through messageBox above, which is where Present
    // gets loaded meanwhile.
    EXPECT_FALSE(m_cache.Load("Absent", SHAPE_KIND_FONT));
    EXPECT_EQ(dialogs.m_texts, QStringList{"290"});
    EXPECT_TRUE(dialogs.m_loadedMeanwhile);
}

TEST_F(ShapeCacheTest, ThreadsShareOneLoadedObject)
{
    writeShape("qz/Shared.qzf", 1);
    // Four threads ask for the same name at once, and every one must get the very same shared_ptr,
    // so simultaneous first loads do not each build their own object.
    std::vector<std::shared_ptr<const ShapeFile>> results(4);
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back([this, &result] { result = m_cache.Load("Shared", SHAPE_KIND_FONT); });
    for (auto &thread : threads)
        thread.join();
    ASSERT_TRUE(results[0]);
    for (const auto &result : results)
        EXPECT_EQ(result, results[0]);
}

} // namespace
