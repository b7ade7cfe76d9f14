/*
 * Parses Hershey .jhf text into a shape design, one glyph at a time. read() takes the five-column
 * number and three-column count with readField, the edge pair and each coordinate pair with
 * readPair, and turns the letters into scaled stroke elements with x shifted to the left edge and
 * y flipped about the baseline. skipLineBreaks advances m_line as it passes line breaks, and
 * m_glyphLine keeps the line where the current glyph began, which fail reports. The first
 * malformed glyph ends the reading with its error, and glyph codes follow file position.
 */
#include "tools/qz32/jhf_font.h"

#include <limits>

namespace qz32 {

namespace {

// The Hershey design frame: the baseline is at y = 9 (y grows downwards), capitals reach
// y = -12, and lines are 32 units apart.
constexpr int kBaseline = 9;
// Baseline at 9 minus capital top at -12; scaled, the font height is 210.
constexpr int kCapHeight = 21;
constexpr int kLineSpacing = 32;

constexpr int kFirstCode = 32;
// At most 32767 glyphs, so the last code is 32 + 32766 = 32798, which fits a std::uint16_t.
constexpr qsizetype kMaxGlyphs = std::numeric_limits<std::int16_t>::max();

class JhfReader {
public:
    explicit JhfReader(QByteArrayView text) : m_text(text) {}

    Conversion read();

private:
    bool atLineEnd() const { return m_pos >= m_text.size() || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'; }
    void skipLineBreaks();
    bool readField(int width, int &value);
    QString readPair(int glyph, char &first, char &second);
    QString fail(const QString &what) const;

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    int m_glyphLine = 1; // where the glyph being read starts
};

void JhfReader::skipLineBreaks()
{
    // Only '\n' is counted, so a CRLF break adds one line and a lone '\r' none.
    while (m_pos < m_text.size() && (m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
        if (m_text[m_pos] == '\n')
            ++m_line;
        ++m_pos;
    }
}

// A right-aligned decimal field of `width` columns, blanks before the digits.
bool JhfReader::readField(int width, int &value)
{
    // A field running past the end of the text fails without moving.
    if (m_text.size() - m_pos < width)
        return false;
    value = 0;
    bool digits = false;
    for (int i = 0; i < width; ++i) {
        const char c = m_text[m_pos + i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c != ' ' || digits) {
            return false;
        }
    }
    m_pos += width;
    return digits;
}

// The next two coordinate letters; a pair may be split by a line break. Returns an error.
QString JhfReader::readPair(int glyph, char &first, char &second)
{
    char *out[2] = {&first, &second};
    for (char *c : out) {
        skipLineBreaks();
        if (m_pos >= m_text.size())
            return fail(QStringLiteral("glyph %1 is cut short").arg(glyph));
        *c = m_text[m_pos++];
        // Coordinate letters must be printable ASCII.
        if (*c < ' ' || *c > '~')
            return fail(QStringLiteral("glyph %1 holds a byte that is not a coordinate").arg(glyph));
    }
    return {};
}

QString JhfReader::fail(const QString &what) const
{
    // Reports the line where the glyph began, even when the fault lies on a later line.
    return QStringLiteral("line %1: %2").arg(m_glyphLine).arg(what);
}

Conversion JhfReader::read()
{
    Conversion result;
    result.design.fontHeight = kCapHeight * kJhfScale;
    while (true) {
        skipLineBreaks();
        if (m_pos >= m_text.size())
            break;
        m_glyphLine = m_line;
        // Checked before reading, so the glyph that would exceed the limit is refused.
        if (qsizetype(result.design.entries.size()) == kMaxGlyphs) {
            result.error = fail(QStringLiteral("too many glyphs"));
            return result;
        }
        int number = 0, count = 0;
        // The count includes the edge pair, so a count of 1 is a glyph with edges only and nothing
        // drawn.
        if (!readField(5, number) || !readField(3, count) || count < 1) {
            result.error = fail(QStringLiteral("not a Hershey glyph line"));
            return result;
        }
        char left = 0, right = 0;
        if (result.error = readPair(number, left, right); !result.error.isEmpty())
            return result;
        // E.g. left 'I' and right '[' give origin -9 and advance 18, scaled to 180.
        const int origin = left - 'R';
        const int advance = right - left;
        geometry::ShapeDesignEntry glyph;
        glyph.code = std::uint16_t(kFirstCode + result.design.entries.size());
        glyph.advance = std::int16_t(advance * kJhfScale);
        glyph.verticalAdvance = std::int16_t(kLineSpacing * kJhfScale);
        bool penUp = true;
        for (int i = 1; i < count; ++i) {
            char cx = 0, cy = 0;
            if (result.error = readPair(number, cx, cy); !result.error.isEmpty())
                return result;
            if (cx == ' ' && cy == 'R') {
                penUp = true;
                continue;
            }
            geometry::StrokeElement element;
            // The first point and the first after each " R" are jumps; the rest are lines.
            element.op = penUp ? geometry::STROKE_JUMP : geometry::STROKE_LINE;
            // Measured from the left edge: with left 'I', an x of 'R' gives (0 + 9) * 10 = 90.
            element.x = std::int16_t((cx - 'R' - origin) * kJhfScale);
            // Flips y to point upwards: a y of '[' (9) lands on the baseline at 0, and 'I' (-9) at
            // 180.
            element.y = std::int16_t((kBaseline - (cy - 'R')) * kJhfScale);
            glyph.elements.push_back(element);
            penUp = false;
        }
        // The glyph ends where the next one starts.
        glyph.elements.push_back({geometry::STROKE_JUMP, 0, glyph.advance, 0});
        // Trailing blanks or tabs are allowed; anything else before the line end means more pairs
        // than the count.
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
        if (!atLineEnd()) {
            result.error = fail(QStringLiteral("glyph %1 holds more than its count").arg(number));
            return result;
        }
        result.design.entries.push_back(std::move(glyph));
    }
    // Only text holding no glyph at all ends up here.
    if (result.design.entries.empty())
        result.error = QStringLiteral("the font holds no glyphs");
    return result;
}

} // namespace

Conversion ReadJhfFont(QByteArrayView text)
{
    return JhfReader(text).read();
}

} // namespace qz32
