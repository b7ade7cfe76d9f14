#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace datasources {

// One open data file: a byte stream read from one position of its own and appended to at its
// end, whatever that position. The file is shared with other programs for reading and writing.
// Every operation is safe to call from any thread.
class DataFile {
public:
    static constexpr int kEnd = -1;   // ReadByte at the end of the file
    static constexpr int kError = -2; // ReadByte failed

    // Opens `path`, creating it when it does not exist, with the read position at its start.
    // Returns nullptr and sets `error` (errno) when the file cannot be opened.
    static std::unique_ptr<DataFile> Open(const QString &path, int &error);

    ~DataFile();
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;

    // The byte at the read position (0 to 255), moving past it; kEnd (at or past the end of the
    // file, however far) sets the end state.
    int ReadByte();
    // Writes `bytes` at the end of the file; the read position does not move.
    // Returns false and sets `error` (errno) when they could not all be written.
    bool Append(const QByteArray &bytes, int &error);
    // Moves the read position by `offset` bytes; a position before the start becomes the start.
    // Either way the end state is cleared. The position may lie past the end of the file.
    void Seek(long long offset);
    void Rewind();
    long long Position() const;
    // True when the last read met the end of the file (until the next seek).
    bool AtEnd() const;

private:
    explicit DataFile(int fd);
    bool pastTheEnd() const;

    mutable std::mutex m_mutex;
    int m_fd;
    long long m_position = 0;
    bool m_atEnd = false;
    // Bytes read ahead from m_bufferStart, so that byte-by-byte reading stays cheap.
    QByteArray m_buffer;
    long long m_bufferStart = 0;
};

} // namespace datasources
