#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace datasources {

// The .bfr file: a 1040-byte header, then 10000 ring positions of C slots each, then one spare
// byte. All numbers are little-endian; texts are UTF-16LE without alignment.
inline constexpr std::uint32_t BUFFER_FILE_MAGIC = 0x88884444;
inline constexpr std::uint16_t kBufferFileVersion = 13;

// The header: its size and the offsets of its fields (the magic, the version, the option bits,
// the column count, the maximum record count and the 16 column names).
struct BufferFileHeader {
    static constexpr qint64 kMagic = 0;
    static constexpr qint64 kVersion = 4;
    static constexpr qint64 kOptions = 6;
    static constexpr qint64 kColumns = 8;
    static constexpr qint64 kMaximum = 12;
    static constexpr qint64 kNames = 16;
    static constexpr qint64 kSize = 1040;
};

inline constexpr int kColumnNameUnits = 32; // at most 31 characters, then zeros
inline constexpr int kColumnNameLength = kColumnNameUnits - 1;

inline constexpr std::uint16_t kOptionVinCheck = 0x1;
inline constexpr std::uint16_t kOptionDuplicateCheck = 0x2;
inline constexpr std::uint16_t kOptionAutoRoll = 0x4;

inline constexpr int kRingPositions = 10000;
inline constexpr int kMaxBufferColumns = 16;
inline constexpr int kMaxBufferRecords = kRingPositions;
// Live records at most: one ring position stays free, so the ring shows where its run begins.
inline constexpr int kMaxLiveRecords = kRingPositions - 1;

// A slot: a flag byte, then 255 UTF-16LE units holding at most 254 characters and a zero.
inline constexpr qint64 kSlotSize = 511;
inline constexpr int kSlotTextUnits = 255;
inline constexpr int kSlotTextLength = kSlotTextUnits - 1;

inline constexpr std::uint8_t SLOT_EMPTY = 0x00;
inline constexpr std::uint8_t SLOT_CONSUMED = 0x16;
inline constexpr std::uint8_t SLOT_PRESENT = 0x37;
// Column 0's flag of a record being added whose fields are whole, while records leave the
// other end (at the top for an add at the bottom, and the other way round) to make room for it.
// A writer killed meanwhile leaves it in the file, and opening finishes the add. Readers that
// know only the three flags above take it for a position without a record.
inline constexpr std::uint8_t SLOT_ADDING_BOTTOM = 0x62;
inline constexpr std::uint8_t SLOT_ADDING_TOP = 0x74;

// The size of a buffer file of `columns` columns: header, C x 5,110,000 bytes of slots, spare.
constexpr qint64 BufferFileSize(int columns)
{
    return BufferFileHeader::kSize + kSlotSize * kRingPositions * columns + 1;
}

constexpr qint64 SlotOffset(qint64 slot)
{
    return BufferFileHeader::kSize + kSlotSize * slot;
}

// Reads a zero-terminated UTF-16LE text of at most `units` units (the end of the field also
// ends a text without a zero).
QString ReadUtf16Text(const std::uint8_t *bytes, int units);
// The same into `out`, which holds `units` units; returns the text's length.
int DecodeUtf16Text(const std::uint8_t *bytes, int units, char16_t *out);

// What a field of at most `maxLength` units keeps of `text`: the text before its first NUL
// (which ends a stored text), cut at `maxLength`, or one unit earlier when the cut would split
// a surrogate pair.
QStringView CutText(QStringView text, qsizetype maxLength);

// Writes `text` as UTF-16LE into a field of `units` units, cut to `units` - 1 units by CutText
// and padded with zeros.
void WriteUtf16Text(std::uint8_t *bytes, int units, QStringView text);

} // namespace datasources
