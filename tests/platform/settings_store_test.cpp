/*
 * Tests how process settings are loaded from and saved to an INI store file, and the ownership and
 * permission checks the store makes before it reads or writes. The fixture resets the global
 * process settings around each test and writes store files into a private temporary folder.
 * LoadProcessSettings fills globals such as the working and table directories, switches, cycle
 * counter and log path, and the Save and Write calls put values back. Other tests change modes,
 * owners, links and groups, some inside child processes running as other users, to show which
 * stores are refused, what reason is given, and that new files never become writable by others.
 */
#include "platform/process_settings.h"
#include "platform/settings_store.h"

#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace {

using platform::SettingsStore;
using testing_support::TempFolder;

class SettingsStoreTest : public ::testing::Test {
protected:
    // Process settings are global, so they are reset both on construction and on destruction;
    // otherwise values loaded by one test would leak into the next.
    SettingsStoreTest() { platform::ResetProcessSettings(); }
    ~SettingsStoreTest() override { platform::ResetProcessSettings(); }

    // A store file in a folder of its own with the given lines under the machine key.
    SettingsStore storeWith(const QByteArray &values, const QByteArray &section = "Software\\Halvik\\Kavelmark")
    {
        // The section header comes first with CRLF line ends; the values follow verbatim, so
        // callers supply their own line ends.
        const QString path = m_dir.write("kavelmark.ini", "[" + section + "]\r\n" + values);
        // Owner-only read and write, so the file itself passes the checks that refuse stores
        // others can change.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return SettingsStore(path);
    }

    TempFolder m_dir;
};

TEST_F(SettingsStoreTest, EmptyStoreKeepsEveryDefault)
{
    QString reason;
    // A store path that does not exist still loads successfully and leaves every default in place.
    ASSERT_TRUE(platform::LoadProcessSettings(SettingsStore(m_dir.filePath("none.ini")), &reason));
    EXPECT_EQ(platform::WorkingDirectory(), platform::ProgramDirectory());
    EXPECT_FALSE(platform::ProgramDirectory().isEmpty());
    // The default table directory is derived from the program directory by appending /table/.
    EXPECT_EQ(platform::TableDirectory(), platform::ProgramDirectory() + "/table/");
    const platform::ProcessSwitches switches = platform::Switches();
    EXPECT_EQ(switches.quickLogo, 1u);
    EXPECT_EQ(switches.ntEmbedded + switches.homingError + switches.forceSingleCycle +
                  switches.manualResetCounter,
              0u);
    EXPECT_EQ(platform::CycleCounter(), 0u);
    EXPECT_EQ(platform::ProductionLogPath(), QString());
}

TEST_F(SettingsStoreTest, WorkingDirectoryDerivesTheTableDirectoryAgain)
{
    ASSERT_TRUE(platform::LoadProcessSettings(storeWith("WorkingDirectory=/srv/jobs\r\n")));
    EXPECT_EQ(platform::WorkingDirectory(), u"/srv/jobs");
    // Setting only the working directory derives the table directory from it again: /srv/jobs
    // gives /srv/jobs/table/.
    EXPECT_EQ(platform::TableDirectory(), u"/srv/jobs/table/");
}

TEST_F(SettingsStoreTest, TableDirectoryAlwaysGetsASeparatorAppended)
{
    ASSERT_TRUE(platform::LoadProcessSettings(
        storeWith("WorkingDirectory=/srv/jobs/\r\nTableDirectory=/srv/t\r\n")));
    // A trailing separator on the working directory is dropped. An explicit table directory always
    // gets a separator appended, so /srv/t becomes /srv/t/ here and /srv/t/ becomes /srv/t// in
    // the next load.
    EXPECT_EQ(platform::WorkingDirectory(), u"/srv/jobs");
    EXPECT_EQ(platform::TableDirectory(), u"/srv/t/");

    ASSERT_TRUE(platform::LoadProcessSettings(storeWith("TableDirectory=/srv/t/\r\n")));
    EXPECT_EQ(platform::TableDirectory(), u"/srv/t//");
}

TEST_F(SettingsStoreTest, NamesIgnoreCaseAndNumbersAreTypeChecked)
{
    // Value names and the section name both match regardless of case. Numbers are read as unsigned
    // with surrounding spaces allowed; text with trailing letters, or a minus sign, falls back to
    // the default.
    ASSERT_TRUE(platform::LoadProcessSettings(storeWith("ntembedded=1\r\n"
                                                        "QUICKLOGO=0\r\n"
                                                        "HomingError= 250 \r\n"
                                                        "ForceSingleCycle=12abc\r\n"
                                                        "ManualResetCounter=-1\r\n"
                                                        "CycleCounter=4294967295\r\n"
                                                        "ProductionLog=/var/log/parts.csv\r\n",
                                                        "SOFTWARE\\Halvik\\KAVELMARK")));
    const platform::ProcessSwitches switches = platform::Switches();
    // A switch beyond the program comes only from a store that root alone can change.
    EXPECT_EQ(switches.ntEmbedded, SettingsStore(m_dir.filePath("kavelmark.ini")).IsProtected() ? 1u : 0u);
    EXPECT_EQ(switches.quickLogo, 0u);
    EXPECT_EQ(switches.homingError, 250u);
    EXPECT_EQ(switches.forceSingleCycle, 0u);   // bad text: the default
    EXPECT_EQ(switches.manualResetCounter, 0u); // not an unsigned number
    // 4294967295 is accepted, while the next load shows that 4294967296, one more, falls back to
    // 0.
    EXPECT_EQ(platform::CycleCounter(), 4294967295u);
    EXPECT_EQ(platform::ProductionLogPath(), u"/var/log/parts.csv");

    // Reset first, so the second load is compared against defaults rather than the values just
    // read.
    platform::ResetProcessSettings();
    // Each value here is malformed or out of range and keeps its default: the counter overflows by
    // one, the hex form is refused, an empty directory is ignored, and the log path (a slash plus
    // 259 characters) is dropped.
    ASSERT_TRUE(platform::LoadProcessSettings(storeWith("CycleCounter=4294967296\r\n"
                                                        "QuickLogo=0x1\r\n"
                                                        "WorkingDirectory=\r\n"
                                                        "ProductionLog=/" + QByteArray(259, 'x') + "\r\n")));
    EXPECT_EQ(platform::CycleCounter(), 0u);
    EXPECT_EQ(platform::Switches().quickLogo, 1u);
    EXPECT_EQ(platform::WorkingDirectory(), platform::ProgramDirectory()); // empty: not a folder
    EXPECT_EQ(platform::ProductionLogPath(), QString());                  // 260 characters
}

TEST(EmbeddedSwitchTest, OnlyAProtectedStoreSetsIt)
{
    const QString key = "[Software\\Halvik\\Kavelmark]\r\n";
    // Each case feeds raw store text and a protected flag straight to EmbeddedSwitch, with no file
    // involved; nullopt means the switch is not set by that text.
    const struct {
        const char *values;
        bool isProtected;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"NtEmbedded=1\r\n", true, 1u},
        {"ntembedded= 7 \r\n", true, 7u},
        {"NtEmbedded=1\r\n", false, std::nullopt}, // the operator's own store
        {"NtEmbedded=yes\r\n", true, std::nullopt},
        {"NtEmbedded=0\r\n", true, 0u},
        {"QuickLogo=1\r\n", true, std::nullopt},
    };
    for (const auto &c : cases) {
        const platform::SettingsValues values(key + c.values, c.isProtected);
        EXPECT_EQ(platform::EmbeddedSwitch(values), c.expected) << c.values << c.isProtected;
    }
}

TEST_F(SettingsStoreTest, WrittenValuesReadBackAndStayPrivate)
{
    // The store sits in a subfolder that does not exist yet, so the first save must create it.
    const SettingsStore store(m_dir.filePath("settings/kavelmark.ini"));
    platform::SetWorkingDirectory("/srv/jobs");
    platform::SetCycleCounter(77);
    QString reason;
    ASSERT_TRUE(platform::SaveWorkingDirectory(store, &reason)) << reason.toStdString();
    ASSERT_TRUE(platform::SaveCycleCounter(store, &reason)) << reason.toStdString();
    // The saved working directory is not found under the data key.
    EXPECT_EQ(store.ReadString(SettingsStore::kDataKey, u"WorkingDirectory"), std::nullopt);

    platform::ResetProcessSettings();
    ASSERT_TRUE(platform::LoadProcessSettings(store, &reason)) << reason.toStdString();
    EXPECT_EQ(platform::WorkingDirectory(), u"/srv/jobs");
    EXPECT_EQ(platform::CycleCounter(), 77u);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(store.Path()).constData(), &st), 0);
    // The saved file grants no write permission to group or others, and the store counts as
    // trusted for the user who wrote it.
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    EXPECT_TRUE(store.IsTrusted());
    // Protected only when root owns the file and its folder, as in the installed layout.
    EXPECT_EQ(store.IsProtected(), ::geteuid() == 0);
}

// The store of a development run (in the build tree, shared with no group) holds the
// administrator's password hash: whatever the umask, only its owner may read it, and a store
// that an older program left readable by all is its owner's alone after the next write.
TEST_F(SettingsStoreTest, ADevelopmentRunsStoreIsItsOwnersAlone)
{
    m_dir.write("CMakeCache.txt", "");
    QDir(m_dir.path()).mkpath("run");
    // A CMakeCache.txt in the folder above the program's folder marks a build tree, so
    // PathForProgram places the store in settings/ beside the marker.
    const SettingsStore store(SettingsStore::PathForProgram(m_dir.filePath("run")));
    ASSERT_EQ(store.Path(), m_dir.filePath("settings/kavelmark.ini"));
    const auto modeOf = [](const QString &path) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        return status.st_mode & 07777;
    };
    // With umask 022, new files would normally be readable by all; the store must still come out
    // as a 0700 folder and a 0600 file.
    const mode_t previous = ::umask(022);
    QString reason;
    EXPECT_TRUE(store.WriteString(SettingsStore::kDataKey, u"6AE5", QStringLiteral("hash"), &reason))
        << reason.toStdString();
    EXPECT_EQ(modeOf(m_dir.filePath("settings")), 0700u);
    EXPECT_EQ(modeOf(store.Path()), 0600u);
    // Another local user, who may reach the build tree, cannot read it.
    if (const std::optional<uid_t> other = testing_support::SpareUser()) {
        // The temp folder is opened to others, so only the store's own modes stand between the
        // other user and the file.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        const testing_support::ChildReport refused = testing_support::RunAsUser(*other, [&](std::string &report) {
            QFile file(store.Path());
            if (!file.open(QIODevice::ReadOnly))
                return true;
            report = "another user read " + store.Path().toStdString();
            return false;
        });
        EXPECT_TRUE(refused.succeeded) << refused.text;
    }

    // Loosen the folder and file by hand; the next write must set the file back to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath("settings")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(store.Path()).constData(), 0644), 0);
    EXPECT_TRUE(store.WriteNumber(SettingsStore::kMachineKey, u"CycleCounter", 3, &reason)) << reason.toStdString();
    EXPECT_EQ(modeOf(store.Path()), 0600u);
    ::umask(previous);
    // The earlier value under the data key survives the later write under the machine key.
    EXPECT_EQ(store.ReadString(SettingsStore::kDataKey, u"6AE5"), QStringLiteral("hash"));
}

TEST_F(SettingsStoreTest, UnwritableStoreReportsWhy)
{
    // A regular file sits where the store's folder should be, so creating that folder fails.
    m_dir.write("plain", "a file, not a folder");
    const SettingsStore store(m_dir.filePath("plain/kavelmark.ini"));
    QString reason;
    EXPECT_FALSE(platform::SaveCycleCounter(store, &reason));
    EXPECT_TRUE(reason.contains(m_dir.filePath("plain"))) << reason.toStdString();
    // The reason names the blocking path and adds an explanation after it, so it is longer than
    // the path followed by ": ".
    EXPECT_GT(reason.size(), m_dir.filePath("plain: ").size()) << reason.toStdString();
}

TEST_F(SettingsStoreTest, StoreOthersCanChangeIsNeitherReadNorWritten)
{
    struct Case {
        const char *what;
        QFile::Permissions file;
        QFile::Permissions folder;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions folderOwner = owner | QFile::ExeOwner;
    const Case cases[] = {
        {"group-writable file", owner | QFile::WriteGroup, folderOwner},
        {"world-writable file", owner | QFile::WriteOther, folderOwner},
        {"group-writable folder", owner, folderOwner | QFile::WriteGroup | QFile::ExeGroup},
    };
    for (const Case &c : cases) {
        // Each case uses a folder of its own, so one case's modes cannot affect the next.
        TempFolder dir;
        const QString path = dir.write("kavelmark.ini", "[Software\\Halvik\\Kavelmark]\nQuickLogo=0\n");
        QFile::setPermissions(path, c.file);
        QFile::setPermissions(dir.path(), c.folder);
        const SettingsStore store(path);
        platform::ResetProcessSettings();
        QString reason;
        // Loading is refused with a reason about writability, and the default QuickLogo of 1
        // survives; the save below fails and leaves no CycleCounter in the file.
        EXPECT_FALSE(platform::LoadProcessSettings(store, &reason)) << c.what;
        EXPECT_TRUE(reason.contains(u"writable")) << c.what << ": " << reason.toStdString();
        EXPECT_EQ(platform::Switches().quickLogo, 1u) << c.what;
        EXPECT_FALSE(platform::SaveCycleCounter(store)) << c.what;
        EXPECT_FALSE(dir.read("kavelmark.ini").contains("CycleCounter")) << c.what;
        // Restores the owner's folder permissions before this case's TempFolder leaves scope.
        QFile::setPermissions(dir.path(), folderOwner);
    }
}

TEST_F(SettingsStoreTest, LinksAndChangeableFoldersAboveAreRefused)
{
    // A link to a store in a folder anyone may write: the link is not followed.
    TempFolder open;
    const QString target = open.write("kavelmark.ini", "[Software\\Halvik\\Kavelmark]\nQuickLogo=0\n");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    const QString link = m_dir.filePath("kavelmark.ini");
    // The link sits in the private test folder but points into a folder anyone may write, so
    // following it would read a file that others could replace.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    QString reason;
    EXPECT_FALSE(platform::LoadProcessSettings(SettingsStore(link), &reason));
    EXPECT_TRUE(reason.contains(u"symbolic link")) << reason.toStdString();
    EXPECT_EQ(platform::Switches().quickLogo, 1u);
    EXPECT_FALSE(platform::SaveCycleCounter(SettingsStore(link)));
    ::chmod(QFile::encodeName(open.path()).constData(), 0700);

    // A folder above the store's own that its group may change.
    QDir(m_dir.path()).mkpath("above/own");
    const QString path = m_dir.write("above/own/kavelmark.ini", "[Software\\Halvik\\Kavelmark]\nQuickLogo=0\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // 0775 on a folder two levels up is enough to refuse the store, even though its own folder and
    // file are private; the reason names that folder.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath("above")).constData(), 0775), 0);
    EXPECT_FALSE(platform::LoadProcessSettings(SettingsStore(path), &reason));
    EXPECT_TRUE(reason.contains(m_dir.filePath("above") + " is writable")) << reason.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath("above")).constData(), 0755), 0);
    // With that folder at 0755, the same store loads and its QuickLogo of 0 takes effect.
    EXPECT_TRUE(platform::LoadProcessSettings(SettingsStore(path), &reason)) << reason.toStdString();
    EXPECT_EQ(platform::Switches().quickLogo, 0u);
}

TEST_F(SettingsStoreTest, NewStoreIsNeverWritableByOthers)
{
    // Watched at the moment it takes its place, with a umask that lets everyone write.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watches the folder for files created in it or moved into it, so each store is checked as
    // soon as its name appears.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(), IN_MOVED_TO | IN_CREATE), 0);
    // With umask 0, only the modes the store chooses itself keep group and others from writing the
    // new files.
    const mode_t previous = ::umask(0);
    constexpr int kStores = 10;
    std::thread writer([&] {
        for (int i = 0; i < kStores; ++i)
            EXPECT_TRUE(SettingsStore(m_dir.filePath(QString("store%1.ini").arg(i))).WriteNumber(
                SettingsStore::kMachineKey, u"CycleCounter", 1));
    });
    int seen = 0;
    alignas(inotify_event) char events[4096];
    pollfd ready{watch, POLLIN, 0};
    // Stops once all ten stores have been seen, or when no event arrives within 30 seconds.
    while (seen < kStores && ::poll(&ready, 1, 30000) == 1) {
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + offset);
            // Events vary in length: each header is followed by len bytes of name, and the next
            // event starts after both.
            offset += sizeof(inotify_event) + event->len;
            const QString name = QString::fromLocal8Bit(event->name);
            // Only names of the form store*.ini are counted and checked.
            if (!name.startsWith("store") || !name.endsWith(".ini"))
                continue;
            ++seen;
            struct stat st {};
            // The mode is checked only when stat succeeds, since the name may no longer exist by
            // the time the event is read.
            if (::stat(QFile::encodeName(m_dir.filePath(name)).constData(), &st) == 0) {
                EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << name.toStdString();
            }
        }
    }
    writer.join();
    EXPECT_EQ(seen, kStores);
    ::umask(previous);
    ::close(watch);
}

// An ordinary user reads a store of its own or root's, never one of another user, who could
// steer its run.
TEST_F(SettingsStoreTest, StoreOfAnotherUserIsRefused)
{
    const std::optional<uid_t> user = testing_support::SpareUser();
    if (!user)
        GTEST_SKIP() << "handing a file to another user needs root";
    // The folder is made reachable for the spare user, who runs each check in a child process.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const SettingsStore store = storeWith("QuickLogo=0\r\n");
    // 0644 leaves no write bits for group or others, so ownership alone decides each case.
    ASSERT_EQ(::chmod(QFile::encodeName(store.Path()).constData(), 0644), 0);
    const struct {
        const char *owner;
        uid_t uid;
        bool trusted;
    } cases[] = {{"its own", *user, true}, {"root's", 0, true}, {"another user's", 65534, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.owner);
        // The file's group is set to the same number as its owner.
        ASSERT_EQ(::chown(QFile::encodeName(store.Path()).constData(), c.uid, gid_t(c.uid)), 0);
        const testing_support::ChildReport read = testing_support::RunAsUser(*user, [&](std::string &report) {
            QString reason;
            const bool trusted = store.IsTrusted(&reason);
            report = reason.toStdString();
            // Only a store that root owns, in root's folders, is protected.
            return trusted == c.trusted && (trusted || reason.contains(u"owned by another user"))
                   && store.IsProtected() == (c.uid == 0)
                   && (!trusted || store.ReadNumber(SettingsStore::kMachineKey, u"QuickLogo") == 0u);
        });
        EXPECT_TRUE(read.succeeded) << read.text;
    }
}

// A folder that root gives to a group of operators: root's, that group's, writable by it.
class OperatorsFolder {
public:
    // The top folder is opened to all so that other users can reach etc; etc gets the given owner,
    // group and mode, where 02775 makes it setgid and group-writable.
    OperatorsFolder(gid_t group, mode_t mode, uid_t owner = 0)
    {
        ::chmod(QFile::encodeName(m_top.path()).constData(), 0755);
        QDir(m_top.path()).mkpath("etc");
        const QByteArray folder = QFile::encodeName(m_top.filePath("etc"));
        EXPECT_EQ(::chown(folder.constData(), owner, group), 0);
        EXPECT_EQ(::chmod(folder.constData(), mode), 0);
    }
    QString store() const { return m_top.filePath("etc/kavelmark.ini"); }
    // Puts a store there that `owner` and `group` own, with `mode`.
    void writeStore(uid_t owner, gid_t group, mode_t mode) const
    {
        const QString path = m_top.write("etc/kavelmark.ini", "[Software\\Halvik\\Kavelmark]\r\nQuickLogo=0\r\n");
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }

private:
    TempFolder m_top;
};

// Runs `work` in a child process as the user `uid` whose groups are `groups` (the first one its
// own); true when `work` returned true there.
bool runAs(uid_t uid, const std::vector<gid_t> &groups, const std::function<bool()> &work)
{
    // The child's primary group is the first entry in the list.
    const testing_support::ChildReport report =
        testing_support::RunAsUser(uid, groups.front(), groups, [&](std::string &) { return work(); });
    // Any text the child reports counts as a failure, even when it returned true.
    EXPECT_TRUE(report.text.empty()) << report.text;
    return report.succeeded;
}

TEST(OperatorsStoreTest, EveryOperatorWritesAfterAnotherAndNoOneElseReadsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "users and groups of their own need root";
    // nogroup stands for the operators; two operators whose own group is another one.
    const std::optional<gid_t> operators = [] () -> std::optional<gid_t> {
        const group *entry = ::getgrnam("nogroup");
        return entry ? std::optional(entry->gr_gid) : std::nullopt;
    }();
    if (!operators)
        GTEST_SKIP() << "no group nogroup";
    // Fixed numeric ids: all three users share kOwn as their own group, and only the first two are
    // also given the operators' group.
    constexpr uid_t kFirst = 64001, kSecond = 64002, kStranger = 64003;
    constexpr gid_t kOwn = 64000;
    // A root-owned folder given to the operators' group, setgid and writable by that group.
    const OperatorsFolder folder(*operators, 02775);
    // The second argument names the operators' group that the store accepts.
    const SettingsStore store(folder.store(), QStringLiteral("nogroup"));
    const auto writes = [&](const char *hash) {
        // Each writer checks that its own value reads back and that the store counts as protected,
        // even though an operator rather than root wrote it.
        return [&store, hash] {
            QString reason;
            const bool written = store.WriteString(SettingsStore::kDataKey, u"6AE5", QString::fromLatin1(hash), &reason);
            if (!written)
                std::fprintf(stderr, "%s\n", qPrintable(reason));
            return written && store.ReadString(SettingsStore::kDataKey, u"6AE5") == QString::fromLatin1(hash)
                   && store.IsProtected();
        };
    };

    EXPECT_TRUE(runAs(kFirst, {kOwn, *operators}, writes("first")));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.store()).constData(), &status), 0);
    EXPECT_EQ(status.st_uid, kFirst);
    EXPECT_EQ(status.st_gid, *operators);
    // After the first write, the file belongs to the writing operator and the operators' group
    // with mode 0660: group members may write it and others get nothing.
    EXPECT_EQ(status.st_mode & 0777, 0660u);
    EXPECT_TRUE(runAs(kSecond, {kOwn, *operators}, writes("second")));
    ASSERT_EQ(::stat(QFile::encodeName(folder.store()).constData(), &status), 0);
    // The second operator's write leaves the file owned by that operator, still in the operators'
    // group.
    EXPECT_EQ(status.st_uid, kSecond);
    EXPECT_EQ(status.st_gid, *operators);

    // A user outside the group neither reads nor writes what the operators may change, and root
    // is such a user unless it joined them.
    EXPECT_TRUE(runAs(kStranger, {kOwn}, [&] {
        QString reason;
        return !store.IsTrusted(&reason) && reason.contains(u"this user is not in it")
               && !store.WriteString(SettingsStore::kDataKey, u"6AE5", QStringLiteral("stranger"))
               && !QFile(folder.store()).open(QIODevice::ReadOnly);
    }));
    QString reason;
    // Root outside the group refuses the store, and the reason names the group.
    EXPECT_FALSE(store.IsTrusted(&reason));
    EXPECT_TRUE(reason.contains(u"nogroup")) << reason.toStdString();
    EXPECT_TRUE(runAs(0, {0, *operators}, [&] { return store.ReadString(SettingsStore::kDataKey, u"6AE5") == u"second"; }));
}

TEST(OperatorsStoreTest, OnlyAFolderRootGaveToTheOperatorsWidensTheChecks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders of root's and of other users need root";
    // Root's own group stands for the operators: root is in it.
    constexpr uid_t kOperator = 65534;
    // Each case sets up the folder, optionally an existing store, and then tries a write; a
    // refusal string means the write must fail with a reason containing it, and nullptr means it
    // must succeed.
    const struct {
        const char *what;
        const char *operators;
        mode_t folderMode;
        uid_t folderOwner;
        std::optional<mode_t> fileMode; // with the operators' group; none: no store yet
        gid_t fileGroup;
        const char16_t *refusal; // none: read and written
    } cases[] = {
        {"new store", "root", 02775, 0, std::nullopt, 0, nullptr},
        {"store an operator wrote", "root", 0775, 0, 0660, 0, nullptr},
        {"no operators' group", "", 02775, 0, 0644, 0, u"its folder is writable by its group"},
        {"another group named", "nogroup", 02775, 0, 0644, 0, u"writable by its group"},
        {"folder others may write", "root", 02777, 0, 0644, 0, u"its folder is writable"},
        {"folder of an operator", "root", 02775, kOperator, 0644, 0, u"owned by another user"},
        {"file of another group that it may write", "root", 02775, 0, 0664, 65534, u"writable by its group"},
        {"file others may write", "root", 02775, 0, 0666, 0, u"writable by its group or by others"},
    };
    for (const auto &c : cases) {
        // Group 0 is the folder's group in every case; an empty operators name means no operators'
        // group is configured.
        const OperatorsFolder folder(0, c.folderMode, c.folderOwner);
        if (c.fileMode)
            folder.writeStore(kOperator, c.fileGroup, *c.fileMode);
        const SettingsStore store(folder.store(), QString::fromLatin1(c.operators));
        QString reason;
        const bool written = store.WriteNumber(SettingsStore::kMachineKey, u"CycleCounter", 5, &reason);
        if (c.refusal) {
            EXPECT_FALSE(written) << c.what;
            EXPECT_TRUE(reason.contains(QString::fromUtf16(c.refusal))) << c.what << ": " << reason.toStdString();
            EXPECT_FALSE(store.IsTrusted()) << c.what;
            continue;
        }
        EXPECT_TRUE(written) << c.what << ": " << reason.toStdString();
        EXPECT_EQ(store.ReadNumber(SettingsStore::kMachineKey, u"CycleCounter"), 5u) << c.what;
        EXPECT_TRUE(store.IsProtected()) << c.what;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder.store()).constData(), &status), 0) << c.what;
        // A successful write leaves the file in group 0, with write permission for the group but
        // none for others.
        EXPECT_EQ(status.st_gid, 0u) << c.what;
        EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), mode_t(S_IWGRP)) << c.what;
    }
}

TEST_F(SettingsStoreTest, DevelopmentRunKeepsItsStoreInTheBuildTree)
{
    m_dir.write("CMakeCache.txt", "");
    QDir(m_dir.path()).mkpath("shell/bin");
    // The marker is found two levels above shell/bin, just as one level above run in the earlier
    // test.
    EXPECT_EQ(SettingsStore::PathForProgram(m_dir.filePath("shell/bin")),
              m_dir.filePath("settings/kavelmark.ini"));
    TempFolder installed;
    // With no marker above the program folder, the system-wide path is used.
    EXPECT_EQ(SettingsStore::PathForProgram(installed.path()), u"/etc/kavelmark/kavelmark.ini");
}

TEST(UserProfileTest, LivesInTheUsersFolderForTheCompanyAndProgram)
{
    TempFolder dir;
    // Points the user-scope INI location at a temp folder, so the profile path can be checked
    // without touching the real home folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const std::unique_ptr<QSettings> profile = platform::OpenUserProfile();
    EXPECT_EQ(profile->format(), QSettings::IniFormat);
    EXPECT_EQ(profile->fileName(), dir.filePath("Halvik/Kavelmark.ini"));
}

} // namespace

namespace {

TEST(SettingsStoreValuesTest, SeveralValuesAreWrittenTogetherOrNotAtAll)
{
    testing_support::TempFolder dir;
    const platform::SettingsStore store(dir.filePath("kavelmark.ini"));
    // Keys are written in lowercase and read back in uppercase, so names under the data key ignore
    // case too.
    ASSERT_TRUE(store.WriteValues(platform::SettingsStore::kDataKey, {{"7dc", "1"}, {"7dd", "2"}, {"6ae5", "h"}}));
    EXPECT_EQ(store.ReadNumber(platform::SettingsStore::kDataKey, u"7DD"), 2u);
    // One value that cannot be stored keeps every other one from being written.
    QString reason;
    // The line break in the second value fails the whole batch, so 7dc keeps 1 and 6ae5 keeps h.
    EXPECT_FALSE(store.WriteValues(platform::SettingsStore::kDataKey, {{"7dc", "9"}, {"6ae5", "a\nb"}}, &reason));
    EXPECT_TRUE(reason.contains("line break")) << reason.toStdString();
    EXPECT_EQ(store.ReadNumber(platform::SettingsStore::kDataKey, u"7dc"), 1u);
    EXPECT_EQ(store.ReadString(platform::SettingsStore::kDataKey, u"6ae5"), QString("h"));
}

} // namespace
