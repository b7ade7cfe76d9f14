/*
 * Owns one MAP_SHARED view of a file's first bytes: Map creates it, reset and the destructor unmap
 * it, and the move operations hand the pointer and size over so that only one object unmaps each
 * view.
 */
#include "platform/mapped_file.h"

#include "platform/errno_text.h"

#include <cerrno>
#include <sys/mman.h>
#include <utility>

namespace platform {

MappedFile::MappedFile(MappedFile &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

MappedFile &MappedFile::operator=(MappedFile &&other) noexcept
{
    if (this != &other) {
        // The view this object already holds is unmapped first; overwriting the pointer would
        // otherwise leak it.
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile MappedFile::Map(int fd, qint64 size, bool writable, QString *reason)
{
    MappedFile mapped;
    // mmap rejects a zero length, so a size of zero or below is refused here with a reason of its
    // own.
    if (size <= 0) {
        if (reason)
            *reason = QStringLiteral("an empty file cannot be mapped");
        return mapped;
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void *view = ::mmap(nullptr, size_t(size), protection, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        if (reason)
            *reason = ErrnoText(errno);
        return mapped;
    }
    mapped.m_data = static_cast<std::uint8_t *>(view);
    mapped.m_size = size;
    return mapped;
}

void MappedFile::reset()
{
    if (m_data)
        ::munmap(m_data, size_t(m_size));
    m_data = nullptr;
    m_size = 0;
}

} // namespace platform
