/*
 * Parses the text of a .shp shape font line by line into a ShapeFontSource and hands it to
 * DrawShapeFont. read takes each non-blank line as a shape header, readHeader splits it into
 * number and byte count, and readBytes collects that many comma-separated bytes from the lines
 * after it; all three read through nextLine, which advances m_pos and m_line. Shape 0 or a UNIFONT
 * header sets the font description and the rest become glyphs. fail keeps the first error with its
 * line number, and reading stops there.
 */
#include "tools/qz32/shp_font.h"

#include "tools/qz32/shape_font.h"

#include <charconv>

namespace qz32 {

namespace {

// Largest byte count a header may give; counts below 1 are refused too.
constexpr int kMaxDefinitionBytes = 2000;

class ShpReader {
public:
    explicit ShpReader(QByteArrayView text) : m_text(text) {}
    Conversion read();

private:
    bool nextLine(QByteArrayView &line);
    bool readHeader(QByteArrayView line, long long &number, int &count);
    bool readBytes(int count, QByteArray &bytes);
    bool parseNumber(QByteArrayView token, long long min, long long max, long long &value);
    bool fail(const QString &what, int line = 0);

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    int m_line = 0;
    QString m_error;
};

// A line of 0 means the current one; read passes the header's line for errors found after the
// bytes have moved m_line on.
bool ShpReader::fail(const QString &what, int line)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("line %1: %2").arg(line ? line : m_line).arg(what);
    return false;
}

// The next line without its comment and surrounding blanks; false at the end of the text.
bool ShpReader::nextLine(QByteArrayView &line)
{
    if (m_pos >= m_text.size())
        return false;
    // Without a final newline the last line runs to the end of the text; a CR before the newline
    // goes with the trim.
    qsizetype end = m_text.indexOf('\n', m_pos);
    if (end < 0)
        end = m_text.size();
    line = m_text.sliced(m_pos, end - m_pos);
    m_pos = end + 1;
    ++m_line;
    if (const qsizetype comment = line.indexOf(';'); comment >= 0)
        line = line.first(comment);
    line = line.trimmed();
    return true;
}

// A decimal number, or a hexadecimal one when it starts with 0; either may have a sign.
bool ShpReader::parseNumber(QByteArrayView token, long long min, long long max, long long &value)
{
    token = token.trimmed();
    bool negative = false;
    if (!token.isEmpty() && (token[0] == '-' || token[0] == '+')) {
        negative = token[0] == '-';
        token = token.sliced(1);
    }
    // A lone "0" stays decimal; "012" is read as hexadecimal 0x12, that is 18, and "-0FF" as -255.
    const int base = token.size() > 1 && token[0] == '0' ? 16 : 10;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // Also refuses trailing text such as "12x" and a sign with no digits after it.
    if (token.isEmpty() || ec != std::errc() || ptr != token.data() + token.size())
        return fail(QStringLiteral("'%1' is not a number").arg(QString::fromLatin1(token)));
    if (negative)
        value = -value;
    if (value < min || value > max)
        return fail(QStringLiteral("%1 is out of the range %2 to %3").arg(value).arg(min).arg(max));
    return true;
}

// The shape number (-1 for the description of a unicode font) and the byte count.
bool ShpReader::readHeader(QByteArrayView line, long long &number, int &count)
{
    const qsizetype first = line.indexOf(',');
    const qsizetype second = first < 0 ? -1 : line.indexOf(',', first + 1);
    // The count lies between the first and second comma, or runs to the end without a second:
    // "*0041,8,uca" gives 8.
    const QByteArrayView countText =
        first < 0 ? QByteArrayView() : line.sliced(first + 1, (second < 0 ? line.size() : second) - first - 1);
    long long value = 0;
    // As fail keeps the first message, a count parseNumber rejects keeps its own reason; this one
    // appears only when the header has no comma.
    if (first < 0 || !parseNumber(countText, 1, kMaxDefinitionBytes, value))
        return fail(QStringLiteral("a shape header is \"*number,byte count,name\""));
    count = int(value);
    // The name lies between '*' and the first comma, uppercased so keywords compare regardless of
    // case; "0041" parses as 0x41, 65.
    const QByteArray name = line.sliced(1, first - 1).trimmed().toByteArray().toUpper();
    if (name.startsWith("BIGFONT"))
        return fail(QStringLiteral("big fonts cannot be converted"));
    if (name == "UNIFONT") {
        number = -1;
        return true;
    }
    return parseNumber(name, 0, 65535, number);
}

// `count` bytes from the lines that follow, the last one 0.
bool ShpReader::readBytes(int count, QByteArray &bytes)
{
    QByteArrayView line;
    // Lines are read until count bytes are held, so a shape may span any number of lines.
    while (bytes.size() < count) {
        if (!nextLine(line))
            return fail(QStringLiteral("the file ends %1 bytes short of the shape").arg(count - bytes.size()));
        if (line.startsWith('*'))
            return fail(QStringLiteral("a new shape starts %1 bytes short of the last one").arg(count - bytes.size()));
        for (QByteArrayView rest = line; !rest.isEmpty();) {
            const qsizetype comma = rest.indexOf(',');
            QByteArray token = (comma < 0 ? rest : rest.first(comma)).toByteArray();
            rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);
            // Parentheses are dropped: "(2,-3)" gives the bytes 2 and -3.
            token.replace('(', "").replace(')', "");
            // Empty tokens, as from a trailing comma, are skipped.
            if (token.trimmed().isEmpty())
                continue;
            if (bytes.size() == count)
                return fail(QStringLiteral("more bytes than the shape header says (%1)").arg(count));
            long long value = 0;
            if (!parseNumber(token, -128, 255, value))
                return false;
            // Negative bytes are stored in two's complement: -3 becomes 0xFD, which the drawer
            // reads back as -3 where it expects a signed byte.
            bytes.append(char(std::uint8_t(value)));
        }
    }
    // count is at least 1, so bytes is not empty here.
    if (bytes.back() != 0)
        return fail(QStringLiteral("the last byte of a shape must be 0"));
    return true;
}

Conversion ShpReader::read()
{
    Conversion result;
    ShapeFontSource source;
    bool described = false;
    // A UTF-8 byte order mark is skipped.
    if (m_text.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
    QByteArrayView line;
    while (nextLine(line)) {
        if (line.isEmpty())
            continue;
        if (!line.startsWith('*')) {
            fail(QStringLiteral("a shape header starting with '*' was expected"));
            break;
        }
        long long number = 0;
        int count = 0;
        QByteArray bytes;
        // Saved because readBytes moves m_line past the shape's last byte line.
        const int headerLine = m_line;
        if (!readHeader(line, number, count) || !readBytes(count, bytes))
            break;
        // Shape 0 and a UNIFONT header (-1) both describe the font; only bytes 0 and 1 are kept,
        // the others need only exist.
        if (number <= 0) {
            if (described || bytes.size() < 4) {
                fail(described ? QStringLiteral("the font is described twice")
                               : QStringLiteral("the font description needs its height, depth and modes"),
                     headerLine);
                break;
            }
            described = true;
            source.unicode = number < 0;
            source.above = std::uint8_t(bytes[0]);
            source.below = std::uint8_t(bytes[1]);
            continue;
        }
        // emplace refuses a number already present, so a duplicate is an error.
        if (!source.shapes.emplace(std::uint16_t(number), bytes).second) {
            fail(QStringLiteral("shape %1 is defined twice").arg(number), headerLine);
            break;
        }
    }
    if (!m_error.isEmpty()) {
        result.error = m_error;
        return result;
    }
    if (!described) {
        result.error = QStringLiteral("the font has no description (shape 0)");
        return result;
    }
    return DrawShapeFont(source);
}

} // namespace

Conversion ReadShpFont(QByteArrayView text)
{
    return ShpReader(text).read();
}

} // namespace qz32
