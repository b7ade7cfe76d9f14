/*
 * Serves one descriptor, opened for append, as a byte stream with its own read position. ReadByte
 * reads through a 4096-byte window filled by pread at that position, while Append uses write,
 * which O_APPEND sends to the file's end whatever the position. One mutex guards the position, the
 * end flag and the window, so each public call runs whole against the others. Seek and Rewind move
 * only the position; the window stays and is reused when the new position falls inside it.
 */
#include "datasources/data_file.h"

#include <QFile>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace datasources {

namespace {

constexpr qsizetype kReadAhead = 4096;

} // namespace

std::unique_ptr<DataFile> DataFile::Open(const QString &path, int &error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        // The open is repeated while a signal interrupts it.
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::unique_ptr<DataFile>(new DataFile(fd));
}

DataFile::DataFile(int fd) : m_fd(fd) {}

DataFile::~DataFile()
{
    ::close(m_fd);
}

int DataFile::ReadByte()
{
    std::lock_guard lock(m_mutex);
    const long long offset = m_position - m_bufferStart;
    // Refill when the position leaves the window, e.g. start 4096 with 4096 bytes: position 8192
    // gives offset 4096 and a read from 8192.
    if (offset < 0 || offset >= m_buffer.size()) {
        m_buffer.resize(kReadAhead);
        ssize_t got = -1;
        do {
            got = ::pread(m_fd, m_buffer.data(), size_t(m_buffer.size()), off_t(m_position));
        } while (got < 0 && errno == EINTR);
        m_bufferStart = m_position;
        m_buffer.resize(got < 0 ? 0 : qsizetype(got));
        // A failed pread at or past the file's size counts as the end, not an error; the emptied
        // window makes the next call read again.
        if (got < 0 && !pastTheEnd())
            return kError;
        if (got <= 0) {
            m_atEnd = true;
            return kEnd;
        }
    }
    const unsigned char byte = static_cast<unsigned char>(m_buffer[m_position - m_bufferStart]);
    ++m_position;
    return byte;
}

bool DataFile::Append(const QByteArray &bytes, int &error)
{
    std::lock_guard lock(m_mutex);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        done += written;
    }
    return true;
}

// A read far past the end fails where the system's offsets end; there is nothing to read
// there either way.
bool DataFile::pastTheEnd() const
{
    struct stat status {};
    return ::fstat(m_fd, &status) == 0 && m_position >= status.st_size;
}

void DataFile::Seek(long long offset)
{
    std::lock_guard lock(m_mutex);
    long long target = 0;
    if (__builtin_add_overflow(m_position, offset, &target))
        target = std::numeric_limits<long long>::max(); // the position is never negative
    m_position = target < 0 ? 0 : target;
    m_atEnd = false;
}

void DataFile::Rewind()
{
    std::lock_guard lock(m_mutex);
    m_position = 0;
    m_atEnd = false;
}

long long DataFile::Position() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

bool DataFile::AtEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_atEnd;
}

} // namespace datasources
