#include "platform/atomic_save.h"
#include "tests/support/forked_child.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::FileAccess;
using testing_support::SaveCopies;
using testing_support::TempFolder;

mode_t modeOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Sets the process's file-creation mask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(AtomicSave, TheCopyIsOwnerOnlyAndNeverWiderThanTheFileWhichGetsItsFinalPermissions)
{
    const struct {
        const char *name;
        std::optional<mode_t> old; // the file before the save; none: a new file
        mode_t umask;
        FileAccess access;
        mode_t saved;
    } cases[] = {
        {"as before, readable by all", 0644, 022, {}, 0644},
        {"as before, owner only", 0600, 022, {}, 0600},
        {"as before, read-only", 0444, 022, {}, 0444},
        {"as before, shared with the group", 0660, 077, {}, 0660},
        {"owner writes only", 0666, 0, FileAccess::OwnerWritesOnly(), 0644},
        {"group writes", 0640, 022, FileAccess::GroupWrites(::getegid()), 0660},
        {"new, umask 022", std::nullopt, 022, {}, 0644},
        {"new, umask 027", std::nullopt, 027, {}, 0640},
        {"new, umask 077", std::nullopt, 077, {}, 0600},
        {"new, umask 277", std::nullopt, 0277, {}, 0400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.filePath("saved.txt");
        if (c.old) {
            folder.write("saved.txt", "old");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.old), 0);
        }
        const ScopedUmask mask(c.umask);
        {
            const platform::SaveFolderLock lock(path);
            platform::FileReplacement copy(lock, path, c.access);
            ASSERT_TRUE(copy.IsOpen()) << copy.Reason().toStdString();
            const auto copies = SaveCopies(folder.path(), "saved.txt");
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0].mode, c.saved & 0600) << std::oct << copies[0].mode;
            ASSERT_EQ(::write(copy.fd(), "new", 3), 3);
            ASSERT_TRUE(copy.Commit()) << copy.Reason().toStdString();
        }
        EXPECT_EQ(folder.read("saved.txt"), "new");
        EXPECT_EQ(modeOf(path), c.saved) << std::oct << modeOf(path);
        EXPECT_TRUE(SaveCopies(folder.path(), "saved.txt").empty());
    }
}

TEST(AtomicSave, ASaveOrAnOpenRemovesTheCopiesOfKilledSavesOfThatFileOnly)
{
    TempFolder folder;
    const QString path = folder.write("k.ini", "[S]\r\n");
    const QStringList others = {
        ".k.ini.save-AbC12",    // too short for a copy
        ".k.ini.save-AbC1234",  // too long
        ".k.ini.save-Ab_123",   // not letters and digits
        "k.ini.save-AbC123",    // no leading dot
        ".other.ini.save-AbC123", // another file's
        ".k.ini.saved-AbC123",
    };
    const auto plant = [&] {
        folder.write(".k.ini.save-AbC123", "left by a killed save");
        folder.write(".k.ini.save-000000", "and another");
        for (const QString &name : others)
            folder.write(name, "kept");
        QDir(folder.path()).mkdir(".k.ini.save-Dir123");
        QFile::link(path, folder.filePath(".k.ini.save-Lnk123"));
    };
    QStringList kept = others;
    kept << ".k.ini.save-Dir123" << ".k.ini.save-Lnk123" << "k.ini";
    kept.sort();
    const auto entries = [&] {
        QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };

    plant();
    platform::RemoveSaveLeftovers(path);
    EXPECT_EQ(entries(), kept);

    plant();
    QString reason;
    ASSERT_TRUE(platform::SaveFileAtomically(path, "[S]\r\nk=1\r\n", &reason)) << reason.toStdString();
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(folder.read("k.ini"), "[S]\r\nk=1\r\n");
    EXPECT_EQ(folder.read(".other.ini.save-AbC123"), "kept");
}

// A save in progress holds its folder's save lock: what is found meanwhile is not taken for the
// copy of a killed save, whether the save runs in another process or on another thread.
TEST(AtomicSave, TheCopyOfASaveInProgressIsNeverRemoved)
{
    TempFolder folder;
    const QString path = folder.write("table.txt", "old\r\n");

    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    int reports = -1;
    const pid_t child = testing_support::ForkReportingChild(reports, [&](int reportEnd) {
        ::close(toChild[1]);
        const platform::SaveFolderLock lock(path);
        platform::FileReplacement copy(lock, path);
        const bool written = copy.IsOpen() && ::write(copy.fd(), "child\r\n", 7) == 7;
        const char ready = written ? 1 : 0;
        (void)!::write(reportEnd, &ready, 1);
        char go = 0;
        (void)!::read(toChild[0], &go, 1);
        ::_exit(copy.Commit() ? 0 : 1);
    });
    ASSERT_GT(child, 0);
    ::close(toChild[0]);
    char ready = 0;
    ASSERT_EQ(::read(reports, &ready, 1), 1);
    ASSERT_EQ(ready, 1);

    platform::RemoveSaveLeftovers(path);
    EXPECT_EQ(SaveCopies(folder.path(), "table.txt").size(), 1u);

    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(toChild[1]);
    ::close(reports);
    EXPECT_EQ(folder.read("table.txt"), "child\r\n");
    EXPECT_TRUE(SaveCopies(folder.path(), "table.txt").empty());

    // The same between the threads of one process.
    std::promise<void> written;
    std::promise<void> go;
    std::future<bool> saved = std::async(std::launch::async, [&] {
        const platform::SaveFolderLock lock(path);
        platform::FileReplacement copy(lock, path);
        const bool ok = copy.IsOpen() && ::write(copy.fd(), "thread\r\n", 8) == 8;
        written.set_value();
        go.get_future().wait();
        return ok && copy.Commit();
    });
    written.get_future().wait();
    platform::RemoveSaveLeftovers(path);
    EXPECT_EQ(SaveCopies(folder.path(), "table.txt").size(), 1u);
    go.set_value();
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(folder.read("table.txt"), "thread\r\n");
}

TEST(AtomicSave, AFailedSaveLeavesTheFileAndNoCopy)
{
    TempFolder folder;
    QDir(folder.path()).mkdir("taken");
    QString reason;
    EXPECT_FALSE(platform::SaveFileAtomically(folder.filePath("taken"), "x", &reason));
    EXPECT_TRUE(reason.contains(folder.filePath("taken"))) << reason.toStdString();
    EXPECT_TRUE(QFileInfo(folder.filePath("taken")).isDir());
    EXPECT_TRUE(SaveCopies(folder.path(), "taken").empty());

    reason.clear();
    EXPECT_FALSE(platform::SaveFileAtomically(folder.filePath("missing/file.txt"), "x", &reason));
    EXPECT_TRUE(reason.contains(folder.filePath("missing"))) << reason.toStdString();

    // A NUL would make the system see another name: in the folder or the file, nothing is written.
    QDir(folder.path()).mkdir("sub");
    for (const QString &name : {folder.filePath("sub") + QChar(0) + "/x.txt", folder.filePath("x") + QChar(0) + ".txt"}) {
        reason.clear();
        EXPECT_FALSE(platform::SaveFileAtomically(name, "x", &reason));
        EXPECT_FALSE(reason.isEmpty());
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"sub", "taken"}));

    // A copy that is not committed goes when the save does.
    const QString path = folder.write("kept.txt", "kept");
    {
        const platform::SaveFolderLock lock(path);
        platform::FileReplacement copy(lock, path);
        ASSERT_TRUE(copy.IsOpen());
        ASSERT_EQ(::write(copy.fd(), "lost", 4), 4);
    }
    EXPECT_EQ(folder.read("kept.txt"), "kept");
    EXPECT_TRUE(SaveCopies(folder.path(), "kept.txt").empty());
}

TEST(AtomicSave, ACommittedCopyIsTheFileForItsWriter)
{
    TempFolder folder;
    const QString path = folder.write("data.bin", "old");
    const platform::SaveFolderLock lock(path);
    platform::FileReplacement copy(lock, path);
    ASSERT_TRUE(copy.IsOpen());
    EXPECT_FALSE(copy.Release()); // not before the copy took the file's place
    ASSERT_TRUE(copy.Commit());
    const platform::UniqueFd fd = copy.Release();
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), "written later", 13, 0), 13);
    EXPECT_EQ(folder.read("data.bin"), "written later");
}

TEST(AtomicSave, ALinkIsSavedThroughToItsTarget)
{
    TempFolder folder;
    QDir(folder.path()).mkdir("shared");
    const QString target = folder.write("shared/KAVELMARK.INI", "old");
    const QString link = folder.filePath("KAVELMARK.INI");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(platform::SaveFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(folder.read("shared/KAVELMARK.INI"), "new");
    EXPECT_EQ(platform::SaveTarget(link), QFileInfo(target).canonicalFilePath());
}

} // namespace
