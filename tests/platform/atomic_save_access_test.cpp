// Saves of files with access lists. The lists are set and read here through the C library alone,
// as the system stores them (the attributes system.posix_acl_access and, for a folder's default
// list, system.posix_acl_default), and shown as getfacl shows them.
#include "platform/atomic_save.h"
#include "platform/ini_file.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using platform::FileAccess;
using testing_support::TempFolder;

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";

// The stored form: a version, then one record per entry, little-endian.
struct StoredEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
constexpr std::uint32_t kVersion = 2;
enum Tag : std::uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };

// Sets the list `attribute` of `path` from its text, entries in the system's order, e.g.
// "user::rw-,user:1001:rw-,group::r--,mask::rw-,other::r--".
bool SetList(const QString &path, const std::string &text, const char *attribute = kAccessList)
{
    std::string stored(reinterpret_cast<const char *>(&kVersion), sizeof kVersion);
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, ',');) {
        const std::size_t first = entry.find(':');
        const std::size_t second = entry.find(':', first + 1);
        const std::string kind = entry.substr(0, first);
        const std::string id = entry.substr(first + 1, second - first - 1);
        const std::string perm = entry.substr(second + 1);
        StoredEntry record {};
        record.tag = kind == "user" ? (id.empty() ? UserObj : User)
                     : kind == "group" ? (id.empty() ? GroupObj : Group)
                     : kind == "mask" ? Mask
                                      : Other;
        record.perm = std::uint16_t((perm[0] == 'r' ? 4 : 0) | (perm[1] == 'w' ? 2 : 0) | (perm[2] == 'x' ? 1 : 0));
        record.id = id.empty() ? std::uint32_t(-1) : std::uint32_t(std::stoul(id));
        stored.append(reinterpret_cast<const char *>(&record), sizeof record);
    }
    return ::setxattr(QFile::encodeName(path).constData(), attribute, stored.data(), stored.size(), 0) == 0;
}

// The list `attribute` of `path` as text; empty when it has none.
std::string ListOf(const QString &path, const char *attribute = kAccessList)
{
    std::vector<char> stored(4096);
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), attribute, stored.data(), stored.size());
    if (size < 0)
        return {};
    std::string text;
    for (std::size_t at = sizeof kVersion; at + sizeof(StoredEntry) <= std::size_t(size); at += sizeof(StoredEntry)) {
        StoredEntry record {};
        std::memcpy(&record, stored.data() + at, sizeof record);
        const char *kind = record.tag & (UserObj | User) ? "user" : record.tag & (GroupObj | Group) ? "group"
                           : record.tag == Mask                 ? "mask"
                                                                : "other";
        const std::string id = record.tag & (User | Group) ? std::to_string(record.id) : std::string();
        const char perm[] = {record.perm & 4 ? 'r' : '-', record.perm & 2 ? 'w' : '-', record.perm & 1 ? 'x' : '-', 0};
        text += (text.empty() ? "" : ",") + std::string(kind) + ':' + id + ':' + perm;
    }
    return text;
}

mode_t ModeOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// A file of root's whose access list lets another user write it, in a folder that user may
// write: a save by root keeps the list as it was (the user's entry, the group's, the mask), and
// the user's next save works and keeps it too.
TEST(AtomicSaveAccess, ASaveKeepsTheAccessListThatLetsAnotherUserWrite)
{
    const std::optional<uid_t> user = testing_support::SpareUser();
    if (!user)
        GTEST_SKIP() << "running the writer as a user of its own needs root";
    TempFolder top;
    ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(top.path()).mkdir("shared"));
    ASSERT_EQ(::chmod(QFile::encodeName(top.filePath("shared")).constData(), 0777), 0);
    const QString path = top.write("shared/KAVELMARK.INI", "[S]\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const std::string list = "user::rw-,user:" + std::to_string(*user) + ":rw-,group::r--,mask::rw-,other::r--";
    ASSERT_TRUE(SetList(path, list)) << std::strerror(errno);

    QString reason;
    ASSERT_TRUE(platform::SaveFileAtomically(path, "[S]\r\nroot=1\r\n", &reason)) << reason.toStdString();
    EXPECT_EQ(ListOf(path), list);
    EXPECT_EQ(ModeOf(path), 0664u) << std::oct << ModeOf(path);

    const testing_support::ChildReport save = testing_support::RunAsUser(*user, [&](std::string &report) {
        QString why;
        const bool saved = platform::SaveFileAtomically(path, "[S]\r\nuser=1\r\n", &why);
        report = why.toStdString();
        return saved;
    });
    EXPECT_TRUE(save.succeeded) << save.text;
    EXPECT_EQ(top.read("shared/KAVELMARK.INI"), "[S]\r\nuser=1\r\n");
    EXPECT_EQ(ListOf(path), list);
    EXPECT_EQ(ModeOf(path), 0664u) << std::oct << ModeOf(path);
}

// What the saved file's access list is: the old file's, with the owner, the group and others as
// the save gives them; no one gains what the old file kept from them, and a file without a list
// gets none, whatever its folder gives new files.
TEST(AtomicSaveAccess, TheSavedFileHasTheOldFilesAccessListAndNoOneGainsAccess)
{
    const std::optional<uid_t> other = testing_support::SpareUser();
    if (!other)
        GTEST_SKIP() << "an access list entry needs a user id of the test's own";
    const std::string user = std::to_string(*other);
    const struct {
        const char *name;
        mode_t mode;
        std::string list;          // of the file before the save; empty: none
        std::string folderDefault; // the folder's default list; empty: none
        FileAccess access;
        std::string savedList;
        mode_t savedMode;
    } cases[] = {
        {"a list that lets a user read, kept as it was", 0640,
         "user::rw-,user:" + user + ":r--,group::r--,mask::r--,other::---", "", {},
         "user::rw-,user:" + user + ":r--,group::r--,mask::r--,other::---", 0640},
        {"no list, in a folder whose default list gives a user more", 0640, "",
         "user::rwx,user:" + user + ":rw-,group::r-x,mask::rwx,other::---", {}, "", 0640},
        {"group writes a file kept from it: the mask still keeps the group and the user from writing", 0640,
         "user::rw-,user:" + user + ":rw-,group::r--,mask::r--,other::---", "", FileAccess::GroupWrites(::getegid()),
         "user::rw-,user:" + user + ":rw-,group::r--,mask::r--,other::---", 0640},
        {"owner only: the mask keeps the user out", 0664,
         "user::rw-,user:" + user + ":rw-,group::r--,mask::rw-,other::r--", "", FileAccess::OwnerOnly(),
         "user::rw-,user:" + user + ":rw-,group::r--,mask::---,other::---", 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.write("saved.ini", "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        if (!c.list.empty()) {
            ASSERT_TRUE(SetList(path, c.list)) << std::strerror(errno);
        }
        if (!c.folderDefault.empty()) {
            ASSERT_TRUE(SetList(folder.path(), c.folderDefault, kDefaultList)) << std::strerror(errno);
        }
        ASSERT_EQ(ListOf(path), c.list);

        QString reason;
        ASSERT_TRUE(platform::SaveFileAtomically(path, "new", &reason, c.access)) << reason.toStdString();
        EXPECT_EQ(folder.read("saved.ini"), "new");
        EXPECT_EQ(ListOf(path), c.savedList);
        EXPECT_EQ(ModeOf(path), c.savedMode) << std::oct << ModeOf(path);
    }
}

// New files in a folder shared by a group, as operators of that group (ordinary users) make
// them: a file saved, a profile written and a settings store given to the group each get what
// a plain create by the same user gives in that folder (the folder's default list, or the
// umask where there is none), and another operator of the group saves each of them next
// exactly when the plain create lets that operator write.
TEST(AtomicSaveAccess, ANewFileGetsWhatAPlainCreateGivesAndTheGroupSavesItNext)
{
    const std::optional<uid_t> spare = testing_support::SpareUser();
    if (!spare)
        GTEST_SKIP() << "running the writers as users of their own needs root";
    const uid_t first = *spare;
    const uid_t second = *spare + 1;
    const gid_t operators = gid_t(*spare + 2);
    const gid_t groups[] = {operators};
    const struct {
        const char *name;
        std::string folderDefault; // empty: none
        mode_t umask;
    } cases[] = {
        {"the package's log folder", "user::rw-,group::rw-,other::---", 022},
        {"a named user and a mask", "user::rw-,user:" + std::to_string(second) + ":rw-,group::r--,mask::rw-,other::r--", 022},
        {"a named user whose mask reads only", "user::rw-,user:" + std::to_string(second) + ":rw-,group::rw-,mask::r--,other::---", 0},
        {"no default list", "", 027},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top;
        ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(top.path()).mkdir("log"));
        const QString folder = top.filePath("log");
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, operators), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
        if (!c.folderDefault.empty()) {
            ASSERT_TRUE(SetList(folder, c.folderDefault, kDefaultList)) << std::strerror(errno);
        }
        const QString oracle = folder + "/plain.txt";
        const QStringList saved = {folder + "/saved.txt", folder + "/profile.ini"};
        const QString store = folder + "/store.ini";

        const testing_support::ChildReport made = testing_support::RunAsUser(first, gid_t(first), groups, [&](std::string &report) {
            ::umask(c.umask);
            const int plain = ::open(QFile::encodeName(oracle).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (plain < 0 || ::close(plain) != 0) {
                report = std::strerror(errno);
                return false;
            }
            QString why;
            const bool done = platform::SaveFileAtomically(saved[0], "saved\r\n", &why)
                              && platform::IniWriteString(u"S", u"k", u"1", saved[1], &why)
                              && platform::IniWriteString(u"S", u"k", u"1", store, &why,
                                                          FileAccess::GroupWrites(operators));
            report = why.toStdString();
            return done;
        });
        ASSERT_TRUE(made.succeeded) << made.text;
        struct stat plain {};
        ASSERT_EQ(::stat(QFile::encodeName(oracle).constData(), &plain), 0);
        for (const QString &path : saved) {
            SCOPED_TRACE(path.toStdString());
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
            EXPECT_EQ(ModeOf(path), ModeOf(oracle)) << std::oct << ModeOf(path) << " " << ModeOf(oracle);
            EXPECT_EQ(ListOf(path), ListOf(oracle));
            EXPECT_EQ(status.st_gid, plain.st_gid);
        }
        // The store is its group's to write, and no one else's to read.
        EXPECT_EQ(ModeOf(store) & 0777, 0660u) << std::oct << ModeOf(store);

        const testing_support::ChildReport next = testing_support::RunAsUser(second, gid_t(second), groups, [&](std::string &report) {
            const bool writable = ::access(QFile::encodeName(oracle).constData(), W_OK) == 0;
            QString why;
            const bool done = platform::SaveFileAtomically(saved[0], "next\r\n", &why)
                              && platform::IniWriteString(u"S", u"k", u"2", saved[1], &why)
                              && platform::IniWriteString(u"S", u"k", u"2", store, &why,
                                                          FileAccess::GroupWrites(operators));
            report = (writable ? "may write: " : "may not write: ") + why.toStdString();
            return done == writable;
        });
        EXPECT_TRUE(next.succeeded) << next.text;
    }
}

} // namespace
