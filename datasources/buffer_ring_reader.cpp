#include "datasources/buffer_ring_reader.h"

#include "datasources/buffer_file_layout.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace datasources {

namespace {

// Large enough that the calls cost little beside the copy, small enough to stay in the cache.
constexpr qint64 kChunkBytes = 64 * 1024;

constexpr std::uint8_t kZeroSlot[kSlotSize] = {};

} // namespace

BufferRingReader::BufferRingReader(int fd, int columns)
    : m_fd(fd), m_columns(columns), m_stride(kSlotSize * columns),
      m_positionsPerChunk(std::max<qint64>(1, (kChunkBytes - kSlotSize) / m_stride + 1))
{
}

const std::uint8_t *BufferRingReader::slot(qint64 p)
{
    if (m_error != 0 || p < 0 || p >= kRingPositions)
        return nullptr;
    const auto inChunk = [&] { return p >= m_first && p < m_end; };
    if (!inChunk() && SlotOffset(p * m_columns) + kSlotSize > m_zerosUntil && !readFrom(p))
        return nullptr;
    return inChunk() ? m_chunk.get() + (p - m_first) * m_stride : kZeroSlot;
}

// Reads positions p on, up to a chunk's worth (the last position's other columns are not
// read), unless the slot at p lies in a stretch never written.
bool BufferRingReader::readFrom(qint64 p)
{
    const qint64 offset = SlotOffset(p * m_columns);
    if (offset >= m_dataUntil)
        findStretches(offset);
    if (offset + kSlotSize <= m_zerosUntil)
        return true;

    const qint64 end = std::min<qint64>(kRingPositions, p + m_positionsPerChunk);
    const qint64 length = (end - p - 1) * m_stride + kSlotSize;
    if (!m_chunk)
        m_chunk = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(kChunkBytes));
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, m_chunk.get() + done, std::size_t(length - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    m_first = p;
    m_end = end;
    return true;
}

// Notes where the stretch never written that `offset` lies in ends, and where the written
// stretch after it ends. Where the file system cannot tell, the whole file counts as written.
void BufferRingReader::findStretches(qint64 offset)
{
    const off_t data = ::lseek(m_fd, offset, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            m_zerosUntil = std::numeric_limits<qint64>::max();
        else
            m_dataUntil = std::numeric_limits<qint64>::max();
        return;
    }
    m_zerosUntil = data;
    const off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
    m_dataUntil = hole < 0 ? std::numeric_limits<qint64>::max() : hole;
}

} // namespace datasources
