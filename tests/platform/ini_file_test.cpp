/*
 * Tests the profile functions on INI files. Readers look up strings, integers, section names and
 * key names with case-insensitive profile rules. Writers rewrite the file with every unrelated
 * byte kept, keep its text encoding, and refuse values that would break the syntax. A batch of
 * entries is written wholly or not at all, and writes go through symbolic links and can set the
 * group and permissions asked for. Files the writer may not write stay untouched. Further tests
 * cover the reader's cache, keyed on inode, size and modification time, and concurrent access from
 * threads, forked processes and writers held up in other folders.
 */
#include "platform/ini_file.h"

#include "platform/text_codec.h"
#include "tests/support/spare_user.h"
#include "tests/support/stopped_folder_holder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_status.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>
#include <vector>

namespace {

using testing_support::TempFolder;

// kSample uses CRLF line ends. It has a comment, a key before any section, padded names, a
// duplicate key in other case, quoted and half-quoted values, a line with no '=', an empty value,
// a header with text after ']', and a second header for USB1 in lower case.
const QByteArray kSample =
    "; machine setup\r\n"
    "orphan=before any section\r\n"
    "[USB1]\r\n"
    "Name = Line 1  \r\n"
    "  StepX=2000\r\n"
    "name=second wins never\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Half=\"open\r\n"
    "; StepY=1\r\n"
    "no equals sign\r\n"
    "Empty=\r\n"
    "\r\n"
    "[ Interrupt ] trailing text\r\n"
    "Level=3\r\n"
    "[usb1]\r\n"
    "StepY=5\r\n";

TEST(IniRead, FindsValuesByTheProfileRules)
{
    TempFolder dir;
    const QString path = dir.write("KAVELMARK.INI", kSample);
    struct Case {
        const char16_t *section;
        const char16_t *key;
        const char16_t *expected;
    } cases[] = {
        {u"USB1", u"Name", u"Line 1"},
        {u"usb1", u"NAME", u"Line 1"},          // names ignore case; the first key wins
        {u"USB1", u"StepX", u"2000"},
        {u"USB1", u"Quoted", u"  padded  "},    // one pair of quotes removed, inside kept
        {u"USB1", u"Half", u"\"open"},
        {u"USB1", u"Empty", u""},
        {u"USB1", u"StepY", u"default"},        // a comment is no key; a later [usb1] is never read
        {u"USB1", u"no equals sign", u"default"},
        {u"Interrupt", u"Level", u"3"},
        {u" interrupt ", u" level ", u"3"},
        {u"USB1", u"orphan", u"default"},
        {u"Missing", u"Name", u"default"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::IniReadString(c.section, c.key, "default", path),
                  QStringView(c.expected).toString())
            << QStringView(c.section).toString().toStdString() << "/"
            << QStringView(c.key).toString().toStdString();
    }
    // A file that does not exist gives the default.
    EXPECT_EQ(platform::IniReadString(u"USB1", u"Name", "default", dir.filePath("none.ini")), "default");
    // The later [usb1] header adds no name: each section is listed once, as first spelled, in file
    // order, and "[ Interrupt ] trailing text" gives Interrupt.
    EXPECT_EQ(platform::IniSectionNames(path), QStringList({"USB1", "Interrupt"}));
    // Keys of the first USB1 section only, in file order. The duplicate "name", the comment and
    // the line without '=' are not listed.
    EXPECT_EQ(platform::IniKeyNames(u"usb1", path),
              QStringList({"Name", "StepX", "Quoted", "Half", "Empty"}));
    EXPECT_EQ(platform::IniKeyNames(u"Missing", path), QStringList());
}

TEST(IniRead, ReadsIntegersLikeThePlatform)
{
    // Leading blanks and a sign are allowed, and 0x or 0X starts hex. Parsing stops at the first
    // character that does not fit, and no digits at all gives 0. Results wrap to 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1, 0xfffffeff gives -257, and 2147483648 gives the lowest
    // int.
    struct Case {
        const char16_t *text;
        std::int32_t expected;
    } cases[] = {
        {u"12", 12},        {u"  -7", -7},       {u"+5", 5},           {u"0x101", 0x101},
        {u"0X1f", 31},      {u"-0x10", -16},     {u"0xfffffeff", -257}, {u"4294967297", 1},
        {u"12abc", 12},     {u"abc", 0},         {u"0x", 0},           {u"-", 0},
        {u"0x1g", 1},       {u"\t9", 9},         {u"1.5", 1},          {u"2147483648", -2147483647 - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::ProfileIntFromText(c.text), c.expected) << QStringView(c.text).toString().toStdString();

    TempFolder dir;
    const QString path = dir.write("a.ini", "[S]\nHex=0xfffffeff\nEmpty=\nQuoted=\" 42\"\nText=x\n");
    EXPECT_EQ(platform::IniReadInt(u"S", u"Hex", 7, path), -257);
    // Only an empty or absent value falls back to 7. The quotes around " 42" are removed before
    // parsing, and text that is not a number gives 0, not the default.
    EXPECT_EQ(platform::IniReadInt(u"S", u"Empty", 7, path), 7);
    EXPECT_EQ(platform::IniReadInt(u"S", u"Quoted", 7, path), 42);
    EXPECT_EQ(platform::IniReadInt(u"S", u"Text", 7, path), 0);
    EXPECT_EQ(platform::IniReadInt(u"S", u"Missing", 7, path), 7);
}

// Each edit changes only its own line; everything else stays byte for byte.
TEST(IniWrite, EditsInPlaceAndKeepsEveryOtherByte)
{
    // The original has a header comment, a key with blanks around '=' and a trailing blank, a
    // comment inside [A], and two blank lines before [B].
    const QByteArray original =
        "; header comment\r\n"
        "[A]\r\n"
        "One = 1 \r\n"
        "; note\r\n"
        "Two=2\r\n"
        "\r\n"
        "\r\n"
        "[B]\r\n"
        "Three=3\r\n";
    // A null key deletes the whole section and a null value deletes the key. An update rewrites
    // only its line as "One=10", keeping the stored spelling One though ONE was asked. A new key
    // goes after the section's last key, before the blank lines. A new section is appended after a
    // blank line. Deleting a section takes its blank lines with it, and deleting an absent key
    // succeeds with nothing changed.
    struct Case {
        const char *name;
        const char16_t *section;
        std::optional<QStringView> key;
        std::optional<QStringView> value;
        QByteArray expected;
    } cases[] = {
        {"update", u"a", u"ONE", u"10",
         "; header comment\r\n[A]\r\nOne=10\r\n; note\r\nTwo=2\r\n\r\n\r\n[B]\r\nThree=3\r\n"},
        {"add key", u"A", u"New", u"x",
         "; header comment\r\n[A]\r\nOne = 1 \r\n; note\r\nTwo=2\r\nNew=x\r\n\r\n\r\n[B]\r\nThree=3\r\n"},
        {"add section", u"C", u"Four", u"4",
         "; header comment\r\n[A]\r\nOne = 1 \r\n; note\r\nTwo=2\r\n\r\n\r\n[B]\r\nThree=3\r\n"
         "\r\n[C]\r\nFour=4\r\n"},
        {"delete key", u"A", u"two", std::nullopt,
         "; header comment\r\n[A]\r\nOne = 1 \r\n; note\r\n\r\n\r\n[B]\r\nThree=3\r\n"},
        {"delete section", u"a", std::nullopt, std::nullopt,
         "; header comment\r\n[B]\r\nThree=3\r\n"},
        {"delete missing key", u"A", u"None", std::nullopt, original},
    };
    // Each case writes to a fresh copy of original, so no case sees another's edit.
    for (const Case &c : cases) {
        TempFolder dir;
        const QString path = dir.write("k.ini", original);
        QString reason;
        EXPECT_TRUE(platform::IniWriteString(c.section, c.key, c.value, path, &reason))
            << c.name << ": " << reason.toStdString();
        EXPECT_EQ(dir.read("k.ini"), c.expected) << c.name;
    }
}

TEST(IniWrite, AddsToSectionsWithoutKeysAndFilesWithoutFinalLineEnd)
{
    TempFolder dir;
    // This file uses bare LF line ends and has no line end after its last line.
    const QString path = dir.write("k.ini", "[A]\n[B]\nx=1");
    ASSERT_TRUE(platform::IniWriteString(u"A", u"k", u"v", path));
    ASSERT_TRUE(platform::IniWriteString(u"B", u"y", u"2", path));
    // Inserted lines take the file's LF ending, and the last line is still left without one.
    EXPECT_EQ(dir.read("k.ini"), "[A]\nk=v\n[B]\nx=1\ny=2");

    const QString fresh = dir.filePath("new.ini");
    ASSERT_TRUE(platform::IniWriteString(u"S", u"k", u"v", fresh));
    ASSERT_TRUE(platform::IniWriteString(u"T", u"k", u"w", fresh));
    // A file that did not exist gets CRLF lines, and a second section is set off by a blank line.
    EXPECT_EQ(dir.read("new.ini"), "[S]\r\nk=v\r\n\r\n[T]\r\nk=w\r\n");

    // Deleting a key from a file that does not exist succeeds without making the file.
    EXPECT_TRUE(platform::IniWriteString(u"S", u"k", std::nullopt, dir.filePath("absent.ini")));
    EXPECT_FALSE(QFile::exists(dir.filePath("absent.ini")));
}

TEST(IniWrite, KeepsTheFileEncoding)
{
    TempFolder dir;
    const QString utf16 = QStringLiteral("[S]\r\nName=Größe\r\n");
    // Builds a little-endian UTF-16 file that starts with the byte-order mark FF FE.
    QByteArray utf16Bytes("\xFF\xFE");
    utf16Bytes.append(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
    const QString path16 = dir.write("utf16.ini", utf16Bytes);
    ASSERT_TRUE(platform::IniWriteString(u"S", u"Name", u"Maß", path16));
    const QByteArray written16 = dir.read("utf16.ini");
    EXPECT_TRUE(written16.startsWith("\xFF\xFE"));
    // The rewrite keeps the byte-order mark and the UTF-16 encoding.
    EXPECT_EQ(platform::DecodeTextFile(written16), u"[S]\r\nName=Maß\r\n");

    // A file whose bytes are not UTF-8 stays in its single-byte encoding: é is written as the one
    // byte E9, and the Name line is untouched.
    const QString path1252 = dir.write("cp.ini", "[S]\r\nName=Gr\xF6\xDF" "e\r\nOther=x\r\n");
    QString why;
    ASSERT_TRUE(platform::IniWriteString(u"S", u"Other", u"é", path1252, &why)) << why.toStdString();
    EXPECT_EQ(dir.read("cp.ini"), "[S]\r\nName=Gr\xF6\xDF" "e\r\nOther=\xE9\r\n");

    QString reason;
    // A character that single-byte encoding cannot hold makes the write fail with a reason, and
    // the file keeps its bytes.
    EXPECT_FALSE(platform::IniWriteString(u"S", u"Other", u"中", path1252, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(dir.read("cp.ini"), "[S]\r\nName=Gr\xF6\xDF" "e\r\nOther=\xE9\r\n");

    const QString path8 = dir.filePath("new.ini");
    ASSERT_TRUE(platform::IniWriteString(u"S", u"Name", u"中", path8));
    // A new file is written in UTF-8 with no byte-order mark, and reading it back gives the same
    // text.
    EXPECT_EQ(dir.read("new.ini"), "[S]\r\nName=\xE4\xB8\xAD\r\n");
    EXPECT_EQ(platform::IniReadString(u"S", u"Name", {}, path8), u"中");
}

TEST(IniWrite, RefusesWhatWouldBreakTheFile)
{
    TempFolder dir;
    const QByteArray original = "[S]\r\nk=v\r\n";
    const QString path = dir.write("k.ini", original);
    // Refused cases are a line break in any of the three fields, ']' in a section name, '=' in a
    // key, and a key whose first non-blank is '[' or ';'. Each must fail with a reason, and the
    // file stays as it was.
    struct Case {
        const char16_t *section;
        const char16_t *key;
        const char16_t *value;
    } cases[] = {
        {u"S", u"k", u"two\nlines"}, {u"S", u"k", u"cr\rhere"}, {u"S]x", u"k", u"v"},
        {u"S", u"a=b", u"v"},        {u"S", u" [x", u"v"},      {u"S", u";x", u"v"},
        {u"S\n", u"k", u"v"},
    };
    for (const Case &c : cases) {
        QString reason;
        EXPECT_FALSE(platform::IniWriteString(c.section, c.key, c.value, path, &reason))
            << QStringView(c.key).toString().toStdString();
        EXPECT_FALSE(reason.isEmpty());
    }
    EXPECT_EQ(dir.read("k.ini"), original);

    // Bytes that are not valid UTF-16 would not survive a rewrite.
    const QByteArray odd("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\n", 17);
    const QString oddPath = dir.write("odd.ini", odd);
    EXPECT_FALSE(platform::IniWriteString(u"S", u"k", u"w", oddPath));
    EXPECT_EQ(dir.read("odd.ini"), odd);
}

// Entries in several sections go into the file together or not at all: one that would break
// it keeps every other out too, and the reason names it.
TEST(IniWrite, EntriesOfSeveralSectionsAreWrittenTogetherOrNotAtAll)
{
    TempFolder dir;
    const QByteArray original = "[USB1]\r\nName=Left\r\n[Head]\r\nHpglScale=0.2\r\n";
    const QString path = dir.write("k.ini", original);
    QString reason;
    // Three entries in two sections, where the middle one holds a line break. Nothing is written,
    // and the reason starts with that entry's key and section.
    EXPECT_FALSE(platform::IniWriteEntries(
        {{"USB1", "ConfigXY", "Head"}, {"USB1", "Name", "two\nlines"}, {"Head", "HpglScale", "0.5"}}, path, &reason));
    EXPECT_TRUE(reason.startsWith(u"Name of [USB1]: ")) << reason.toStdString();
    EXPECT_EQ(dir.read("k.ini"), original);

    // Without the bad entry, both sections change in one write; ConfigXY goes after Name, the last
    // key of [USB1].
    ASSERT_TRUE(platform::IniWriteEntries({{"USB1", "ConfigXY", "Head"}, {"Head", "HpglScale", "0.5"}}, path));
    EXPECT_EQ(dir.read("k.ini"), "[USB1]\r\nName=Left\r\nConfigXY=Head\r\n[Head]\r\nHpglScale=0.5\r\n");
}

// Root may write anything: the writer of these cases is an ordinary user, in a child process.
// A file it could not write in place keeps its content, whether its folder or the file itself
// keeps the writer out.
TEST(IniWrite, AFileItsWriterMayNotWriteKeepsItsContent)
{
    // Each case sets modes that keep an ordinary user from writing k.ini in place. The child
    // returns success only when the write fails, and reports the reason.
    const struct {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        bool anotherUsers; // the file is the test's, which is another user's only for a test run as root
    } cases[] = {
        {"read-only folder", 0555, 0666, false},
        {"read-only file in a folder all may write", 0777, 0444, false},
        {"another user's file in a folder all may write", 0777, 0644, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is another user's only when the test runs as root; otherwise this case is
        // skipped.
        if (c.anotherUsers && ::geteuid() != 0)
            continue;
        TempFolder dir;
        const QByteArray original = "[S]\r\nk=v\r\n";
        const QString path = dir.write("folder/k.ini", original);
        // The base folder gets 0755 so the ordinary user can reach the subfolder.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("folder")).constData(), c.folderMode), 0);
        const testing_support::ChildReport write = testing_support::RunAsOrdinaryUser([&](std::string &report) {
            QString reason;
            const bool written = platform::IniWriteString(u"S", u"k", u"new", path, &reason);
            report = reason.toStdString();
            return !written;
        });
        ::chmod(QFile::encodeName(dir.filePath("folder")).constData(), 0755);
        EXPECT_TRUE(write.succeeded) << write.text;
        // The reason has to name the file's path.
        EXPECT_NE(write.text.find(path.toStdString()), std::string::npos) << write.text;
        EXPECT_EQ(dir.read("folder/k.ini"), original);
        // No temporary file of the refused save stays beside k.ini.
        EXPECT_EQ(QDir(dir.filePath("folder")).entryList(QDir::Files | QDir::Hidden), QStringList({"k.ini"}));
    }
}

TEST(IniWrite, WritesThroughASymbolicLinkIntoItsTargetsFolder)
{
    // The configuration of an installed program is a link from the program's folder, which its
    // users cannot write, to a file in a folder they can.
    TempFolder dir;
    const QString target = dir.write("shared/KAVELMARK.INI", "[S]\r\nk=v\r\n");
    QDir(dir.path()).mkpath("program");
    const QString link = dir.filePath("program/KAVELMARK.INI");
    // A relative link from program/ to the file in shared/.
    ASSERT_EQ(::symlink("../shared/KAVELMARK.INI", QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The program folder is 0555, so the ordinary user cannot make a file there; the save has to
    // happen in the target's folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("program")).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("shared")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    const testing_support::ChildReport write = testing_support::RunAsOrdinaryUser([&](std::string &report) {
        QString reason;
        const bool written = platform::IniWriteString(u"S", u"k", u"new", link, &reason);
        report = reason.toStdString();
        return written;
    });
    ::chmod(QFile::encodeName(dir.filePath("program")).constData(), 0755);
    ASSERT_TRUE(write.succeeded) << write.text;
    QString reason;
    // The link stays a link, the target has the new value, and neither folder keeps a temporary
    // file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(dir.read("shared/KAVELMARK.INI"), "[S]\r\nk=new\r\n");
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, link), u"new");
    EXPECT_EQ(QDir(dir.filePath("program")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({"KAVELMARK.INI"}));
    EXPECT_EQ(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden), QStringList({"KAVELMARK.INI"}));

    // A link whose target is not there yet makes the target.
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(platform::IniWriteString(u"S", u"k", u"again", link, &reason)) << reason.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(dir.read("shared/KAVELMARK.INI"), "[S]\r\nk=again\r\n");
}

// The group and permissions of a file as the system reports them.
struct stat fileStatus(const QString &path)
{
    // Zero-initialised, so a failed stat returns zeros as well as failing the expectation.
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

TEST(IniWrite, TheNewFileGetsTheWritersAskedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to a group of which the writer is not a member needs root";
    constexpr gid_t kGroup = 65534;
    TempFolder dir;
    // A umask of 0 means the modes seen below come from the FileAccess asked for, not from the
    // umask; it is restored afterwards.
    const mode_t previous = ::umask(0);
    const QString path = dir.write("k.ini", "[S]\r\n");

    // Owner and group: the group may write, others may neither read nor write, whatever the
    // umask.
    QString reason;
    ASSERT_TRUE(platform::IniWriteString(u"S", u"a", u"1", path, &reason, platform::FileAccess::GroupWrites(kGroup)))
        << reason.toStdString();
    // GroupWrites gives the file the group asked for and mode 0660.
    struct stat status = fileStatus(path);
    EXPECT_EQ(status.st_gid, kGroup);
    EXPECT_EQ(status.st_mode & 0777, 0660u);

    // As before: the next writer keeps the group and the permissions.
    ASSERT_TRUE(platform::IniWriteString(u"S", u"b", u"2", path, &reason)) << reason.toStdString();
    status = fileStatus(path);
    EXPECT_EQ(status.st_gid, kGroup);
    EXPECT_EQ(status.st_mode & 0777, 0660u);

    // Owner only: neither the group nor others may read or write it.
    ASSERT_TRUE(platform::IniWriteString(u"S", u"c", u"3", path, &reason, platform::FileAccess::OwnerOnly()))
        << reason.toStdString();
    EXPECT_EQ(fileStatus(path).st_mode & 0777, 0600u);
    ::umask(previous);
    EXPECT_EQ(dir.read("k.ini"), "[S]\r\na=1\r\nb=2\r\nc=3\r\n");
}

TEST(IniFile, OversizedAndSpecialFilesReadAsEmptyAndAreNotWritten)
{
    TempFolder dir;
    const QString big = dir.write("big.ini", "[S]\nk=v\n");
    QFile file(big);
    // One byte over kMaxIniFileSize: the read gives the default, the write fails, and the size
    // stays as it was.
    ASSERT_TRUE(file.resize(platform::kMaxIniFileSize + 1));
    EXPECT_EQ(platform::IniReadString(u"S", u"k", "default", big), "default");
    QString reason;
    EXPECT_FALSE(platform::IniWriteString(u"S", u"k", u"w", big, &reason));
    EXPECT_EQ(QFileInfo(big).size(), platform::kMaxIniFileSize + 1);

    // A FIFO and a folder also read as the default, and the FIFO is not written.
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", "default", fifo), "default");
    EXPECT_FALSE(platform::IniWriteString(u"S", u"k", u"w", fifo));
    EXPECT_EQ(platform::IniReadString(u"S", u"k", "default", dir.path()), "default");

    // A 200000-character value is written and read back whole, so the size limit lies above a file
    // of that length.
    const QString longValue(200000, u'x');
    const QString path = dir.filePath("long.ini");
    ASSERT_TRUE(platform::IniWriteString(u"S", u"k", longValue, path));
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), longValue);
}

void setModificationTime(const QString &path, std::int64_t seconds)
{
    // Sets access and modification times to the same whole second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Truncates and rewrites through the same inode, unlike QSaveFile, which puts a new file in place.
void rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    file.write(bytes);
}

TEST(IniFile, CacheNoticesEveryKindOfChange)
{
    TempFolder dir;
    const QString path = dir.write("k.ini", "[S]\nk=1\n");
    // A stamp long in the past makes the cache willing to trust the file, so each later change has
    // to be caught by its stamp alone.
    const std::int64_t longAgo = 1000000000;
    setModificationTime(path, longAgo);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), "1");

    // Same size and modification time, new inode.
    QSaveFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.write("[S]\nk=2\n");
    ASSERT_TRUE(replaced.commit());
    setModificationTime(path, longAgo);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), "2");

    // Same inode and size, new modification time.
    rewriteInPlace(path, "[S]\nk=3\n");
    setModificationTime(path, longAgo + 1);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), "3");

    // Same inode and modification time, new size.
    rewriteInPlace(path, "[S]\nk=44\n");
    setModificationTime(path, longAgo + 1);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), "44");

    // After removal, the read gives the default rather than a cached value.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(platform::IniReadString(u"S", u"k", "gone", path), "gone");
}

// A second change within the clock tick of the first leaves the stamp as it was; a file
// changed that recently is never taken from the cache.
TEST(IniFile, CacheDoesNotTrustAFileChangedJustNow)
{
    TempFolder dir;
    const QString path = dir.write("k.ini", "[S]\nk=1\n");
    struct stat st {};
    // The stamps are taken before the rewrite and put back after it, so size, inode and times all
    // look unchanged. Only the recent modification time keeps the cache from answering 1.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), "1");
    rewriteInPlace(path, "[S]\nk=2\n");
    const timespec sameTick[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), sameTick, 0), 0);
    EXPECT_EQ(platform::IniReadString(u"S", u"k", {}, path), "2");
}

// Readers on other threads see the old or the new file, never a half-written one.
TEST(IniFile, ConcurrentReadersNeverSeeAPartialFile)
{
    TempFolder dir;
    // 200 keys make each save long enough for readers to run during it.
    QByteArray text = "[S]\n";
    for (int i = 0; i < 200; ++i)
        text += "Key" + QByteArray::number(i) + "=0\n";
    const QString path = dir.write("k.ini", text);

    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                // Keys 0, 37, 74, 111, 148 and 185 all hold non-negative values, so a -1 means the
                // key was absent from what a reader saw.
                for (int i = 0; i < 200; i += 37) {
                    if (platform::IniReadInt(u"S", QString("Key%1").arg(i), -1, path) < 0)
                        ++missing;
                }
            }
        });
    }
    // Thirty updates to Key1 through Key30 while the three readers run.
    for (int n = 1; n <= 30; ++n)
        EXPECT_TRUE(platform::IniWriteString(u"S", QString("Key%1").arg(n % 200), QString::number(n), path));
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(platform::IniReadInt(u"S", u"Key30", -1, path), 30);
}

TEST(IniFile, WritersInTwoProcessesLoseNoUpdate)
{
    // Two program instances update different keys of one file at once: every update stays.
    TempFolder dir;
    const QString path = dir.write("KAVELMARK.INI", "[S]\r\n");
    constexpr int kUpdates = 60;
    std::vector<pid_t> writers;
    for (const char *prefix : {"a", "b"}) {
        // Each child writes 60 keys under its own prefix and exits 0 only if every write
        // succeeded. _exit skips the exit handlers and static destructors of the parent's copied
        // state.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kUpdates; ++i)
                ok = platform::IniWriteString(u"S", QString("%1%2").arg(prefix).arg(i), u"1", path) && ok;
            ::_exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const QStringList keys = platform::IniKeyNames(u"S", path);
    // Both writers' 60 keys, 120 in all, must be present: no update was lost to the other process.
    EXPECT_EQ(keys.size(), 2 * kUpdates) << keys.join(u' ').toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"KAVELMARK.INI"}));
}

// Writers of profiles in different folders never wait for one another: while one waits for a
// folder that another program's save (stopped) holds, writes to a free folder go on.
TEST(IniFileTest, ConcurrentWritesToAFreeFolderGoOnWhileAnotherWaitsForAHeldOne)
{
    TempFolder held;
    TempFolder free;
    // The wait limit is raised to ten minutes so the waiting write does not give up while the
    // holder is stopped; it is restored at the end.
    const auto limit = platform::SaveFolderLock::WaitLimit();
    platform::SaveFolderLock::SetWaitLimit(std::chrono::minutes(10));
    pid_t writer = -1;
    // writer receives the pid of the forked holder of the held folder, which is resumed later with
    // SIGCONT.
    ASSERT_NO_FATAL_FAILURE(testing_support::ForkStoppedFolderHolder(held.filePath("other.ini"), writer));

    std::promise<pid_t> started;
    std::future<bool> waiting = std::async(std::launch::async, [&] {
        // The thread id lets the test see when this thread goes to sleep waiting for the held
        // folder.
        started.set_value(::gettid());
        return platform::IniWriteString(u"S", u"k", u"held", held.filePath("KAVELMARK.INI"));
    });
    const pid_t thread = started.get_future().get();
    // Waits until that write is blocked, before starting the write to the free folder.
    EXPECT_TRUE(testing_support::WaitFor([&] { return testing_support::IsAsleep(::getpid(), thread); }));
    std::future<bool> other = std::async(std::launch::async, [&] {
        return platform::IniWriteString(u"S", u"k", u"free", free.filePath("KAVELMARK.INI"));
    });
    // The free-folder write finishes within the patience while the other still waits.
    EXPECT_EQ(other.wait_for(testing_support::kWaitPatience), std::future_status::ready);
    EXPECT_EQ(free.read("KAVELMARK.INI"), "[S]\r\nk=free\r\n");

    // Resuming the holder and reaping it lets the waiting write finish with its value.
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(waiting.get());
    platform::SaveFolderLock::SetWaitLimit(limit);
    EXPECT_EQ(held.read("KAVELMARK.INI"), "[S]\r\nk=held\r\n");
}

} // namespace
