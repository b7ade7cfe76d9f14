/*
 * Finds which process holds a whole-file lock by scanning the kernel's lock table in /proc/locks
 * for the file's device and inode, and turns a process id into a readable label from
 * /proc/<pid>/comm; both only read procfs and keep no state.
 */
#include "platform/lock_holder.h"

#include "platform/format.h"

#include <QFile>
#include <QList>

#include <sys/sysmacros.h>

namespace platform {

std::optional<pid_t> FlockHolder(dev_t device, ino_t inode)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a process waiting for the lock is
    // listed as "1: -> FLOCK ...". The device is major:minor in hexadecimal.
    const QByteArray file = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(quint64(inode));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiting entry splits as "1:", "->", "FLOCK", so its second field is not FLOCK and it
        // is skipped; for device 8:1 and inode 5678 the sixth field must read "08:01:5678", and
        // the first holder found is returned.
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != file)
            continue;
        bool ok = false;
        const qint64 pid = fields[4].toLongLong(&ok);
        if (ok && pid > 0)
            return pid_t(pid);
    }
    return std::nullopt;
}

QString ProcessName(pid_t pid)
{
    QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
    // trimmed() drops the newline that ends the comm file, so the label has no line break in it.
    const QByteArray name = command.open(QIODevice::ReadOnly) ? command.readAll().trimmed() : QByteArray();
    return name.isEmpty() ? Format(u"process %d", qint64(pid))
                          : Format(u"process %d (%s)", qint64(pid), QString::fromLocal8Bit(name));
}

} // namespace platform
