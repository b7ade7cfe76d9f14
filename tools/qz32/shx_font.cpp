/*
 * Parses a compiled .shx shape font from its bytes into a ShapeFontSource and hands it to
 * DrawShapeFont. read finds the signature and picks readShapes or readUnifont by its last words;
 * both pull little-endian numbers and definition slices through u16, u32 and take, which bound
 * every read by the bytes left. Each definition goes through addShape or describe, which split off
 * the NUL-ended name and record the description or a glyph. fail keeps the first reason, and read
 * checks it once at the end instead of each reader's return value.
 */
#include "tools/qz32/shx_font.h"

#include "tools/qz32/shape_font.h"

#include <QtEndian>

#include <vector>

namespace qz32 {

namespace {

// The signature ends within this many bytes.
constexpr qsizetype kMaxSignature = 64;

class ShxReader {
public:
    explicit ShxReader(QByteArrayView bytes) : m_bytes(bytes) {}
    Conversion read();

private:
    bool u16(int &value);
    bool u32(qint64 &value);
    bool take(qsizetype size, QByteArrayView &out);
    bool readShapes();
    bool readUnifont();
    // Splits a shape's bytes into its name and its codes; false without the name's end.
    bool addShape(int number, QByteArrayView definition);
    bool describe(QByteArrayView codes);
    bool fail(const QString &what);

    // A view, not a copy: the bytes must outlive the reader.
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    QString m_error;
    ShapeFontSource m_source;
    bool m_described = false;
};

bool ShxReader::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = what;
    return false;
}

bool ShxReader::take(qsizetype size, QByteArrayView &out)
{
    // Compared against the bytes left rather than adding size to m_pos, so the test cannot
    // overflow.
    if (size > m_bytes.size() - m_pos)
        return fail(QStringLiteral("the file ends at byte %1 inside the font").arg(m_bytes.size()));
    out = m_bytes.sliced(m_pos, size);
    m_pos += size;
    return true;
}

bool ShxReader::u16(int &value)
{
    QByteArrayView b;
    if (!take(2, b))
        return false;
    // Gives 0 to 65535, so sizes read this way are never negative.
    value = qFromLittleEndian<std::uint16_t>(b.data());
    return true;
}

bool ShxReader::u32(qint64 &value)
{
    QByteArrayView b;
    if (!take(4, b))
        return false;
    value = qFromLittleEndian<std::uint32_t>(b.data());
    return true;
}

bool ShxReader::describe(QByteArrayView codes)
{
    if (m_described)
        return fail(QStringLiteral("the font is described twice"));
    if (codes.size() < 4)
        return fail(QStringLiteral("the font description needs its height, depth and modes"));
    // Only height and depth are kept; the other description bytes need only exist.
    m_described = true;
    m_source.above = std::uint8_t(codes[0]);
    m_source.below = std::uint8_t(codes[1]);
    return true;
}

bool ShxReader::addShape(int number, QByteArrayView definition)
{
    // The name ends at the first NUL and the codes follow it: 'A', 0, 0x14, 0 gives the codes
    // 0x14, 0.
    const qsizetype nameEnd = definition.indexOf('\0');
    if (nameEnd < 0)
        return fail(QStringLiteral("shape %1 has no end to its name").arg(number));
    const QByteArrayView codes = definition.sliced(nameEnd + 1);
    if (number == 0)
        return describe(codes);
    if (!m_source.shapes.emplace(std::uint16_t(number), codes.toByteArray()).second)
        return fail(QStringLiteral("shape %1 is defined twice").arg(number));
    return true;
}

// A count, then an index of (number, byte count) pairs, then the definitions in index order.
bool ShxReader::readShapes()
{
    int lowest = 0, highest = 0, count = 0;
    if (!u16(lowest) || !u16(highest) || !u16(count))
        return false;
    // The whole index is read first because the definitions follow it back to back, in index
    // order.
    std::vector<std::pair<int, int>> index;
    for (int i = 0; i < count; ++i) {
        int number = 0, size = 0;
        if (!u16(number) || !u16(size))
            return false;
        index.emplace_back(number, size);
    }
    for (const auto &[number, size] : index) {
        QByteArrayView definition;
        if (!take(size, definition) || !addShape(number, definition))
            return false;
    }
    return true;
}

// A count that includes the description, the description, then (number, byte count,
// definition) per shape.
bool ShxReader::readUnifont()
{
    qint64 count = 0;
    int size = 0;
    QByteArrayView definition;
    // The description comes first, with a byte count but no shape number.
    if (!u32(count) || !u16(size) || !take(size, definition))
        return false;
    const qsizetype nameEnd = definition.indexOf('\0');
    if (nameEnd < 0)
        return fail(QStringLiteral("the font description has no end to its name"));
    if (!describe(definition.sliced(nameEnd + 1)))
        return false;
    m_source.unicode = true;
    // The count includes the description: 3 means the description and two shapes; 0 or 1 reads
    // none.
    for (qint64 i = 1; i < count; ++i) {
        int number = 0;
        if (!u16(number) || !u16(size) || !take(size, definition))
            return false;
        if (number == 0)
            return fail(QStringLiteral("a unicode font has shape 0 besides its description"));
        if (!addShape(number, definition))
            return false;
    }
    return true;
}

Conversion ShxReader::read()
{
    Conversion result;
    // Only the first 64 bytes are searched for 0x1A.
    const qsizetype end = m_bytes.first(std::min(m_bytes.size(), kMaxSignature)).indexOf('\x1a');
    const QByteArrayView signature = end < 0 ? QByteArrayView() : m_bytes.first(end);
    // Without 0x1A, end is -1, so m_pos becomes 0 and the empty signature matches no layout.
    m_pos = end + 1;
    if (signature.endsWith(" shapes 1.0\r\n") || signature.endsWith(" shapes 1.1\r\n")) {
        readShapes();
    } else if (signature.endsWith(" unifont 1.0\r\n")) {
        readUnifont();
    } else if (signature.endsWith(" bigfont 1.0\r\n")) {
        fail(QStringLiteral("big fonts cannot be converted"));
    } else {
        fail(QStringLiteral("not a compiled shape font (no signature of a known layout)"));
    }
    // Checked only on success, so a layout error is not replaced by this one.
    if (m_error.isEmpty() && !m_described)
        fail(QStringLiteral("the font has no description (shape 0)"));
    if (!m_error.isEmpty()) {
        result.error = m_error;
        return result;
    }
    return DrawShapeFont(m_source);
}

} // namespace

Conversion ReadShxFont(QByteArrayView bytes)
{
    return ShxReader(bytes).read();
}

} // namespace qz32
