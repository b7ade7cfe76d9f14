#pragma once

#include "geometry/stroke_element.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace geometry {

// Shape files hold the glyphs of stroke fonts and the outlines of logos: a 50-byte header,
// then per entry a 28-byte record followed by that entry's stroke data. Little-endian.
constexpr std::uint16_t SHAPE_MAGIC = 1234;
constexpr std::uint16_t SHAPE_VERSION = 1;

constexpr int STROKE_ELEMENT_SIZE = 6;

// The header at the start of the file: its size and the offsets of the fields the program
// reads (the others are reserved and kept as read).
struct ShapeFileHeader {
    static constexpr int kSize = 50;
    static constexpr int kMagic = 0;
    static constexpr int kVersion = 2;
    static constexpr int kFontHeight = 4;
    static constexpr int kEntryCount = 10;
    static constexpr int kTotalDataSize = 12;
};

// The record before each entry's stroke data: its size and the offsets of its fields (bytes
// 0-3 are reserved, written as 0).
struct ShapeRecord {
    static constexpr int kSize = 28;
    static constexpr int kMagic = 4;
    static constexpr int kLoaded = 6;
    static constexpr int kCode = 8;
    static constexpr int kAdvance = 10;
    static constexpr int kVerticalAdvance = 12;
    static constexpr int kMaxX = 14;
    static constexpr int kMaxY = 16;
    static constexpr int kMinX = 18;
    static constexpr int kMinY = 20;
    static constexpr int kMore = 22;
    static constexpr int kDataSize = 24;
};

// Kinds of shape file a caller asks for. Fonts are asked for with 3; 1 means the same.
constexpr int SHAPE_KIND_FONT_OLD = 1;
constexpr int SHAPE_KIND_QZC = 2;
constexpr int SHAPE_KIND_FONT = 3;
constexpr int SHAPE_KIND_LOGO = 17;

// The file extension of a kind ("QZF", "QZL", "QZC"), none for an unknown kind.
std::optional<QString> ShapeFileExtension(int kind);

// One entry of a loaded shape file: a glyph of a font or the outline of a logo.
struct ShapeEntry {
    std::uint16_t magic = SHAPE_MAGIC;
    std::uint16_t loaded = 0;         // 1 once the stroke data has been read
    std::uint16_t code = 0;           // UTF-16 code unit of a glyph
    std::int16_t advance = 0;
    std::int16_t verticalAdvance = 0;
    std::int16_t maxX = 0;
    std::int16_t maxY = 0;
    std::int16_t minX = 0;
    std::int16_t minY = 0;
    std::int16_t more = 0;            // 1, or -1 on the last entry of the file
    std::uint32_t dataSize = 0;

    // The stroke data as loaded (dataSize bytes; logo checks may have changed some).
    QByteArray data;
    // The stroke list decoded from `data`: every complete element before the end element.
    std::vector<StrokeElement> elements;

    // Record bytes 4-27 (magic to data size) with the values as loaded.
    QByteArray RecordBytes() const;
};

// A loaded shape file. Immutable once loaded, so any thread may read it without a lock.
struct ShapeFile {
    QByteArray header;                // the 50 header bytes exactly as read
    std::vector<ShapeEntry> entries;  // in file order; the last one has more = -1

    std::int16_t FontHeight() const;
    std::uint32_t TotalDataSize() const;
};

struct ShapeFileParse {
    std::shared_ptr<const ShapeFile> file; // none when the file is refused
    QStringList messages;                  // texts to show the operator, in order
};

// Reads a shape file from its bytes. The header must be complete with the right magic and
// version; entries are read as the header's count says until one is damaged (wrong magic,
// record or data running past the end of the bytes), which ends the list with a message.
// For SHAPE_KIND_LOGO each list is checked: jumps are clamped into the entry's box and an
// op other than 'J', 'N' or 'C' ends the list with a message. Fonts are not checked.
ShapeFileParse ParseShapeFile(QByteArrayView bytes, int kind);

// The exclusive-or of every complete 32-bit little-endian word of every entry's stroke
// data; the last 1-3 bytes of an entry are ignored. A file without entries gives 0.
std::uint32_t ShapeChecksum(const ShapeFile &file);

} // namespace geometry
