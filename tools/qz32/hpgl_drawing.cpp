/*
 * Turns HPGL text into a logo outline. read() scans for two-letter mnemonics, reads their numeric
 * parameters with readParameters and runs each through execute, which draws through points, arc
 * and circle, all ending in moveTo or lineTo on a StrokeBuilder that holds the current point. LB,
 * DT and CO are handled in read() itself, as what follows them is not numbers. Pen state and
 * absolute or relative mode carry over between instructions; IN resets both and DF only the mode.
 * The first failure is kept with its byte position and ends the reading; otherwise TakeLogo turns
 * the builder into the result.
 */
#include "tools/qz32/hpgl_drawing.h"

#include "tools/qz32/stroke_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string_view>
#include <vector>

namespace qz32 {

namespace {

// Chord angle in degrees for an arc or circle that gives none: a full circle becomes 72 segments.
constexpr double kDefaultChord = 5.0;
// A given chord angle is clamped into this range, so a full circle takes between 2 (360 / 180) and
// 1000 (360 / 0.36) segments.
constexpr double kMinChord = 0.36;
constexpr double kMaxChord = 180.0;
// Parameters whose magnitude exceeds this are refused as bad numbers.
constexpr double kMaxNumber = 1e9;
// The label terminator in force at the start and restored by DT without a character.
constexpr char kLabelTerminator = '\x03';

// Instructions that change nothing the converter draws: pens, speeds and forces, paper and
// plotter handling, queries, and the settings of labels (which are refused themselves).
constexpr std::string_view kHarmless[] = {
    "SP", "VS", "FS", "AS", "PT", "PW", "NP", "PC", "LA", "PG", "PS", "BP", "NR", "EC", "WU",
    "MC", "OA", "OC", "OD", "OE", "OF", "OH", "OI", "OO", "OP", "OS", "OW", "SI", "SR", "SL",
    "DI", "DR", "ES", "LO", "CS", "CA", "SS", "SA", "TD", "DV", "LM", "SD", "AD", "SB",
};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// ASCII-only upper-casing, so "pd" and "PD" run the same instruction.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }
// A sign or a dot also starts a parameter, so "-3" and ".5" are read as numbers.
bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// Holds the reading position and the drawing state that persists from one instruction to the next.
class HpglReader {
public:
    explicit HpglReader(QByteArrayView text) : m_text(text) {}
    Conversion read();

private:
    bool readParameters(std::vector<double> &values);
    bool execute(const QByteArray &mnemonic, const std::vector<double> &values);
    bool points(const std::vector<double> &values);
    bool arc(double cx, double cy, double sweep, const std::vector<double> &values, std::size_t chordIndex);
    bool circle(const std::vector<double> &values);
    bool moveTo(double x, double y);
    bool lineTo(double x, double y);
    bool fail(const QString &what);

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    QString m_error;
    StrokeBuilder m_builder;
    bool m_penDown = false;
    bool m_relative = false;
    char m_labelTerminator = kLabelTerminator;
    // Kept so a refused instruction is reported at its mnemonic rather than after its parameters.
    qsizetype m_instruction = 0; // where the instruction being read starts
};

// Keeps only the first error, so failures passed back up the call chain do not replace it; always
// returns false so callers can write `return fail(...)`.
bool HpglReader::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("HPGL at byte %1: %2").arg(m_pos).arg(what);
    return false;
}

// Numbers up to the next instruction or ';'.
bool HpglReader::readParameters(std::vector<double> &values)
{
    while (true) {
        while (m_pos < m_text.size() && isSeparator(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size() || !startsNumber(m_text[m_pos]))
            break;
        // Remembered so a bad number is reported at its first byte, sign included.
        const qsizetype start = m_pos;
        bool negative = false;
        // The sign is taken here and applied after parsing, so '+' and '-' are handled alike.
        if (m_text[m_pos] == '-' || m_text[m_pos] == '+')
            negative = m_text[m_pos++] == '-';
        qsizetype end = m_pos;
        // Digits and dots are gathered first, and from_chars must consume exactly that span, so
        // "1.2.3" or a lone "-" (empty span) fails as a bad number.
        while (end < m_text.size() && ((m_text[end] >= '0' && m_text[end] <= '9') || m_text[end] == '.'))
            ++end;
        double value = 0;
        const auto [ptr, ec] =
            std::from_chars(m_text.data() + m_pos, m_text.data() + end, value, std::chars_format::fixed);
        if (ec != std::errc() || ptr != m_text.data() + end || !(std::abs(value) <= kMaxNumber)) {
            m_pos = start;
            return fail(QStringLiteral("bad number"));
        }
        values.push_back(negative ? -value : value);
        m_pos = end;
    }
    // A letter stops the loop without being consumed, so "PD10,20PU" runs PU next; only a ';' is
    // swallowed.
    if (m_pos < m_text.size() && m_text[m_pos] == ';')
        ++m_pos;
    return true;
}

bool HpglReader::moveTo(double x, double y)
{
    m_builder.MoveTo(x, y);
    return true;
}

bool HpglReader::lineTo(double x, double y)
{
    // A segment the builder refuses becomes the reader's error, with the builder's own message.
    return m_builder.LineTo(x, y) || fail(m_builder.Error());
}

// Coordinate pairs of PU, PD, PA and PR, each a move with the current pen.
bool HpglReader::points(const std::vector<double> &values)
{
    // Pairs are needed; PU or PD with no values only sets the pen.
    if (values.size() % 2 != 0)
        return fail(QStringLiteral("odd number of coordinates"));
    for (std::size_t i = 0; i < values.size(); i += 2) {
        // In relative mode each pair adds to the point the previous pair reached: PR 10,0,10,0
        // from (0,0) goes to (10,0), then to (20,0).
        const double x = m_relative ? m_builder.X() + values[i] : values[i];
        const double y = m_relative ? m_builder.Y() + values[i + 1] : values[i + 1];
        if (!(m_penDown ? lineTo(x, y) : moveTo(x, y)))
            return false;
    }
    return true;
}

// The parameter at `index`, or the default when absent; e.g. -2 gives 2, 0 gives 0.36 and 500
// gives 180.
double chordAngle(const std::vector<double> &values, std::size_t index)
{
    if (index >= values.size())
        return kDefaultChord;
    return std::clamp(std::abs(values[index]), kMinChord, kMaxChord);
}

// An arc from the current point around (cx, cy), `sweep` degrees counter-clockwise.
bool HpglReader::arc(double cx, double cy, double sweep, const std::vector<double> &values,
                     std::size_t chordIndex)
{
    // At most one full turn; a negative sweep runs clockwise.
    sweep = std::clamp(sweep, -360.0, 360.0);
    const double radius = std::hypot(m_builder.X() - cx, m_builder.Y() - cy);
    // A zero radius or sweep draws nothing and leaves the current point unchanged.
    if (radius == 0 || sweep == 0)
        return true;
    const double start = std::atan2(m_builder.Y() - cy, m_builder.X() - cx);
    // E.g. a 90-degree sweep at the default 5 degrees gives ceil(90 / 5) = 18 segments.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / chordAngle(values, chordIndex))));
    for (int i = 1; i <= segments; ++i) {
        // Each point is computed from the start angle, not from the previous point, so the arc
        // ends exactly at start + sweep.
        const double angle = start + sweep * i / segments * std::numbers::pi / 180.0;
        const double x = cx + radius * std::cos(angle), y = cy + radius * std::sin(angle);
        // With the pen up the arc is only followed, ending as a jump to its end point.
        if (!(m_penDown ? lineTo(x, y) : moveTo(x, y)))
            return false;
    }
    return true;
}

// A full circle around the current point, always drawn; the pen returns to the centre raised
// and keeps its state.
bool HpglReader::circle(const std::vector<double> &values)
{
    if (values.empty() || values.size() > 2)
        return fail(QStringLiteral("CI needs a radius and at most a chord angle"));
    const double cx = m_builder.X(), cy = m_builder.Y(), radius = values[0];
    // Default 5 degrees gives 72 segments.
    const int segments = int(std::ceil(360.0 / chordAngle(values, 1)));
    // Starts at (cx + radius, cy) and uses lineTo regardless of m_penDown.
    if (!moveTo(cx + radius, cy))
        return false;
    for (int i = 1; i <= segments; ++i) {
        const double angle = 2 * std::numbers::pi * i / segments;
        if (!lineTo(cx + radius * std::cos(angle), cy + radius * std::sin(angle)))
            return false;
    }
    // Coming back to the centre means later relative moves and arcs start from it.
    return moveTo(cx, cy);
}

bool HpglReader::execute(const QByteArray &mnemonic, const std::vector<double> &values)
{
    if (mnemonic == "IN") {
        // IN returns to the origin, lifts the pen and returns to absolute mode.
        m_builder.MoveTo(0, 0);
        m_penDown = false;
        m_relative = false;
        return true;
    }
    if (mnemonic == "PU" || mnemonic == "PD") {
        m_penDown = mnemonic == "PD";
        return points(values);
    }
    // PA and PR switch the mode first, then move with whichever pen PU or PD last set.
    if (mnemonic == "PA" || mnemonic == "PR") {
        m_relative = mnemonic == "PR";
        return points(values);
    }
    if (mnemonic == "AA" || mnemonic == "AR") {
        if (values.size() < 3 || values.size() > 4)
            return fail(QStringLiteral("%1 needs a centre, an angle and at most a chord angle")
                            .arg(QString::fromLatin1(mnemonic)));
        // In AR the centre is an offset from the current point.
        const bool relative = mnemonic == "AR";
        return arc(relative ? m_builder.X() + values[0] : values[0], relative ? m_builder.Y() + values[1] : values[1],
                   values[2], values, 3);
    }
    if (mnemonic == "CI")
        return circle(values);
    if (mnemonic == "DF") {
        m_relative = false;
        return true;
    }
    // A solid line and chords given as angles are what the converter draws anyway.
    if ((mnemonic == "LT" || mnemonic == "CT") && (values.empty() || values[0] == 0))
        return true;
    // Only the two letters are compared; the parameters were already read and are ignored.
    if (std::find(std::begin(kHarmless), std::end(kHarmless), std::string_view(mnemonic.constData(), 2))
        != std::end(kHarmless))
        return true;
    // Rewinds so the error names the byte where the instruction begins.
    m_pos = m_instruction;
    return fail(QStringLiteral("the instruction %1 cannot be converted").arg(QString::fromLatin1(mnemonic)));
}

Conversion HpglReader::read()
{
    Conversion result;
    while (m_pos < m_text.size()) {
        // Any byte that does not start a pair of letters is skipped, stray digits included.
        if (!isLetter(m_text[m_pos]) || m_pos + 1 >= m_text.size() || !isLetter(m_text[m_pos + 1])) {
            ++m_pos; // separators, terminators and device escapes between instructions
            continue;
        }
        const char letters[2] = {upper(m_text[m_pos]), upper(m_text[m_pos + 1])};
        const QByteArray mnemonic(letters, 2);
        m_pos += 2;
        if (mnemonic == "LB") {
            // An empty label draws nothing; the converter cannot draw the text of any other.
            if (m_pos < m_text.size() && m_text[m_pos] == m_labelTerminator) {
                ++m_pos;
                continue;
            }
            // The error is reported at the LB itself.
            m_pos -= 2;
            fail(QStringLiteral("the instruction LB (a label) cannot be converted"));
            result.error = m_error;
            return result;
        }
        // DT followed by ';' or the end of the text restores the default; the ';' is left for the
        // loop to skip.
        if (mnemonic == "DT") {
            // The next character ends labels from now on.
            if (m_pos < m_text.size() && m_text[m_pos] != ';')
                m_labelTerminator = m_text[m_pos++];
            else
                m_labelTerminator = kLabelTerminator;
            continue;
        }
        if (mnemonic == "CO") {
            // A comment: its quoted text is skipped.
            const qsizetype open = m_text.indexOf('"', m_pos);
            const qsizetype close = open < 0 ? -1 : m_text.indexOf('"', open + 1);
            // Without a pair of quotes after CO, the rest of the text is skipped.
            m_pos = close < 0 ? m_text.size() : close + 1;
            continue;
        }
        std::vector<double> values;
        m_instruction = m_pos - 2;
        if (!readParameters(values) || !execute(mnemonic, values)) {
            result.error = m_error;
            return result;
        }
    }
    return TakeLogo(m_builder);
}

} // namespace

// Each call reads with a fresh reader, so no state passes between drawings.
Conversion ReadHpglDrawing(QByteArrayView text)
{
    return HpglReader(text).read();
}

} // namespace qz32
