/*
 * Writes and reads the bytes of a buffer file directly. The writer fills a zeroed array with
 * header fields and slots through little-endian stores. The free functions read a slot's flag and
 * text back at the offsets slotOffset computes. ScanRing walks column 0's flags to find where the
 * run of present records starts and how many records it counts.
 */
#include "tests/datasources/buffer_file_writer.h"

namespace testing_support {

// The array holds the header, then 10000 slots of 511 bytes per column (5110000 bytes), then one
// spare byte. Every byte starts at zero, so an unset slot has flag 0 and empty text.
BufferFileWriter::BufferFileWriter(int columns, int maximum, std::uint16_t options)
    : bytes(1041 + qint64(5110000) * columns, '\0'), columns(columns)
{
    put32(0, 0x88884444);
    put16(4, 13);
    put16(6, options);
    put32(8, std::uint32_t(columns));
    put32(12, std::uint32_t(maximum));
    put16(16, u'A');
}

void BufferFileWriter::put16(qint64 offset, std::uint16_t value)
{
    // Low byte first: 0x1234 is stored as 0x34, then 0x12.
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char(value >> 8);
}

void BufferFileWriter::put32(qint64 offset, std::uint32_t value)
{
    // The low half goes at offset and the high half at offset + 2, so 0x00010002 is stored as 02
    // 00 01 00.
    put16(offset, std::uint16_t(value & 0xffff));
    put16(offset + 2, std::uint16_t(value >> 16));
}

void BufferFileWriter::setSlot(int position, std::uint8_t flag, const QString &text, int column)
{
    const qint64 at = slotOffset(columns, position, column);
    bytes[at] = char(flag);
    // The flag byte plus 255 two-byte units fill the 511-byte slot. Text longer than 255 units is
    // cut, and shorter text is zero-padded.
    for (int i = 0; i < 255; ++i)
        put16(at + 1 + 2 * i, i < text.size() ? text[i].unicode() : 0);
}

std::uint8_t SlotFlag(const QByteArray &file, int columns, int position, int column)
{
    return std::uint8_t(file.constData()[BufferFileWriter::slotOffset(columns, position, column)]);
}

int SlotUnits(const QByteArray &file, int columns, int position, int column, char16_t *units)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(file.constData())
                        + BufferFileWriter::slotOffset(columns, position, column) + 1;
    int length = 0;
    // Stops at the first zero unit and returns the count before it. If none of the 255 units is
    // zero, it returns 255 and writes no terminator.
    for (; length < 255; ++length) {
        units[length] = char16_t(bytes[2 * length] | bytes[2 * length + 1] << 8);
        if (units[length] == 0)
            break;
    }
    return length;
}

QString SlotText(const QByteArray &file, int columns, int position, int column)
{
    char16_t units[255];
    const int length = SlotUnits(file, columns, position, column, units);
    return QString::fromUtf16(units, length);
}

RingScan ScanRing(const QByteArray &file, int columns)
{
    RingScan scan;
    // Starting as present means a present flag at position 0 is no change. With 0-4 present, 5-7
    // consumed and 8-9999 present, top is 8 and count is 9997, wrapping through 0.
    std::uint8_t previous = BufferFileWriter::kPresent;
    bool started = false;
    bool ended = false;
    for (int p = 0; p < 10000; ++p) {
        const std::uint8_t flag = SlotFlag(file, columns, p);
        if (flag == BufferFileWriter::kPresent && !ended)
            ++scan.count;
        if (flag != previous) {
            if (flag == BufferFileWriter::kPresent && !started) {
                started = true;
                scan.top = p;
            } else if (started) {
                ended = true;
            }
        }
        previous = flag;
    }
    return scan;
}

} // namespace testing_support
