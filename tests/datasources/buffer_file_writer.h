#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace testing_support {

// Builds .bfr files byte by byte from the file layout, independently of the buffer code:
// a 1040-byte header, 10000 ring positions of 511-byte slots per column, a spare byte.
class BufferFileWriter {
public:
    static constexpr std::uint8_t kPresent = 0x37;
    static constexpr std::uint8_t kConsumed = 0x16;
    // Column 0's flag of a record whose add was cut short once its fields were whole, at the
    // bottom or at the top: not live, and an opening buffer finishes the add.
    static constexpr std::uint8_t kAddingBottom = 0x62;
    static constexpr std::uint8_t kAddingTop = 0x74;

    explicit BufferFileWriter(int columns = 1, int maximum = 1000, std::uint16_t options = 0);

    // Puts `text` (UTF-16LE, zero-terminated) into the slot of `column` at ring `position`
    // with `flag` in that slot.
    void setSlot(int position, std::uint8_t flag, const QString &text, int column = 0);
    void put16(qint64 offset, std::uint16_t value);
    void put32(qint64 offset, std::uint32_t value);

    static qint64 slotOffset(int columns, int position, int column)
    {
        return 1040 + 511 * (qint64(position) * columns + column);
    }

    QByteArray bytes;
    int columns;
};

// Reads a slot's flag and text from the bytes of a buffer file.
std::uint8_t SlotFlag(const QByteArray &file, int columns, int position, int column = 0);
QString SlotText(const QByteArray &file, int columns, int position, int column = 0);
// The same into `units` (room for 255), without a copy on the heap; returns the text's length.
int SlotUnits(const QByteArray &file, int columns, int position, int column, char16_t *units);

// The live records of a buffer file as the file's description has a reader find them: the flag
// of column 0 of the ring positions 0 to 9999 in order, the previous flag starting as present;
// the run of present records starts at the first present flag that follows another flag and
// ends at the next change; present records before the run ended count.
struct RingScan {
    int top = 0;
    int count = 0;

    // The ring position of record `record` (0 = the top record).
    int position(int record) const { return (top + record) % 10000; }
};
RingScan ScanRing(const QByteArray &file, int columns);

} // namespace testing_support
