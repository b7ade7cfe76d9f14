#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace datasources {

// Reads the first-column slot of every ring position of an open buffer file, in ring order.
// Opening looks at every position's flag, and its first field for the duplicate index. Read
// 64 kilobytes a call, the ring costs one copy of what the file holds; touched through a fresh
// mapping, it costs a page fault and a page-table entry for every page, several times more (and
// far more again under a virtual machine's shadow page tables). A new buffer is a file grown to
// its size, so stretches never written are common: they are found with SEEK_DATA and read as
// the empty slots they are, without copying them.
class BufferRingReader {
public:
    BufferRingReader(int fd, int columns);

    // The kSlotSize bytes of column 0 at ring position `p`; positions are asked for in
    // increasing order. nullptr if the file could not be read, with the errno in error().
    const std::uint8_t *slot(qint64 p);
    int error() const { return m_error; }

private:
    bool readFrom(qint64 p);
    void findStretches(qint64 offset);

    int m_fd;
    int m_columns;
    qint64 m_stride;
    qint64 m_positionsPerChunk;
    std::unique_ptr<std::uint8_t[]> m_chunk;
    qint64 m_first = 0;      // ring position whose slot starts the chunk
    qint64 m_end = 0;        // one past the last position the chunk holds
    // File offsets: the stretch never written that the last look found ends at m_zerosUntil,
    // the written stretch after it at m_dataUntil.
    qint64 m_zerosUntil = 0;
    qint64 m_dataUntil = 0;
    int m_error = 0;
};

} // namespace datasources
