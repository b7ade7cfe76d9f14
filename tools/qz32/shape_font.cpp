/*
 * Runs the shape bytes of each glyph of a shape font through a pen interpreter and collects the
 * result as stroke elements. DrawShapeFont checks the font description, then for each glyph makes
 * a fresh StrokeBuilder scaled by a whole unit and a fresh GlyphDrawer, so pen state, scale and
 * position stack start anew per glyph. GlyphDrawer::draw reads command codes one at a time and
 * hands each to execute, which pulls its operands from the same cursor and moves the pen through
 * moveBy, arcTo or the builder directly. Subshapes recurse into draw on the same drawer and share
 * its pen, scale, stack and command count, while a counter shared by reference across all drawers
 * bounds the work for the whole font.
 */
#include "tools/qz32/shape_font.h"

#include "tools/qz32/arc_points.h"
#include "tools/qz32/stroke_builder.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace qz32 {

namespace {

// Font height in shape units that the unit factor aims at: with above = 9 the unit is 1000 / 9 =
// 111 and the font height 999.
constexpr int kTargetHeight = 1000;
// Subshape calls allowed below a top-level glyph: draw starts at depth 0, and code 7 fails once
// depth reaches 8.
constexpr int kMaxSubshapeDepth = 8;
// Positions code 5 may hold at once; the stack is shared by a glyph and the subshapes it calls.
constexpr std::size_t kMaxStackDepth = 16;
// Commands carried out, subshapes included, per glyph and per font: far beyond real fonts,
// and a bound on the work a hostile file can ask for.
constexpr int kMaxGlyphOps = 100'000;
constexpr int kMaxFontOps = 4'000'000;
// Stroke elements summed over all glyphs of the font; each builder also caps its own outline.
constexpr std::size_t kMaxFontElements = 5'000'000;

// The vector of each direction nibble: 16 directions counter-clockwise from east, the odd
// ones a half step on the minor axis.
constexpr double kDirections[16][2] = {
    {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {-0.5, 1}, {-1, 1}, {-1, 0.5},
    {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5},
};

// A 45-degree step, the angular unit of octant and fractional arcs.
constexpr double kOctant = std::numbers::pi / 4;

// Interprets the shape bytes of one top-level glyph and of the subshapes it calls, drawing into
// one StrokeBuilder; pen state, scale and pushed positions left by a subshape carry back to its
// caller.
class GlyphDrawer {
public:
    // fontOps outlives the drawer and is shared by the drawer of every glyph, so the font-wide
    // limit counts across glyphs.
    GlyphDrawer(const ShapeFontSource &source, StrokeBuilder &builder, int &fontOps)
        : m_source(source), m_builder(builder), m_fontOps(fontOps)
    {
    }

    // Runs the shape bytes of glyph `number`; false with Error() set when they cannot be drawn.
    bool draw(std::uint16_t number, int depth);
    const QString &error() const { return m_error; }

private:
    // Read position in one shape's bytes; bytes refers into the font source's map, which must
    // outlive the cursor.
    struct Cursor {
        const QByteArray &bytes;
        qsizetype pos = 0;
    };

    bool fail(const QString &what);
    bool next(Cursor &c, int &value);          // an unsigned byte
    bool nextSigned(Cursor &c, int &value);    // a signed byte
    bool skipCommand(Cursor &c);
    bool execute(Cursor &c, int code, int depth);
    bool moveBy(double dx, double dy);
    bool arcTo(const std::vector<QPointF> &points);
    bool octantArc(double radius, int sc, double startOffset, double endOffset, bool fractional);
    bool bulgeArc(int dx, int dy, int bulge);

    const ShapeFontSource &m_source;
    StrokeBuilder &m_builder;
    QString m_error;
    // Number of the shape being run, used in error messages; draw sets it and code 7 restores the
    // caller's after a subshape succeeds.
    std::uint16_t m_number = 0;
    bool m_penDown = true;
    // Multiplier of every displacement and radius, changed by codes 3 and 4 and kept within
    // 1/65536 to 65536.
    double m_scale = 1;
    std::vector<QPointF> m_stack;
    int &m_fontOps;
    // Commands run for this glyph, subshapes included, checked against kMaxGlyphOps.
    int m_ops = 0;
};

// Only the first failure is kept, with the shape number current when it was raised, so the false
// returned up through the callers does not overwrite it.
bool GlyphDrawer::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("shape %1: %2").arg(m_number).arg(what);
    return false;
}

bool GlyphDrawer::next(Cursor &c, int &value)
{
    if (c.pos >= c.bytes.size())
        return fail(QStringLiteral("its bytes end inside a command"));
    // Cast to uint8 before widening so bytes 0x80 to 0xFF give 128 to 255 rather than negative
    // values.
    value = std::uint8_t(c.bytes[c.pos++]);
    return true;
}

bool GlyphDrawer::nextSigned(Cursor &c, int &value)
{
    if (!next(c, value))
        return false;
    // Reinterprets 0 to 255 as two's complement: 0xFE gives -2, 0x80 gives -128.
    value = std::int8_t(std::uint8_t(value));
    return true;
}

bool GlyphDrawer::moveBy(double dx, double dy)
{
    // Displacements are in font units times the current scale; the builder applies its own unit
    // factor later, when it rounds.
    const double x = m_builder.X() + dx * m_scale, y = m_builder.Y() + dy * m_scale;
    if (m_penDown)
        return m_builder.LineTo(x, y) || fail(m_builder.Error());
    m_builder.MoveTo(x, y);
    return true;
}

bool GlyphDrawer::arcTo(const std::vector<QPointF> &points)
{
    // Each flattened point is joined by a line with the pen down, or only becomes the current
    // point with the pen up, so an arc drawn pen-up still leaves the pen at its end.
    for (const QPointF &p : points) {
        if (!m_penDown)
            m_builder.MoveTo(p.x(), p.y());
        else if (!m_builder.LineTo(p.x(), p.y()))
            return fail(m_builder.Error());
    }
    return true;
}

// An arc that starts at the current point on an octant boundary (or an offset past one in
// 1/256 of an octant) and runs over the octants of `sc`, a signed byte: negative clockwise;
// of its magnitude, bits 4-6 the first octant, bits 0-2 the count (0 for all eight).
bool GlyphDrawer::octantArc(double radius, int sc, double startOffset, double endOffset, bool fractional)
{
    // sc arrives as 0 to 255 from next; read as signed it gives the direction. Example: 0x24 is
    // first octant 2 (90 degrees), count 4, counter-clockwise, sweep 180 degrees; 0xEC is -0x14,
    // clockwise from octant 1 over 4 octants, sweep -180 degrees.
    const int signedSc = std::int8_t(std::uint8_t(sc));
    const bool clockwise = signedSc < 0;
    const int magnitude = std::abs(signedSc);
    const int first = (magnitude >> 4) & 7;
    const int count = (magnitude & 7) == 0 ? 8 : magnitude & 7;
    const double start = (first + startOffset / 256) * kOctant;
    double sweep = 0;
    // Whole octants: the arc ends on the boundary count octants away.
    if (!fractional) {
        sweep = (clockwise ? -count : count) * kOctant;
    } else {
        // The end lies endOffset/256 of an octant past the start of the last octant covered.
        // Example counter-clockwise, first 0, count 2, offsets 128 and 64: start 0.5 octant, end
        // 1.25, sweep 0.75 octant.
        const int last = clockwise ? first - (count - 1) : first + (count - 1);
        sweep = (last + endOffset / 256) * kOctant - start;
        // Keeps the sweep in the arc's direction; a zero or backward difference becomes the long
        // way round the circle.
        if (clockwise && sweep >= 0)
            sweep -= 2 * std::numbers::pi;
        else if (!clockwise && sweep <= 0)
            sweep += 2 * std::numbers::pi;
    }
    const double r = radius * m_scale;
    // A zero radius draws nothing and leaves the pen where it is.
    if (r == 0)
        return true;
    // The current point lies on the circle at angle start, so the centre is one radius back along
    // that angle.
    const QPointF centre(m_builder.X() - r * std::cos(start), m_builder.Y() - r * std::sin(start));
    return arcTo(ArcPoints(centre, r, start, sweep));
}

bool GlyphDrawer::bulgeArc(int dx, int dy, int bulge)
{
    // The bulge byte is read signed; -128 is the one value outside -127 to 127, the range that
    // maps onto a factor of -1 to 1 below.
    if (bulge == -128)
        return fail(QStringLiteral("a bulge of -128 (the range is -127 to 127)"));
    const QPointF from(m_builder.X(), m_builder.Y());
    // dx and dy are scaled like vector moves; only the bulge is passed as a fraction of 127.
    const QPointF to = from + QPointF(dx, dy) * m_scale;
    return arcTo(BulgePoints(from, to, bulge / 127.0));
}

// Steps over the command at the cursor without carrying it out.
bool GlyphDrawer::skipCommand(Cursor &c)
{
    int code = 0, a = 0, b = 0;
    if (!next(c, code))
        return false;
    int fixed = 0;
    // Operand counts mirror execute: codes 3 and 4 take one byte, 7 one or two by the font's mode,
    // 8 and 10 two, 11 five, 12 three; codes 1, 2, 5, 6, 14 and vectors take none.
    switch (code) {
    case 3: case 4: fixed = 1; break;
    case 7: fixed = m_source.unicode ? 2 : 1; break;
    case 8: fixed = 2; break;
    case 10: fixed = 2; break;
    case 11: fixed = 5; break;
    case 12: fixed = 3; break;
    // Lists run to a (0, 0) pair; code 13 also steps over the bulge byte after each other pair.
    case 9: case 13:
        while (true) {
            if (!next(c, a) || !next(c, b))
                return false;
            if (a == 0 && b == 0)
                return true;
            if (code == 13 && !next(c, a))
                return false;
        }
    default: break;
    }
    for (int i = 0; i < fixed; ++i)
        if (!next(c, a))
            return false;
    return true;
}

bool GlyphDrawer::execute(Cursor &c, int code, int depth)
{
    int a = 0, b = 0, d = 0, e = 0, sc = 0;
    // A code of 0x10 or more is a vector, high nibble the length and low nibble the direction:
    // 0x34 moves 3 units in direction 4, straight up.
    if (code >= 0x10) {
        const double length = code >> 4;
        return moveBy(kDirections[code & 15][0] * length, kDirections[code & 15][1] * length);
    }
    switch (code) {
    case 1: m_penDown = true; return true;
    case 2: m_penDown = false; return true;
    case 3:
    case 4:
        if (!next(c, a))
            return false;
        if (a == 0)
            return fail(QStringLiteral("a scale factor of 0"));
        // Scale codes compound: from 1, code 4 with 2 then code 3 with 8 leaves 1/4.
        m_scale = code == 3 ? m_scale / a : m_scale * a;
        if (!(m_scale <= 65536 && m_scale >= 1.0 / 65536))
            return fail(QStringLiteral("a scale beyond 65536 or below 1/65536"));
        return true;
    case 5:
        if (m_stack.size() >= kMaxStackDepth)
            return fail(QStringLiteral("more than %1 positions pushed").arg(kMaxStackDepth));
        // The position is stored in the builder's unrounded coordinates, so popping returns
        // exactly there.
        m_stack.emplace_back(m_builder.X(), m_builder.Y());
        return true;
    case 6:
        if (m_stack.empty())
            return fail(QStringLiteral("a position popped that was never pushed"));
        // The pen goes back to the pushed position with the pen as it is now.
        if (m_penDown) {
            if (!m_builder.LineTo(m_stack.back().x(), m_stack.back().y()))
                return fail(m_builder.Error());
        } else {
            m_builder.MoveTo(m_stack.back().x(), m_stack.back().y());
        }
        m_stack.pop_back();
        return true;
    case 7: {
        if (!next(c, a))
            return false;
        if (m_source.unicode) {
            if (!next(c, b))
                return false;
            // In a unicode font the subshape number is two bytes, high first: 0x01 0x23 names
            // subshape 0x0123.
            a = a << 8 | b;
        }
        if (depth >= kMaxSubshapeDepth)
            return fail(QStringLiteral("subshapes nested deeper than %1").arg(kMaxSubshapeDepth));
        const std::uint16_t self = m_number;
        if (!draw(std::uint16_t(a), depth + 1))
            return false;
        // Restored so later failures in this glyph name it rather than the subshape; the
        // subshape's changes to pen, scale and stack are kept.
        m_number = self;
        return true;
    }
    case 8:
        // The chain stops at the first missing byte, whose reason next has already recorded.
        return nextSigned(c, a) && nextSigned(c, b) && moveBy(a, b);
    case 9:
        while (true) {
            if (!nextSigned(c, a) || !nextSigned(c, b))
                return false;
            if (a == 0 && b == 0)
                return true;
            if (!moveBy(a, b))
                return false;
        }
    case 10:
        // Operands are the radius byte, then sc; the arc runs over whole octants from the current
        // point.
        return next(c, a) && next(c, sc) && octantArc(a, sc, 0, 0, false);
    case 11:
        return next(c, a) && next(c, b) && next(c, d) && next(c, e) && next(c, sc)
            && octantArc(d * 256 + e, sc, a, b, true);
    case 12:
        // Operands are signed dx, dy and bulge; the arc ends at the displaced point.
        return nextSigned(c, a) && nextSigned(c, b) && nextSigned(c, d) && bulgeArc(a, b, d);
    case 13:
        while (true) {
            if (!nextSigned(c, a) || !nextSigned(c, b))
                return false;
            if (a == 0 && b == 0)
                return true;
            if (!nextSigned(c, d) || !bulgeArc(a, b, d))
                return false;
        }
    case 14:
        // What follows is drawn only in vertical text; this font is drawn horizontally.
        return skipCommand(c);
    // Codes 1 to 14 and 0x10 and above are handled earlier, and draw stops on 0 before calling
    // here, so only 15 arrives.
    default:
        return fail(QStringLiteral("the unknown code %1").arg(code));
    }
}

bool GlyphDrawer::draw(std::uint16_t number, int depth)
{
    const auto found = m_source.shapes.find(number);
    if (found == m_source.shapes.end())
        return fail(QStringLiteral("the subshape %1 does not exist").arg(number));
    m_number = number;
    // Each call gets its own cursor from byte 0, so after a subshape the caller's cursor resumes
    // where it was.
    Cursor c{found->second};
    while (true) {
        // Counted before reading, so the terminating 0 and every command of a subshape count too.
        if (++m_ops > kMaxGlyphOps || ++m_fontOps > kMaxFontOps)
            return fail(QStringLiteral("too many commands"));
        int code = 0;
        if (c.pos >= c.bytes.size())
            return fail(QStringLiteral("its bytes do not end with 0"));
        // Cannot fail here: the end was checked just above, which gives bytes that run out between
        // commands their own message.
        next(c, code);
        if (code == 0)
            return true;
        if (!execute(c, code, depth))
            return false;
    }
}

} // namespace

Conversion DrawShapeFont(const ShapeFontSource &source)
{
    Conversion result;
    if (source.above < 1 || source.above > 255) {
        result.error = QStringLiteral("the font height (above the baseline) must be 1 to 255, not %1").arg(source.above);
        return result;
    }
    if (source.shapes.empty()) {
        result.error = QStringLiteral("the font holds no glyphs");
        return result;
    }
    // Glyph count is limited to 32767, the largest int16_t.
    if (source.shapes.size() > std::size_t(std::numeric_limits<std::int16_t>::max())) {
        result.error = QStringLiteral("too many glyphs");
        return result;
    }
    // Whole factor from font units to shape units: above 9 gives 111, above 255 gives 3.
    const int unit = std::max(1, kTargetHeight / source.above);
    result.design.fontHeight = std::int16_t(source.above * unit);
    // Above 9 and below 3 with unit 111 give 12 * 111 = 1332; a negative depth counts as 0.
    const int lineHeight = (source.above + std::clamp(source.below, 0, 255)) * unit;
    int fontOps = 0;
    std::size_t fontElements = 0;
    // std::map yields glyphs in ascending number, so the entries come out sorted by code.
    for (const auto &[number, bytes] : source.shapes) {
        // Fresh per glyph, so each starts at its origin with pen down, scale 1 and an empty stack.
        StrokeBuilder builder(unit);
        GlyphDrawer drawer(source, builder, fontOps);
        // EndAtCurrentPoint adds a jump to where the bytes left the pen unless the last element is
        // already there, so elements is never empty and its last point is the advance.
        if (!drawer.draw(number, 0) || !builder.EndAtCurrentPoint()) {
            // An empty drawer error means EndAtCurrentPoint failed, so the builder's reason is
            // reported with the glyph number.
            result.error = drawer.error().isEmpty() ? QStringLiteral("shape %1: %2").arg(number).arg(builder.Error())
                                                    : drawer.error();
            return result;
        }
        geometry::ShapeDesignEntry glyph;
        glyph.code = number;
        glyph.elements = builder.Take();
        fontElements += glyph.elements.size();
        if (fontElements > kMaxFontElements) {
            result.error = QStringLiteral("too many strokes");
            return result;
        }
        // The x of the last element, rounded shape units, is where the shape bytes left the pen.
        glyph.advance = glyph.elements.back().x;
        glyph.verticalAdvance = std::int16_t(lineHeight);
        result.design.entries.push_back(std::move(glyph));
    }
    return result;
}

} // namespace qz32
