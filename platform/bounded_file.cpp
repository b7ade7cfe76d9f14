/*
 * Reads a whole regular file into memory under a size cap, never blocking on open, and reports
 * whether the file changed during the read. The path overload opens the file and sorts a failed
 * open into Missing or Failed, then hands the descriptor to the descriptor overload. That overload
 * checks the type and size with fstat and reads with pread from offset zero up to one byte past
 * the cap. It then compares a second fstat with the first to set `stable`.
 */
#include "platform/bounded_file.h"

#include "platform/errno_text.h"
#include "platform/format.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace platform {

namespace {

// Device and inode identify the file; size and nanosecond modification time show whether it was
// rewritten in between.
bool sameVersion(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

UniqueFd OpenForReading(const QString &path, int extraFlags)
{
    const QByteArray name = QFile::encodeName(path);
    return UniqueFd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
}

BoundedRead ReadBoundedFile(const QString &path, qint64 maxSize, int extraFlags)
{
    const UniqueFd fd = OpenForReading(path, extraFlags);
    if (!fd) {
        const int error = errno;
        BoundedRead result;
        // Only ENOENT counts as Missing; a denied permission or a bad folder in the path is
        // Failed.
        result.status = error == ENOENT ? BoundedRead::Status::Missing : BoundedRead::Status::Failed;
        // With O_NOFOLLOW, ELOOP from open means the last name in the path is a symbolic link, so
        // the reason says that instead of the system's text.
        result.reason = error == ELOOP && (extraFlags & O_NOFOLLOW)
                            ? Format(u"%s is a symbolic link", path)
                            : Format(u"cannot open %s: %s", path, ErrnoText(error));
        return result;
    }
    return ReadBoundedFile(fd.get(), path, maxSize);
}

BoundedRead ReadBoundedFile(int fd, const QString &path, qint64 maxSize)
{
    BoundedRead result;
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        result.reason = Format(u"cannot read %s: %s", path, ErrnoText(errno));
        return result;
    }
    // Recorded before the type and size checks, so a refused file still reports what was found.
    result.info = before;
    if (!S_ISREG(before.st_mode)) {
        result.reason = Format(u"%s is not a regular file", path);
        return result;
    }
    if (before.st_size > maxSize) {
        result.reason = Format(u"%s is larger than %d bytes", path, maxSize);
        return result;
    }
    // One byte more than the size shows a file that grew while it was read.
    QByteArray bytes(qsizetype(before.st_size) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        // The buffer starts at size+1 and doubles when full, capped at maxSize+1: size 10 with cap
        // 100 grows 11, 22, 44, 88, 101, and once 101 bytes are in, the loop stops.
        if (total == bytes.size()) {
            if (total > maxSize)
                break;
            bytes.resize(qsizetype(std::min<qint64>(qint64(total) * 2, maxSize + 1)));
        }
        // Reading by offset starts at the file's beginning whatever the descriptor's position, and
        // leaves that position unchanged.
        const ssize_t got = ::pread(fd, bytes.data() + total, size_t(bytes.size() - total), total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.reason = Format(u"cannot read %s: %s", path, ErrnoText(errno));
            return result;
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxSize) {
        result.reason = Format(u"%s is larger than %d bytes", path, maxSize);
        return result;
    }
    bytes.truncate(total);
    struct stat after {};
    result.status = BoundedRead::Status::Ok;
    result.bytes = std::move(bytes);
    // The byte count must also match the later size, so a file that shrank or grew while it was
    // read is not stable.
    result.stable = ::fstat(fd, &after) == 0 && sameVersion(before, after) && after.st_size == total;
    return result;
}

} // namespace platform
