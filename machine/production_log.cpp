/*
 * Turns one marked part into a comma-separated record and appends it to a file shared with other
 * writers, as UTF-16 little-endian bytes. WriteProductionLog gathers the local time, host name and
 * effective user. FormatProductionLine quotes and joins the fields, and AppendProductionLine does
 * all file access. An append takes g_writeMutex, then an exclusive flock on its own descriptor,
 * and reads the size with fstat. It then builds one byte buffer of repair bytes, an optional
 * header and the line, and hands it to writeAll. The mutex is held until the function returns.
 */
#include "machine/production_log.h"

#include "machine/trace.h"
#include "platform/errno_text.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>
#include <QSysInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace machine {

namespace {

// Held for a whole append, so threads of this process write their lines one after another.
std::mutex g_writeMutex;

// Returns the field unchanged unless it holds a comma, quote, CR or LF. Otherwise each quote is
// doubled and the whole field is wrapped: a"b,c becomes "a""b,c".
QString quoted(const QString &field)
{
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\r') && !field.contains(u'\n'))
        return field;
    QString text = field;
    text.replace(QChar(u'"'), QStringLiteral("\"\""));
    return QChar(u'"') + text + QChar(u'"');
}

// Two bytes per code unit, low byte first. This is why closeOffTornLine can compare the file's
// tail with the four bytes "\r\0\n\0".
QByteArray utf16le(QStringView text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

// Uses the reentrant getpwuid_r, so concurrent threads do not share one static result. A lookup
// error, a missing entry or an entry too big for the 4096-byte buffer falls back to the USER
// environment variable, which may be empty.
QString userName()
{
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    // A short write advances done, and the loop sends the rest.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would loop forever, so it fails like a negative one.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// What must go before a new line so that it starts a line of its own: nothing after a CR LF
// (or in an empty file), else the end of the unfinished line (a byte to complete a half
// character, then CR LF).
bool closeOffTornLine(int fd, off_t size, QByteArray &prefix)
{
    // An empty file needs no repair; the caller adds the header instead.
    if (size == 0)
        return true;
    // An odd size means the last UTF-16 unit is missing its high byte, and one zero byte completes
    // it. For example, size 67 gets 0x00 and then CR LF, so the new line starts at byte 72.
    if (size % 2 != 0)
        prefix.append('\0');
    std::array<char, 4> tail{};
    // The tail is checked only for even sizes of at least four. A 2-byte file cannot end in CR LF,
    // so it gets one.
    if (size >= 4 && size % 2 == 0) {
        // pread leaves the file offset alone, and O_APPEND places the later write at the end
        // anyway.
        if (::pread(fd, tail.data(), tail.size(), size - 4) != 4)
            return false;
        if (std::memcmp(tail.data(), "\r\0\n\0", 4) == 0)
            return true;
    }
    // Reached for an odd size, a 2-byte file, or an even file that does not end in CR LF, such as
    // one cut off in the middle of a field.
    prefix.append(utf16le(u"\r\n"));
    return true;
}

} // namespace

// The result word is never quoted, since it is always SUCCESS or FAIL.
QString FormatProductionLine(const ProductionRecord &record)
{
    const QString result = record.success ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL");
    const QStringList fields{quoted(record.time), quoted(record.computer), quoted(record.user),
                             quoted(record.job), result};
    return fields.join(QChar(u',')) + QStringLiteral("\r\n");
}

bool AppendProductionLine(const QString &path, QStringView line)
{
    const std::lock_guard lock(g_writeMutex);
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND makes every write land at the current end of the file, wherever other processes
    // have left it.
    const platform::UniqueFd fd(::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd) {
        Trace(u"The production log %s cannot be opened: %s", path, platform::ErrnoText(errno));
        return false;
    }
    // Retried only while a signal interrupts the wait. Any other failure leaves locked non-zero
    // and ends the call below.
    int locked;
    do
        locked = ::flock(fd.get(), LOCK_EX);
    while (locked != 0 && errno == EINTR);
    struct stat status {};
    QByteArray bytes;
    // The size is read only after the lock is taken, so two cooperating writers that find the same
    // empty file cannot both write the header.
    if (locked != 0 || ::fstat(fd.get(), &status) != 0 || !closeOffTornLine(fd.get(), status.st_size, bytes)) {
        Trace(u"The production log %s cannot be locked or read: %s", path, platform::ErrnoText(errno));
        return false;
    }
    // The header follows the repair prefix, which is empty for a zero-size file.
    if (status.st_size == 0)
        bytes.append(utf16le(kProductionLogHeader));
    bytes.append(utf16le(line));
    // The whole line goes out in one write, so that a writer killed at any moment leaves the
    // line either whole or unfinished, never mixed with another.
    if (!writeAll(fd.get(), bytes)) {
        Trace(u"The production log %s cannot be written: %s", path, platform::ErrnoText(errno));
        return false;
    }
    return true;
}

void WriteProductionLog(const QString &path, const QString &jobName, bool success)
{
    if (path.isEmpty())
        return;
    const ProductionRecord record{QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"),
                                  QSysInfo::machineHostName(), userName(), jobName, success};
    AppendProductionLine(path, FormatProductionLine(record));
}

} // namespace machine
