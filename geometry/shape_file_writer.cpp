/*
 * Turns a ShapeDesign into the byte layout that ParseShapeFile reads, and writes it to disk.
 * SerializeShapeFile first checks the entry count and the total sizes. It then appends the 50-byte
 * header and, for each entry, a 28-byte record with the box from boundingBox, followed by its
 * elements and one zeroed end element. WriteShapeFile serializes the design and hands the bytes to
 * QSaveFile.
 */
#include "geometry/shape_file_writer.h"

#include "geometry/shape_file.h"

#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace geometry {

namespace {

template <typename T>
void appendLE(QByteArray &bytes, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian<T>(value, buffer);
    bytes.append(buffer, sizeof(T));
}

struct Box {
    std::int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

Box boundingBox(const std::vector<StrokeElement> &elements)
{
    if (elements.empty())
        return {};
    // The box starts at the first element's point, not at zero, so a shape lying wholly at
    // positive coordinates gets a positive minimum. Jumps count like any other element.
    Box box{elements.front().x, elements.front().y, elements.front().x, elements.front().y};
    for (const StrokeElement &e : elements) {
        box.minX = std::min(box.minX, e.x);
        box.minY = std::min(box.minY, e.y);
        box.maxX = std::max(box.maxX, e.x);
        box.maxY = std::max(box.maxY, e.y);
    }
    return box;
}

} // namespace

SerializedShapeFile SerializeShapeFile(const ShapeDesign &design)
{
    SerializedShapeFile result;
    // The header's count is a signed 16-bit field, so at most 32767 entries can be written.
    if (design.entries.size() > std::size_t(std::numeric_limits<std::int16_t>::max())) {
        result.error = QStringLiteral("too many shapes for one shape file");
        return result;
    }
    // Every list gets its end element, so its size is one element more.
    std::uint64_t total = 0;
    for (const ShapeDesignEntry &entry : design.entries)
        total += (entry.elements.size() + 1) * STROKE_ELEMENT_SIZE;
    // The total must fit the header's 32-bit field, and the whole file must fit an int-sized
    // QByteArray. Example: 3 entries of 9 elements give a total of 3*10*6 = 180 bytes and a file
    // of 50+84+180 = 314.
    if (total > std::numeric_limits<std::uint32_t>::max()
        || total + design.entries.size() * ShapeRecord::kSize + ShapeFileHeader::kSize
               > std::uint64_t(std::numeric_limits<int>::max())) {
        result.error = QStringLiteral("too many strokes for one shape file");
        return result;
    }

    QByteArray &out = result.bytes;
    out.reserve(qsizetype(ShapeFileHeader::kSize + design.entries.size() * ShapeRecord::kSize + total));
    appendLE<std::uint16_t>(out, SHAPE_MAGIC);
    appendLE<std::uint16_t>(out, SHAPE_VERSION);
    appendLE<std::int16_t>(out, design.fontHeight);
    // Reserved bytes 6-9 are written as 0, which places the entry count at offset 10 and the total
    // at 12, as ShapeFileHeader reads them.
    appendLE<std::uint32_t>(out, 0);
    appendLE<std::int16_t>(out, std::int16_t(design.entries.size()));
    appendLE<std::uint32_t>(out, std::uint32_t(total));
    // Pads the 16 bytes written so far with zeros up to 50.
    out.append(ShapeFileHeader::kSize - out.size(), '\0');

    for (std::size_t i = 0; i < design.entries.size(); ++i) {
        const ShapeDesignEntry &entry = design.entries[i];
        const Box box = boundingBox(entry.elements);
        // Reserved record bytes 0-3.
        appendLE<std::uint32_t>(out, 0);
        appendLE<std::uint16_t>(out, SHAPE_MAGIC);
        appendLE<std::uint16_t>(out, 0); // set by the reader once it has the data
        appendLE<std::uint16_t>(out, entry.code);
        appendLE<std::int16_t>(out, entry.advance);
        appendLE<std::int16_t>(out, entry.verticalAdvance);
        appendLE<std::int16_t>(out, box.maxX);
        appendLE<std::int16_t>(out, box.maxY);
        appendLE<std::int16_t>(out, box.minX);
        appendLE<std::int16_t>(out, box.minY);
        // The last entry gets -1, every other entry 1.
        appendLE<std::int16_t>(out, i + 1 == design.entries.size() ? -1 : 1);
        appendLE<std::uint32_t>(out, std::uint32_t((entry.elements.size() + 1) * STROKE_ELEMENT_SIZE));
        for (const StrokeElement &e : entry.elements) {
            out.append(char(e.op));
            out.append(char(e.flags));
            appendLE<std::int16_t>(out, e.x);
            appendLE<std::int16_t>(out, e.y);
        }
        // Six zero bytes form the end element, which dataSize and total above already counted.
        out.append(STROKE_ELEMENT_SIZE, '\0');
    }
    return result;
}

QString WriteShapeFile(const QString &path, const ShapeDesign &design)
{
    const SerializedShapeFile serialized = SerializeShapeFile(design);
    if (!serialized.error.isEmpty())
        return serialized.error;
    QSaveFile file(path);
    // Any failure returns without a successful commit, and QSaveFile then discards its temporary
    // file, leaving an existing file at `path` as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(serialized.bytes) != serialized.bytes.size()
        || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace geometry
