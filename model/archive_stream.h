#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace model {

// Appends little-endian words and archived strings to a byte array, in the layout of the
// document file.
class ArchiveWriter {
public:
    void WriteU32(std::uint32_t value);
    // The 16-bit marker (FF FE FF), the length in characters in 1, 3, 7 or 15 bytes, then the
    // characters as UTF-16LE without terminator.
    void WriteString(const QString &text);

    const QByteArray &Bytes() const { return m_bytes; }

private:
    void writeBytes(const void *data, std::size_t size);

    QByteArray m_bytes;
};

// Reads what ArchiveWriter writes from a block of bytes. Every read is checked against the
// bytes left: a read that does not fit takes nothing, fails, and makes every later read fail
// too, so a caller may read a whole record and test Ok() once.
class ArchiveReader {
public:
    explicit ArchiveReader(QByteArrayView bytes) : m_bytes(bytes) {}

    std::uint32_t ReadU32();
    void Skip(std::size_t count);
    // Reads an archived string: with the 16-bit marker as UTF-16LE, without it as 8-bit
    // Windows-1252 characters.
    QString ReadString();

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_pos == std::size_t(m_bytes.size()); }
    std::size_t BytesLeft() const { return std::size_t(m_bytes.size()) - m_pos; }

private:
    bool take(void *out, std::size_t size);
    // The length prefix; sets `wide` when the 16-bit marker came first.
    std::uint64_t readLength(bool &wide);

    QByteArrayView m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace model
