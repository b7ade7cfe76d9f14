/*
 * Tests the bounded file reader, the close-on-exec opener and the memory mapping wrapper against
 * real files made in a temporary folder. The reader is driven through a table of paths (a plain
 * file, a FIFO, a folder, a symbolic link and a missing name), each with a size limit and extra
 * open flags. Each result's status, bytes, stability flag and reason are checked. The mapping test
 * writes through a shared mapping, moves it, unmaps it and reads the file back.
 */
#include "platform/bounded_file.h"
#include "platform/mapped_file.h"

#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::BoundedRead;
using platform::ReadBoundedFile;
using testing_support::TempFolder;

TEST(BoundedFile, ReadsOnlyRegularFilesUpToTheirLimit)
{
    TempFolder dir;
    const QString plain = dir.write("plain.txt", "twelve bytes");
    const QString fifo = dir.filePath("fifo.txt");
    // Nothing ever opens this FIFO for writing, so a reader that waited for a writer would hang
    // the test instead of failing the case.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath("link.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(plain).constData(), QFile::encodeName(link).constData()), 0);

    struct Case {
        const char *what;
        QString path;
        qint64 limit;
        int flags;
        BoundedRead::Status status;
        const char *reason; // a part of the reason
    };
    // "twelve bytes" is exactly 12 bytes, so a limit of 12 reads it whole and a limit of 11 fails
    // by one byte.
    const Case cases[] = {
        {"whole file", plain, 12, 0, BoundedRead::Status::Ok, ""},
        {"one byte too many", plain, 11, 0, BoundedRead::Status::Failed, "larger than 11 bytes"},
        {"missing", dir.filePath("none.txt"), 100, 0, BoundedRead::Status::Missing, "cannot open"},
        {"FIFO, never waited on", fifo, 100, 0, BoundedRead::Status::Failed, "not a regular file"},
        {"folder", dir.path(), 100, 0, BoundedRead::Status::Failed, "not a regular file"},
        {"link followed", link, 100, 0, BoundedRead::Status::Ok, ""},
        {"link refused", link, 100, O_NOFOLLOW, BoundedRead::Status::Failed, "symbolic link"},
    };
    // The expected reason is checked only for failing cases, where it must name both the cause and
    // the path.
    for (const Case &c : cases) {
        const BoundedRead read = ReadBoundedFile(c.path, c.limit, c.flags);
        EXPECT_EQ(read.status, c.status) << c.what;
        if (c.status == BoundedRead::Status::Ok) {
            EXPECT_EQ(read.bytes, "twelve bytes") << c.what;
            EXPECT_TRUE(read.stable) << c.what;
        } else {
            EXPECT_TRUE(read.bytes.isEmpty()) << c.what;
            EXPECT_TRUE(read.reason.contains(c.reason)) << c.what << ": " << read.reason.toStdString();
            EXPECT_TRUE(read.reason.contains(c.path)) << c.what << ": " << read.reason.toStdString();
        }
    }
}

TEST(BoundedFile, OpenDescriptorsAreNotInherited)
{
    TempFolder dir;
    const platform::UniqueFd fd = platform::OpenForReading(dir.write("f", "x"));
    ASSERT_TRUE(fd);
    // FD_CLOEXEC set means the descriptor is closed in any program the process later starts with
    // exec.
    EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
}

TEST(MappedFile, SharesTheFileAndUnmapsOnce)
{
    TempFolder dir;
    const QString path = dir.write("m", "abcd");
    const platform::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    // The file is exactly 4 bytes and the mapping is writable and shared, so the write below must
    // reach the file once reset unmaps it.
    platform::MappedFile mapped = platform::MappedFile::Map(fd.get(), 4, true);
    ASSERT_TRUE(mapped);
    mapped.data()[0] = 'x';
    platform::MappedFile moved = std::move(mapped);
    // Only the moved-to object may unmap, so the moved-from one must test false.
    EXPECT_FALSE(mapped);
    EXPECT_EQ(moved.size(), 4);
    moved.reset();
    EXPECT_EQ(dir.read("m"), "xbcd");

    QString reason;
    // A bad descriptor fails the mapping and must fill the reason.
    EXPECT_FALSE(platform::MappedFile::Map(-1, 4, false, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
