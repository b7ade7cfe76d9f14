#include "platform/atomic_save.h"
#include "tests/support/forked_child.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_status.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::FileAccess;
using testing_support::SaveCopies;
using testing_support::TempFolder;
using namespace std::chrono_literals;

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
        {"as before, shared with the group", 0660, 077, {}, 0660},
        {"owner only", 0666, 0, FileAccess::OwnerOnly(), 0600},
        {"owner only, new", std::nullopt, 022, FileAccess::OwnerOnly(), 0600},
        {"group writes", 0664, 022, FileAccess::GroupWrites(::getegid()), 0660},
        {"group writes, new", std::nullopt, 077, FileAccess::GroupWrites(::getegid()), 0660},
        {"group writes, kept from writing", 0640, 022, FileAccess::GroupWrites(::getegid()), 0640},
        {"group writes, kept from reading", 0600, 022, FileAccess::GroupWrites(::getegid()), 0600},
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

// Creates the link `link` holding `target` as it stands (relative names stay relative).
void MakeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

TEST(AtomicSave, AChainOfLinksIsFollowedToItsLastLinkWhenItsFileIsNotThereYet)
{
    TempFolder folder;
    const QDir top(folder.path());
    top.mkpath("program");
    top.mkpath("target");
    top.mkpath("elsewhere/deep");
    MakeLink("mid.ini", folder.filePath("program/KAVELMARK.INI"));
    MakeLink("../target/real.ini", folder.filePath("program/mid.ini"));
    ASSERT_TRUE(platform::SaveFileAtomically(folder.filePath("program/KAVELMARK.INI"), "[S]\r\n"));
    EXPECT_EQ(folder.read("target/real.ini"), "[S]\r\n");
    EXPECT_TRUE(QFileInfo(folder.filePath("program/KAVELMARK.INI")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder.filePath("program/mid.ini")).isSymLink());
    EXPECT_EQ(platform::SaveTarget(folder.filePath("program/KAVELMARK.INI")),
              QFileInfo(folder.filePath("target/real.ini")).canonicalFilePath());

    // ".." in a link is the parent of the folder the system reached, here through a link to a
    // folder: elsewhere/new.ini, not new.ini beside the linked folder.
    MakeLink("elsewhere/deep", folder.filePath("linked"));
    MakeLink("../new.ini", folder.filePath("elsewhere/deep/next.ini"));
    MakeLink("linked/next.ini", folder.filePath("first.ini"));
    ASSERT_TRUE(platform::SaveFileAtomically(folder.filePath("first.ini"), "new"));
    EXPECT_EQ(folder.read("elsewhere/new.ini"), "new");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("new.ini")));

    // A chain that goes round ends nowhere: nothing is saved and the links stay.
    MakeLink("b.ini", folder.filePath("a.ini"));
    MakeLink("a.ini", folder.filePath("b.ini"));
    QString reason;
    EXPECT_FALSE(platform::SaveFileAtomically(folder.filePath("a.ini"), "x", &reason));
    EXPECT_TRUE(reason.contains(folder.filePath("a.ini"))) << reason.toStdString();
    EXPECT_TRUE(QFileInfo(folder.filePath("a.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder.filePath("b.ini")).isSymLink());
}

// The owner, group and permissions of a file as the system reports them, without following a link.
struct stat StatusOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// Root passes every permission check: the writer of these cases is a user of its own, in a
// child process. A file it could have written in place is saved; any other stays as it was.
TEST(AtomicSave, AFileItsWriterCouldNotWriteInPlaceIsNeverReplaced)
{
    const std::optional<uid_t> writer = testing_support::SpareUser();
    if (!writer)
        GTEST_SKIP() << "running the writer as a user of its own needs root";
    const gid_t writersGroup = gid_t(*writer);
    const gid_t sharedGroup = gid_t(*writer) + 1; // another group the writer is a member of
    enum Owner { Writer, Root, Group };
    const struct {
        const char *name;
        mode_t folderMode; // root's folder
        std::optional<mode_t> fileMode; // none: no file yet
        Owner owner;
        bool saved;
        const char16_t *reason; // when not saved
    } cases[] = {
        {"its own file", 0777, 0644, Writer, true, nullptr},
        {"its own read-only file", 0777, 0444, Writer, false, u"Permission denied"},
        {"another user's file in a shared folder", 0777, 0644, Root, false, u"Permission denied"},
        {"another user's file that all may write, in a shared folder", 0777, 0666, Root, true, nullptr},
        {"a file of a group it is in, which may write it", 0777, 0664, Group, true, nullptr},
        {"a file of a group it is in, which may only read it", 0777, 0644, Group, false, u"Permission denied"},
        {"its own file in a sticky folder", 01777, 0644, Writer, true, nullptr},
        {"its own read-only file in a sticky folder", 01777, 0444, Writer, false, u"Permission denied"},
        {"another user's file that all may write, in a sticky folder", 01777, 0666, Root, false,
         u"Operation not permitted"},
        {"a new file in a folder it may not write", 0755, std::nullopt, Root, false, u"Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top;
        ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(top.path()).mkdir("shared"));
        const QString folder = top.filePath("shared");
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString path = top.filePath("shared/KAVELMARK.INI");
        struct stat before {};
        if (c.fileMode) {
            top.write("shared/KAVELMARK.INI", "old");
            const uid_t owner = c.owner == Writer ? *writer : 0;
            const gid_t group = c.owner == Writer ? writersGroup : c.owner == Group ? sharedGroup : 0;
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.fileMode), 0);
            before = StatusOf(path);
        }
        const gid_t groups[] = {sharedGroup};
        const testing_support::ChildReport save =
            testing_support::RunAsUser(*writer, writersGroup, groups, [&](std::string &report) {
                QString reason;
                const bool saved = platform::SaveFileAtomically(path, "new", &reason);
                report = reason.toStdString();
                return saved;
            });
        EXPECT_EQ(save.succeeded, c.saved) << save.text;
        EXPECT_TRUE(SaveCopies(folder, "KAVELMARK.INI").empty());
        if (c.saved) {
            EXPECT_EQ(top.read("shared/KAVELMARK.INI"), "new");
            EXPECT_EQ(StatusOf(path).st_uid, *writer);
            EXPECT_EQ(StatusOf(path).st_mode & 07777, *c.fileMode);
            continue;
        }
        EXPECT_NE(save.text.find(path.toStdString()), std::string::npos) << save.text;
        EXPECT_NE(save.text.find(QString::fromUtf16(c.reason).toStdString()), std::string::npos) << save.text;
        if (!c.fileMode) {
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        const struct stat after = StatusOf(path);
        EXPECT_EQ(top.read("shared/KAVELMARK.INI"), "old");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

// Root may write any file in place, so its saves replace a read-only file too (and keep its
// permissions).
TEST(AtomicSave, RootReplacesAReadOnlyFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the writer of this case is root";
    TempFolder folder;
    const QString path = folder.write("saved.txt", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    QString reason;
    ASSERT_TRUE(platform::SaveFileAtomically(path, "new", &reason)) << reason.toStdString();
    EXPECT_EQ(folder.read("saved.txt"), "new");
    EXPECT_EQ(StatusOf(path).st_mode & 07777, 0444u);
}

// Sets how long a save waits for its folder for one scope.
class ScopedWaitLimit {
public:
    explicit ScopedWaitLimit(std::chrono::milliseconds limit) : m_previous(platform::SaveFolderLock::WaitLimit())
    {
        platform::SaveFolderLock::SetWaitLimit(limit);
    }
    ~ScopedWaitLimit() { platform::SaveFolderLock::SetWaitLimit(m_previous); }

private:
    std::chrono::milliseconds m_previous;
};

// Forks a writer that stops in the middle of its save of `path`, holding the save lock of the
// file's folder until it is continued (it then finishes its save) or killed. Its process id
// goes to `writer`.
void StopAWriterInItsSave(const QString &path, pid_t &writer)
{
    int reports = -1;
    writer = testing_support::ForkReportingChild(reports, [&](int reportEnd) {
        const platform::SaveFolderLock lock(path);
        platform::FileReplacement copy(lock, path);
        const char ready = copy.IsOpen() && ::write(copy.fd(), "stopped\r\n", 9) == 9 ? 1 : 0;
        (void)!::write(reportEnd, &ready, 1);
        ::raise(SIGSTOP);
        ::_exit(copy.Commit() ? 0 : 1);
    });
    ASSERT_GT(writer, 0);
    char ready = 0;
    ASSERT_EQ(::read(reports, &ready, 1), 1);
    ::close(reports);
    ASSERT_EQ(ready, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
}

// A writer stopped in the middle of its save holds its folder; another save waits for it a
// while, then fails and says why, and the file stays as it was. Whatever the wait, the stopped
// writer never lets go: the outcome does not depend on how fast the machine is.
TEST(AtomicSave, ASaveThatAStoppedSaveHoldsUpFailsAndSaysWhy)
{
    TempFolder folder;
    const QString path = folder.write("table.txt", "old\r\n");
    pid_t child = -1;
    ASSERT_NO_FATAL_FAILURE(StopAWriterInItsSave(path, child));

    {
        const ScopedWaitLimit shortWait(50ms);
        QString reason;
        EXPECT_FALSE(platform::SaveFileAtomically(path, "waited\r\n", &reason));
        EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QStringLiteral("another save holds the folder ") + folder.path())) << reason.toStdString();
        // The save names the process that holds the folder.
        EXPECT_TRUE(reason.contains(QStringLiteral("process %1").arg(child))) << reason.toStdString();
        EXPECT_EQ(folder.read("table.txt"), "old\r\n");
    }

    // Once the writer is gone, its folder is free again and its copy goes with the next save.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    QString reason;
    EXPECT_TRUE(platform::SaveFileAtomically(path, "saved\r\n", &reason)) << reason.toStdString();
    EXPECT_EQ(folder.read("table.txt"), "saved\r\n");
    EXPECT_TRUE(SaveCopies(folder.path(), "table.txt").empty());
}

// The threads and the open descriptors of this process.
std::size_t ThreadCount()
{
    return testing_support::ThreadsOf(::getpid()).size();
}

std::size_t DescriptorCount()
{
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/self/fd", error);
    return std::size_t(std::distance(begin(entries), end(entries)));
}

// Saves that give up on a folder a stuck writer holds (a stopped process, a hung network file
// system) leave one wait for it behind, however many they are: one thread and one descriptor.
// Later saves of that folder join it; when the writer lets go, each of them gets its turn, and
// the wait ends.
TEST(AtomicSave, SavesThatGiveUpOnAStuckFolderLeaveOneWaitBehind)
{
    TempFolder folder;
    const QString path = folder.write("table.txt", "old\r\n");
    const std::size_t threads = ThreadCount();
    const std::size_t descriptors = DescriptorCount();
    pid_t writer = -1;
    ASSERT_NO_FATAL_FAILURE(StopAWriterInItsSave(path, writer));

    {
        const ScopedWaitLimit shortWait(1ms);
        for (int save = 0; save < 200; ++save) {
            QString reason;
            ASSERT_FALSE(platform::SaveFileAtomically(folder.filePath("other.txt"), "given up\r\n", &reason));
            ASSERT_TRUE(reason.contains(QStringLiteral("another save holds the folder"))) << reason.toStdString();
        }
    }
    EXPECT_TRUE(testing_support::WaitFor([&] { return ThreadCount() <= threads + 1 && DescriptorCount() <= descriptors + 1; }))
        << ThreadCount() - threads << " threads and " << DescriptorCount() - descriptors << " descriptors more";

    // Saves that wait long enough: each gets the folder once the writer has finished.
    const ScopedWaitLimit longWait(10min);
    constexpr int kWaiting = 4;
    std::vector<std::future<QString>> saves;
    std::vector<std::promise<pid_t>> started(kWaiting);
    for (int n = 0; n < kWaiting; ++n) {
        saves.push_back(std::async(std::launch::async, [&, n] {
            started[std::size_t(n)].set_value(::gettid());
            QString reason;
            if (!platform::SaveFileAtomically(folder.filePath(QStringLiteral("waited%1.txt").arg(n)), "waited\r\n", &reason))
                return reason.isEmpty() ? QStringLiteral("failed") : reason;
            return QString();
        }));
    }
    for (std::promise<pid_t> &save : started) {
        const pid_t thread = save.get_future().get();
        EXPECT_TRUE(testing_support::WaitFor([&] { return testing_support::IsAsleep(::getpid(), thread); }));
    }
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (std::future<QString> &save : saves)
        EXPECT_EQ(save.get(), QString());
    EXPECT_EQ(folder.read("table.txt"), "stopped\r\n");
    for (int n = 0; n < kWaiting; ++n)
        EXPECT_EQ(folder.read(QStringLiteral("waited%1.txt").arg(n)), "waited\r\n");
    EXPECT_TRUE(testing_support::WaitFor([&] { return ThreadCount() <= threads && DescriptorCount() <= descriptors; }))
        << ThreadCount() - threads << " threads and " << DescriptorCount() - descriptors << " descriptors more";
}

// A save that another save of this process holds up gives up at the end of its wait, and says
// which save holds the folder.
TEST(AtomicSave, ASaveThatASaveOfThisProcessHoldsUpNamesIt)
{
    TempFolder folder;
    const QString held = folder.write("held.txt", "old\r\n");
    const platform::SaveFolderLock lock(held);
    ASSERT_TRUE(lock.locked()) << lock.reason().toStdString();
    const ScopedWaitLimit shortWait(50ms);
    QString reason;
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                     return platform::SaveFileAtomically(folder.filePath("other.txt"), "x", &reason);
                 }).get());
    EXPECT_TRUE(reason.contains(QStringLiteral("another save holds the folder ") + folder.path())) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("this process, for ") + held)) << reason.toStdString();
}

// Saves of one process that wait for a folder get it in the order they came, whether an ending
// save hands the folder straight on or lets it go now and then for other processes (they are
// more than the hand-overs in a row); one that asks again as soon as its own save has ended
// queues behind those still waiting.
TEST(AtomicSave, SavesOfOneProcessGetTheFolderInTheOrderTheyCame)
{
    TempFolder folder;
    const QString path = folder.write("table.txt", "old\r\n");
    pid_t writer = -1;
    ASSERT_NO_FATAL_FAILURE(StopAWriterInItsSave(path, writer));
    const ScopedWaitLimit longWait(10min);

    std::mutex mutex;
    std::vector<int> turns;
    const auto takeTurn = [&](int n) {
        const platform::SaveFolderLock lock(folder.filePath(QStringLiteral("file%1.txt").arg(n)));
        const std::lock_guard guard(mutex);
        turns.push_back(lock.locked() ? n : -1);
    };
    constexpr int kWaiting = 40;
    std::vector<std::thread> savers;
    std::vector<std::promise<pid_t>> started(kWaiting);
    for (int n = 0; n < kWaiting; ++n) {
        savers.emplace_back([&, n] {
            started[std::size_t(n)].set_value(::gettid());
            takeTurn(n);
            if (n == 0)
                takeTurn(n);
        });
        const pid_t thread = started[std::size_t(n)].get_future().get();
        EXPECT_TRUE(testing_support::WaitFor([&] { return testing_support::IsAsleep(::getpid(), thread); }));
    }
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    for (std::thread &saver : savers)
        saver.join();
    std::vector<int> inOrder(kWaiting);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    inOrder.push_back(0);
    EXPECT_EQ(turns, inOrder);
}

// A child forked while another thread of this process takes and lets go the lock of a folder
// can lock a folder of its own: it never inherits this process's account of its folder locks
// half changed.
TEST(AtomicSave, AChildForkedWhileAnotherThreadLocksAFolderLocksItsOwn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "this tool chain's address sanitizer does not hold its allocator over a fork: a child forked "
                    "while another thread allocates may wait for it for ever";
#endif
    TempFolder busy;
    TempFolder own;
    std::atomic<bool> stop = false;
    std::thread locker([&] {
        while (!stop)
            const platform::SaveFolderLock lock(busy.filePath("busy.txt"));
    });
    for (int fork = 0; fork < 50; ++fork) {
        int reports = -1;
        const pid_t child = testing_support::ForkReportingChild(reports, [&](int) {
            const platform::SaveFolderLock lock(own.filePath("own.txt"), platform::SaveFolderLock::Wait::No);
            ::_exit(lock.locked() ? 0 : 1);
        });
        ASSERT_GT(child, 0);
        ::close(reports);
        int status = 0;
        const bool ended = testing_support::WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "child " << fork << " never got to lock its folder";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << fork << ": " << status;
        if (!ended)
            break;
    }
    stop = true;
    locker.join();
}

// Saves of this process that follow one another without a break still let another process
// that waits for the folder (the system's flock command) have it now and then.
TEST(AtomicSave, AnotherProcessGetsAFolderThatSavesOfThisProcessKeepBusy)
{
    TempFolder folder;
    std::optional<platform::SaveFolderLock> first(std::in_place, folder.filePath("first.txt"));
    ASSERT_TRUE(first->locked()) << first->reason().toStdString();
    const QByteArray folderName = QFile::encodeName(folder.path());
    char *const argv[] = {const_cast<char *>("flock"), const_cast<char *>(folderName.constData()),
                          const_cast<char *>("true"), nullptr};
    pid_t other = -1;
    ASSERT_EQ(::posix_spawnp(&other, "flock", nullptr, nullptr, argv, environ), 0);
    EXPECT_TRUE(testing_support::WaitFor([&] { return testing_support::IsAsleep(other, other); }));

    // Savers that queue behind the first save, each saving again as soon as its save has ended
    // until the other process has had the folder, or this many times.
    constexpr int kSavers = 4;
    constexpr int kSaves = 2000;
    std::atomic<bool> otherDone = false;
    std::vector<std::future<int>> savers;
    std::vector<std::promise<pid_t>> started(kSavers);
    for (int n = 0; n < kSavers; ++n) {
        savers.push_back(std::async(std::launch::async, [&, n] {
            started[std::size_t(n)].set_value(::gettid());
            const QString path = folder.filePath(QStringLiteral("busy%1.txt").arg(n));
            int saves = 0;
            for (; saves < kSaves && !otherDone; ++saves) {
                QString reason;
                EXPECT_TRUE(platform::SaveFileAtomically(path, "busy\r\n", &reason)) << reason.toStdString();
            }
            return saves;
        }));
        const pid_t thread = started[std::size_t(n)].get_future().get();
        EXPECT_TRUE(testing_support::WaitFor([&] { return testing_support::IsAsleep(::getpid(), thread); }));
    }
    first.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    otherDone = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (std::future<int> &saver : savers)
        EXPECT_LT(saver.get(), kSaves) << "the other process got the folder only once this process's saves had ended";
}

} // namespace
