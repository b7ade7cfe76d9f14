/*
 * Reads shape files from raw bytes into shared, read-only ShapeFile objects and writes entry
 * records back out in record layout. ParseShapeFile checks the header, then walks the record and
 * data pairs in order. For each pair, readRecord decodes the 28-byte record and the data bytes are
 * copied. For logos, checkLogoStrokes first repairs those bytes in place. decodeElements then
 * turns the bytes, repaired or not, into the StrokeElement list that drawing uses. RecordBytes
 * writes loaded values back in record layout, and ShapeChecksum folds every entry's data into one
 * word.
 */
#include "geometry/shape_file.h"

#include "geometry/shape_texts.h"
#include "model/language.h"
#include "platform/format.h"

#include <QtEndian>


namespace geometry {

namespace {

template <typename T>
T readLE(const char *bytes)
{
    // Reads sizeof(T) bytes at any alignment; callers must make sure those bytes lie inside the
    // buffer.
    return qFromLittleEndian<T>(bytes);
}

template <typename T>
void writeLE(char *bytes, T value)
{
    qToLittleEndian<T>(value, bytes);
}

// `record` points at the record's byte 0, so the offsets include the reserved bytes 0-3, which are
// skipped; the caller has already checked that kSize bytes are present.
ShapeEntry readRecord(const char *record)
{
    ShapeEntry entry;
    entry.magic = readLE<std::uint16_t>(record + ShapeRecord::kMagic);
    entry.loaded = readLE<std::uint16_t>(record + ShapeRecord::kLoaded);
    entry.code = readLE<std::uint16_t>(record + ShapeRecord::kCode);
    entry.advance = readLE<std::int16_t>(record + ShapeRecord::kAdvance);
    entry.verticalAdvance = readLE<std::int16_t>(record + ShapeRecord::kVerticalAdvance);
    entry.maxX = readLE<std::int16_t>(record + ShapeRecord::kMaxX);
    entry.maxY = readLE<std::int16_t>(record + ShapeRecord::kMaxY);
    entry.minX = readLE<std::int16_t>(record + ShapeRecord::kMinX);
    entry.minY = readLE<std::int16_t>(record + ShapeRecord::kMinY);
    entry.more = readLE<std::int16_t>(record + ShapeRecord::kMore);
    entry.dataSize = readLE<std::uint32_t>(record + ShapeRecord::kDataSize);
    return entry;
}

// Checks a logo's list in place: jumps are clamped into the entry's box, marked lines are
// kept, and any other op becomes the end of the list.
void checkLogoStrokes(ShapeEntry &entry, QStringList &messages)
{
    // Only whole 6-byte elements are scanned: 20 data bytes give 3 elements and the last 2 bytes
    // are never looked at.
    const qsizetype count = entry.data.size() / STROKE_ELEMENT_SIZE;
    char *bytes = entry.data.data();
    for (qsizetype i = 0; i < count; ++i) {
        char *element = bytes + i * STROKE_ELEMENT_SIZE;
        const auto op = static_cast<std::uint8_t>(element[0]);
        // The end element stops the scan, so bytes after it are neither checked nor clamped.
        if (op == STROKE_END)
            return;
        if (op == STROKE_JUMP) {
            const auto x = readLE<std::int16_t>(element + 2);
            const auto y = readLE<std::int16_t>(element + 4);
            // Each coordinate is held inside the entry's box: x = 500 with minX = -10 and maxX =
            // 400 is written back as 400, and x = -30 as -10.
            writeLE<std::int16_t>(element + 2, x > entry.maxX ? entry.maxX
                                              : x < entry.minX ? entry.minX : x);
            writeLE<std::int16_t>(element + 4, y > entry.maxY ? entry.maxY
                                              : y < entry.minY ? entry.minY : y);
            continue;
        }
        // Lines and curves are kept with their points unclamped. A dot ('D') is not in this set,
        // so in a logo a dot ends the list like any unknown op.
        if (op == STROKE_LINE || op == STROKE_CURVE)
            continue;
        messages.append(platform::Format(u"Unknown '%c' command in shape location %d size %d ",
                                         static_cast<char>(op), int(i), entry.dataSize));
        // Writing the end op truncates the list for decodeElements, which stops there; the bytes
        // after it stay in `data` and in dataSize.
        element[0] = static_cast<char>(STROKE_END);
        return;
    }
}

std::vector<StrokeElement> decodeElements(const QByteArray &data)
{
    std::vector<StrokeElement> elements;
    const qsizetype count = data.size() / STROKE_ELEMENT_SIZE;
    for (qsizetype i = 0; i < count; ++i) {
        const char *bytes = data.constData() + i * STROKE_ELEMENT_SIZE;
        StrokeElement element;
        element.op = static_cast<std::uint8_t>(bytes[0]);
        // Flags and coordinates are read only for elements before the end op; without an end op
        // every whole element is kept.
        if (element.op == STROKE_END)
            break;
        element.flags = static_cast<std::uint8_t>(bytes[1]);
        element.x = readLE<std::int16_t>(bytes + 2);
        element.y = readLE<std::int16_t>(bytes + 4);
        elements.push_back(element);
    }
    return elements;
}

} // namespace

std::optional<QString> ShapeFileExtension(int kind)
{
    switch (kind) {
    case SHAPE_KIND_FONT_OLD:
    case SHAPE_KIND_FONT:
        return QStringLiteral("QZF");
    case SHAPE_KIND_LOGO:
        return QStringLiteral("QZL");
    case SHAPE_KIND_QZC:
        return QStringLiteral("QZC");
    default:
        return std::nullopt;
    }
}

QByteArray ShapeEntry::RecordBytes() const
{
    // kSize 28 minus kMagic 4 gives a 24-byte buffer, so the reserved bytes 0-3 are not produced.
    QByteArray bytes(ShapeRecord::kSize - ShapeRecord::kMagic, '\0');
    // Offsets are those of the whole record; these bytes start at its magic.
    const auto put = [&bytes](int offset, auto value) {
        // Subtracting kMagic shifts record offsets into the buffer: kDataSize 24 lands at buffer
        // offset 20. writeLE takes its width, 2 or 4 bytes, from each field's type.
        writeLE(bytes.data() + offset - ShapeRecord::kMagic, value);
    };
    put(ShapeRecord::kMagic, magic);
    put(ShapeRecord::kLoaded, loaded);
    put(ShapeRecord::kCode, code);
    put(ShapeRecord::kAdvance, advance);
    put(ShapeRecord::kVerticalAdvance, verticalAdvance);
    put(ShapeRecord::kMaxX, maxX);
    put(ShapeRecord::kMaxY, maxY);
    put(ShapeRecord::kMinX, minX);
    put(ShapeRecord::kMinY, minY);
    put(ShapeRecord::kMore, more);
    put(ShapeRecord::kDataSize, dataSize);
    return bytes;
}

std::int16_t ShapeFile::FontHeight() const
{
    // A header shorter than 50 bytes, as in a default-built ShapeFile, reads as 0 instead of past
    // its end.
    if (header.size() < ShapeFileHeader::kSize)
        return 0;
    return readLE<std::int16_t>(header.constData() + ShapeFileHeader::kFontHeight);
}

std::uint32_t ShapeFile::TotalDataSize() const
{
    if (header.size() < ShapeFileHeader::kSize)
        return 0;
    return readLE<std::uint32_t>(header.constData() + ShapeFileHeader::kTotalDataSize);
}

ShapeFileParse ParseShapeFile(QByteArrayView bytes, int kind)
{
    ShapeFileParse result;
    const auto text = [](int id) { return model::g_language.GetString(id); };
    // A short input fails the size test first, so the magic is only read when the whole header is
    // present.
    if (bytes.size() < ShapeFileHeader::kSize
        || readLE<std::uint16_t>(bytes.data() + ShapeFileHeader::kMagic) != SHAPE_MAGIC) {
        result.messages.append(text(kTextNotShapeFile));
        return result;
    }
    if (readLE<std::uint16_t>(bytes.data() + ShapeFileHeader::kVersion) != SHAPE_VERSION) {
        result.messages.append(text(kTextWrongVersion));
        return result;
    }

    auto file = std::make_shared<ShapeFile>();
    file->header = bytes.first(ShapeFileHeader::kSize).toByteArray();
    // The count is read signed. A negative count runs the loop zero times and gives a file with no
    // entries, not a refusal.
    const int count = readLE<std::int16_t>(bytes.data() + ShapeFileHeader::kEntryCount);
    qsizetype offset = ShapeFileHeader::kSize;
    for (int i = 0; i < count; ++i) {
        // Checked before readRecord so its 28 bytes exist. A short tail ends the list with a
        // message but keeps the entries read so far.
        if (bytes.size() - offset < ShapeRecord::kSize) {
            result.messages.append(text(kTextDamagedEntry));
            break;
        }
        ShapeEntry entry = readRecord(bytes.data() + offset);
        offset += ShapeRecord::kSize;
        // Compared in 64 bits against the bytes left after the record: with 100 bytes left, a
        // dataSize of 120 is refused.
        if (entry.magic != SHAPE_MAGIC || entry.dataSize > quint64(bytes.size() - offset)) {
            result.messages.append(text(kTextDamagedEntry));
            break;
        }
        entry.data = bytes.sliced(offset, qsizetype(entry.dataSize)).toByteArray();
        offset += qsizetype(entry.dataSize);
        // The stored more and loaded values are replaced: every kept entry gets 1, and only the
        // last kept one is set to -1 below, so a list cut short by damage still ends with -1.
        entry.more = 1;
        entry.loaded = 1;
        if (kind == SHAPE_KIND_LOGO)
            checkLogoStrokes(entry, result.messages);
        entry.elements = decodeElements(entry.data);
        file->entries.push_back(std::move(entry));
    }
    if (!file->entries.empty())
        file->entries.back().more = -1;
    // A file is returned even when entries were damaged, so messages may accompany a usable file.
    result.file = std::move(file);
    return result;
}

std::uint32_t ShapeChecksum(const ShapeFile &file)
{
    std::uint32_t sum = 0;
    for (const ShapeEntry &entry : file.entries) {
        const qsizetype words = entry.data.size() / 4;
        for (qsizetype i = 0; i < words; ++i)
            sum ^= readLE<std::uint32_t>(entry.data.constData() + i * 4);
    }
    return sum;
}

} // namespace geometry
