#pragma once

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace platform {

// Reading whole files that come from outside: only a regular file is read, never more than a
// given size, and opening never blocks (a FIFO or device under the name is refused, not
// waited on). Descriptors are opened close-on-exec. Any thread; nothing is shared.
struct BoundedRead {
    enum class Status { Ok, Missing, Failed };
    Status status = Status::Failed;
    QByteArray bytes;
    struct stat info {};  // the file as it was when reading began (zeros when not opened)
    bool stable = false;  // the file did not change while it was read
    QString reason;       // why it was not read, naming the file
};

// Opens `path` for reading (with `extraFlags` such as O_NOFOLLOW added) without blocking.
// An invalid descriptor, with errno set, when it cannot be opened.
UniqueFd OpenForReading(const QString &path, int extraFlags = 0);

// Reads the file at `path` whole. Missing when there is no such file; Failed with a reason when
// it cannot be opened or read, is not a regular file or holds more than `maxSize` bytes.
BoundedRead ReadBoundedFile(const QString &path, qint64 maxSize, int extraFlags = 0);

// Reads the whole file open on `fd` from its start, as above; `path` only names it in reasons.
BoundedRead ReadBoundedFile(int fd, const QString &path, qint64 maxSize);

} // namespace platform
