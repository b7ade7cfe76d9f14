/*
 * Reads and writes a little-endian byte archive. ArchiveWriter appends to a byte array and always
 * writes strings wide: a 0xFF byte and the 0xFFFE marker, then a growing length prefix, then
 * UTF-16 units. ArchiveReader keeps a position and an m_ok flag; once the flag is false, every
 * later read fails and returns zero or empty. A string without the marker is decoded as
 * Windows-1252.
 */
#include "model/archive_stream.h"

#include "platform/text_codec.h"

#include <QtEndian>

#include <cstring>

namespace model {

namespace {

constexpr std::uint16_t kWideMarker = 0xFFFE;

} // namespace

void ArchiveWriter::writeBytes(const void *data, std::size_t size)
{
    m_bytes.append(static_cast<const char *>(data), qsizetype(size));
}

void ArchiveWriter::WriteU32(std::uint32_t value)
{
    const std::uint32_t le = qToLittleEndian(value);
    writeBytes(&le, sizeof le);
}

void ArchiveWriter::WriteString(const QString &text)
{
    const auto u8 = [this](std::uint8_t v) { writeBytes(&v, 1); };
    const auto u16 = [this](std::uint16_t v) {
        const std::uint16_t le = qToLittleEndian(v);
        writeBytes(&le, 2);
    };
    u8(0xFF);
    u16(kWideMarker);

    const std::uint64_t length = std::uint64_t(text.size());
    // The length prefix grows: below 0xFF it takes one byte; otherwise 0xFF then 16 bits, with
    // 0xFFFF escaping to 32 bits and 0xFFFFFFFF to 64. For example, 300 characters give FF FE FF
    // (the marker), then FF 2C 01, then 600 bytes.
    if (length < 0xFF) {
        u8(std::uint8_t(length));
    } else {
        u8(0xFF);
        // A length of exactly 0xFFFE would read back as the wide marker, so it takes the 32-bit
        // form.
        if (length < 0xFFFE) {
            u16(std::uint16_t(length));
        } else {
            u16(0xFFFF);
            if (length < 0xFFFFFFFF) {
                WriteU32(std::uint32_t(length));
            } else {
                WriteU32(0xFFFFFFFF);
                const std::uint64_t le = qToLittleEndian(length);
                writeBytes(&le, sizeof le);
            }
        }
    }
    for (const QChar c : text)
        u16(c.unicode());
}

bool ArchiveReader::take(void *out, std::size_t size)
{
    // A failure is sticky, and nothing is copied on failure.
    if (!m_ok || size > BytesLeft()) {
        m_ok = false;
        return false;
    }
    std::memcpy(out, m_bytes.data() + m_pos, size);
    m_pos += size;
    return true;
}

std::uint32_t ArchiveReader::ReadU32()
{
    std::uint32_t le = 0;
    // Returns 0 when the bytes are missing, with m_ok then false.
    return take(&le, sizeof le) ? qFromLittleEndian(le) : 0;
}

void ArchiveReader::Skip(std::size_t count)
{
    if (!m_ok || count > BytesLeft())
        m_ok = false;
    else
        m_pos += count;
}

std::uint64_t ArchiveReader::readLength(bool &wide)
{
    std::uint8_t byte = 0;
    if (!take(&byte, 1))
        return 0;
    if (byte < 0xFF)
        return byte;
    std::uint16_t word = 0;
    if (!take(&word, 2))
        return 0;
    word = qFromLittleEndian(word);
    // The marker in place of a 16-bit length switches to wide mode, and the length is read again
    // from a one-byte prefix.
    if (word == kWideMarker) {
        if (wide) { // a second marker: not a string this program wrote
            m_ok = false;
            return 0;
        }
        wide = true;
        return readLength(wide);
    }
    if (word < 0xFFFF)
        return word;
    const std::uint32_t dword = ReadU32();
    if (dword < 0xFFFFFFFF)
        return dword;
    std::uint64_t qword = 0;
    return take(&qword, sizeof qword) ? qFromLittleEndian(qword) : 0;
}

QString ArchiveReader::ReadString()
{
    bool wide = false;
    const std::uint64_t length = readLength(wide);
    if (!m_ok)
        return {};
    // The length is what the file claims; it is checked against the bytes that are really
    // there before anything is allocated.
    const std::uint64_t size = wide ? length * 2 : length;
    // Checking length as well catches a length so large that doubling it wraps around.
    if (length > BytesLeft() || size > BytesLeft()) {
        m_ok = false;
        return {};
    }
    const char *data = m_bytes.data() + m_pos;
    m_pos += std::size_t(size);
    if (!wide)
        return platform::DecodeWindows1252(QByteArrayView(data, qsizetype(size)));
    QString text(qsizetype(length), Qt::Uninitialized);
    // Each unit is read from a possibly unaligned position, two bytes per character.
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<std::uint16_t>(data + 2 * i));
    return text;
}

} // namespace model
