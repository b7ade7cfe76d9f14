#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// A shared memory mapping of the start of an open file, unmapped when it goes out of scope.
// The caller checks the file's size first: touching a page beyond the end of the file kills
// the program. Any thread; the mapped bytes are shared with every other mapping of the file.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { reset(); }
    MappedFile(MappedFile &&other) noexcept;
    MappedFile &operator=(MappedFile &&other) noexcept;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Maps `size` bytes of `fd` for reading, and for writing when `writable`. An empty
    // MappedFile with the reason in `reason` (when given) on failure.
    static MappedFile Map(int fd, qint64 size, bool writable, QString *reason = nullptr);

    std::uint8_t *data() const { return m_data; }
    qint64 size() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }

    // Unmaps the bytes; the object is empty afterwards.
    void reset();

private:
    std::uint8_t *m_data = nullptr;
    qint64 m_size = 0;
};

} // namespace platform
