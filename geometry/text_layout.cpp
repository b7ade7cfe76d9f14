/*
 * Lays out a stroke-font text. BuildTextGeometry reads the mark's fields; chooses the scale,
 * justification, rotation and any arc, W or Z factor; and fills a StrokeTransform, a
 * TextArcContext and the tracker's frame. WalkTextGlyphs then looks up each character with
 * FindGlyph and passes it to a step callback, with the transform turned for that character.
 * DrawMarkText chains the two for the preview, using DrawStrokes as the step. The transform's
 * origin is the state carried from glyph to glyph: each step leaves it where its glyph ended.
 */
#include "geometry/text_layout.h"

#include "geometry/shape_cache.h"
#include "geometry/stroke_thread_state.h"
#include "model/fields.h"
#include "model/language.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace geometry {

using model::Fixed16;

namespace {

constexpr double kPi = 3.1415926535;
constexpr double kHalfPi = 1.57079632675;
// The index of the language string that DrawMarkText shows when a run-time variable text is asked
// for.
constexpr int kTextRunTimeVariable = 294;

std::int32_t FirstChar(QStringView params, int n)
{
    const QString field = model::GetField(params, n);
    // Gives the field's first UTF-16 unit, or 0 for an empty field.
    return field.isEmpty() ? 0 : field.at(0).unicode();
}

// Per-character advance of the width pass: the fixed pitch, else the glyph's own advance
// (vertical advance for vertical text).
std::int32_t AdvanceOf(const ShapeEntry &glyph, std::int32_t pitch, std::int32_t mode)
{
    if (pitch != 0)
        return pitch;
    return mode == 'V' ? glyph.verticalAdvance : glyph.advance;
}

} // namespace

// Entry 0 is tried for an exact match first. The loop then follows entries while `more` is at
// least 1, testing each next entry for an exact match before noting it as an upper-case or
// fallback candidate; the index returned is where the chain ended. Example: entries 'a', 'B', '?'
// with more 1, 1, 0, searching 'b': 'a' fails, 'B' is the upper-case match, and '?' is the
// fallback and ends the chain, so the result is 'B' with index 2.
GlyphMatch FindGlyph(const ShapeFile &font, char16_t ch)
{
    const std::vector<ShapeEntry> &entries = font.entries;
    if (entries.empty())
        return {};
    if (entries[0].code == ch)
        return {&entries[0], 0};
    const char16_t upper = QChar(ch).toUpper().unicode();
    int caseMatch = -1;
    int fallback = -1;
    for (int i = 0;; ) {
        const ShapeEntry &entry = entries[std::size_t(i)];
        if (entry.code == u'?' || entry.code == u'X')
            fallback = i;
        else if (entry.code == upper)
            caseMatch = i;
        if (entry.more < 1 || std::size_t(i) + 1 == entries.size()) {
            const int found = caseMatch >= 0 ? caseMatch : fallback;
            if (found < 0)
                return {};
            return {&entries[std::size_t(found)], i};
        }
        ++i;
        if (entries[std::size_t(i)].code == ch)
            return {&entries[std::size_t(i)], i};
    }
}

bool BuildTextGeometry(QStringView params, QStringView text, StrokeTransform &t, const StrokeGeometry &geometry,
                       TrackerFrame *tracker, TextArcContext &arc, model::EvalContext &eval)
{
    const model::MachineGeometry &g = geometry.machine;
    using model::Magnitude;
    const std::int32_t stepX = Magnitude(g.StepX), stepY = Magnitude(g.StepY);
    const std::int32_t stepW = Magnitude(g.StepW), stepZ = Magnitude(g.StepZ);
    const std::int32_t fieldX = Magnitude(g.FieldX), fieldY = Magnitude(g.FieldY), fieldZ = Magnitude(g.FieldZ);

    const auto font = LoadShapeFile(model::GetField(params, TEXT_FIELD_FONT), SHAPE_KIND_FONT, eval.messages);
    if (!font)
        return false;
    // The transform is cleared so nothing from an earlier mark survives. t.shape is null only for
    // a font without entries, which DrawMarkText tests before walking.
    t = StrokeTransform{};
    t.shapeFile = font;
    t.shape = font->entries.empty() ? nullptr : &font->entries.front();
    const std::int32_t fontHeight = font->FontHeight();

    MarkNumbers number(params, eval);
    Truncation trunc;

    std::int32_t radius = number(TEXT_FIELD_RADIUS);
    t.mode = FirstChar(params, TEXT_FIELD_JUSTIFY);
    const Fixed16 height = number(TEXT_FIELD_HEIGHT);
    // Height over FieldY gives the text's share of the field, and times StepY over the font height
    // this gives 16.16 Y steps per shape unit. The sign of FieldY is kept, so a reversed Y axis
    // flips the letters.
    const std::int32_t yScale = trunc.Scale(trunc.Scale(height, 65536, g.FieldY), stepY, fontHeight);
    const std::int32_t yAbs = Magnitude(yScale);
    // The spacing is first put into X steps, then divided by a shape unit's size in Y steps, so
    // the pitch is counted in shape units.
    t.pitch = trunc.Scale(trunc.Scale(number(TEXT_FIELD_SPACING), stepX, fieldX), 65536, yAbs);
    // X steps per Y step for equal lengths; it turns the arc's widths and origin shift from Y
    // steps into X steps.
    const double q = (double(fieldY) * stepX) / (double(stepY) * fieldX);
    // The same shape unit in X steps, so the letters keep their proportions whatever the step
    // densities; its sign follows FieldX.
    const std::int32_t xScale = trunc.Scale(trunc.Scale(yAbs, fieldY, g.FieldX), stepX, stepY);

    std::int32_t axisFactor = 0;
    // For W texts the radius gives the circumference over which shape units are spread as W steps,
    // and for Z texts it gives the slope. In both cases the radius is then zeroed, so the text is
    // laid straight, not on an arc.
    if ((t.mode == 'I' || t.mode == 'W') && radius != 0) {
        axisFactor = trunc.Scale(trunc.Scale(yAbs, g.FieldY, trunc(radius * kTwoPiRadius)), stepW, stepY);
        radius = 0;
    } else if (t.mode == 'Z' && radius != 0) {
        axisFactor = trunc.Scale(trunc.Scale(radius, fieldX, fieldZ), stepZ, stepX);
        radius = 0;
    }

    const double aspect = number(TEXT_FIELD_ASPECT) / 65536.0;
    arc.radius = radius;
    arc.xScale = xScale;
    arc.yScale = yScale;
    arc.aspect = aspect;
    arc.startAngle = 0.0;
    arc.angleFactor = 0.0;
    // The dot radii are three shape units, in each axis's steps.
    SetDotRadii({trunc.Scale(xScale, 3, 65536), trunc.Scale(yScale, 3, 65536)});

    // Width pass: where a character has no glyph the font's last entry stands in; the glyph
    // walk reports it.
    std::int64_t total = 0;
    std::int32_t widest = 0;
    // Proportional advances are summed in 64 bits. widest is used only by vertical text.
    if (!font->entries.empty()) {
        for (const QChar ch : text) {
            const GlyphMatch match = FindGlyph(*font, ch.unicode());
            const ShapeEntry &glyph = match.entry ? *match.entry : font->entries.back();
            total += AdvanceOf(glyph, t.pitch, t.mode);
            widest = std::max<std::int32_t>(widest, glyph.advance);
        }
    }
    std::int32_t widthExtent = trunc.Fit(total);
    std::int32_t heightExtent = fontHeight;
    std::int32_t u = 0;
    // u is where the text starts, in shape units from the origin. For a total advance of 300, 'A'
    // and 'C' start at -150, 'R' at -300 and the other modes at 0. Vertical text keeps u at 0 but
    // swaps the extents: the widest glyph goes across and the summed advance goes down.
    switch (t.mode) {
    case 'A':
    case 'C':
        u = -(widthExtent / 2);
        break;
    case 'R':
        u = trunc.Fit(-std::int64_t(widthExtent));
        break;
    case 'V':
        widthExtent = widest;
        heightExtent = trunc.Fit(total);
        break;
    default:
        break;
    }

    MoveOriginTo(t, OriginInSteps(g, number(TEXT_FIELD_X), number(TEXT_FIELD_Y),
                    number(TEXT_FIELD_W), number(TEXT_FIELD_Z), trunc));
    const std::int32_t x0 = t.originX, y0 = t.originY;

    const bool mirrored = IsMirrored(g);
    const Fixed16 rotate = number(TEXT_FIELD_ROTATE);
    double angle = AngleToRadians(rotate);
    // On a mirrored field the rotation turns the other way, so it is negated.
    if (mirrored)
        angle = -angle;

    const bool isArc = radius != 0 && t.mode != 'W';
    bool middleOnCentre = false;
    std::int32_t width, offset, rY = 0;
    double halfAngle = 0.0;
    const std::int32_t textHeight = trunc.Scale(yScale, heightExtent, 65536);
    if (!isArc) {
        const std::int32_t scale = trunc(xScale * aspect);
        width = trunc.Scale(scale, widthExtent, 65536);
        offset = trunc.Scale(scale, u, 65536);
    } else {
        rY = trunc.Scale(radius, stepY, fieldY);
        const std::int32_t scale = trunc(yAbs * aspect);
        width = trunc.Scale(scale, widthExtent, 65536);
        offset = trunc.Scale(scale, u, 65536);
        if (rY != 0) {
            // Shifts the angle by the arc length over the radius, measured to the text's middle. A
            // centred text, whose offset is about minus half the width, leaves the angle almost
            // unchanged.
            angle += double(std::int64_t(width / 2) + offset) / rY;
            halfAngle = width / (2.0 * rY);
        }
    }

    const double c = std::cos(angle);
    double s = std::sin(angle);
    if (mirrored) {
        s = -s;
        arc.radius = -std::int64_t(radius);
        rY = trunc.Fit(-std::int64_t(rY));
    }

    // Aspect applies to an element's x only: it scales mxx and myx, which take element x, but not
    // mxy and myy.
    t.mxx = trunc(xScale * c * aspect);
    t.mxy = trunc(xScale * s);
    t.myy = trunc(yScale * c);
    t.myx = trunc(yScale * s * aspect);
    // A negative rotation reverses the W or Z factor.
    t.auxFactor = angle < 0 ? trunc.Fit(-std::int64_t(axisFactor)) : axisFactor;
    t.auxFactorX = 0;

    std::int32_t left, right, bottom, top;
    if (!isArc) {
        // Straight text starts u shape units along its rotated baseline; >> 16 drops the 16.16
        // fraction of the product.
        t.originX = trunc.Fit(t.originX + ((std::int64_t(t.mxx) * u) >> 16));
        t.originY = trunc.Fit(t.originY + ((std::int64_t(u) * t.myx) >> 16));
        t.baselineShift = 0;
        // These are the tracker's bounds before rotation: vertical text is centred on x0, and
        // other text starts at its justify offset.
        left = trunc.Fit(std::int64_t(x0) + offset - (t.mode == 'V' ? width / 2 : 0));
        right = trunc.Fit(std::int64_t(left) + width);
        bottom = y0;
        top = trunc.Fit(std::int64_t(y0) + textHeight);
    } else {
        // For 'C', 'L' and 'R' the frame's reference is moved rY from the origin; the other modes
        // keep y0.
        const std::int32_t yc = (t.mode == 'C' || t.mode == 'L' || t.mode == 'R') ? trunc.Fit(std::int64_t(y0) + rY) : y0;
        std::int32_t hh = textHeight / 2;
        if ((arc.radius < 0) != (g.FieldY < 0))
            hh = -hh;
        if (mirrored)
            halfAngle = -halfAngle;
        // Half the frame's width is the half chord at the text's outer edge, in X steps; from a
        // quarter turn on, the full radius is used.
        const std::int32_t hw = (-kHalfPi < halfAngle && halfAngle < kHalfPi)
                                    ? trunc(q * (std::sin(halfAngle) * (double(hh) + rY)))
                                    : trunc(q * (double(hh) + rY));
        // The rise of the arc over half its span; from a half turn on, the whole diameter is used.
        const std::int32_t sagitta = halfAngle < kPi ? trunc((1 - std::cos(halfAngle)) * rY) : trunc(2.0 * rY);
        const std::int32_t hY = trunc.Scale(height, stepY, fieldY);
        t.baselineShift = trunc.Scale(hY, 65536, yAbs);
        left = trunc.Fit(std::int64_t(x0) - hw);
        right = trunc.Fit(std::int64_t(left) + 2 * std::int64_t(hw));
        std::int32_t low = trunc.Fit(std::int64_t(yc) - hh - sagitta);
        std::int32_t high = trunc.Fit(std::int64_t(sagitta) + 2 * std::int64_t(hh) + low);
        // With a negative radius the two bounds come out reversed, so they are swapped into order.
        if (rY < 0)
            std::swap(low, high);
        bottom = low;
        top = high;
        // The letters' middle line runs at this radius; at 0 it shrinks to the arc's centre,
        // around which no letter can be laid.
        const std::int64_t middle = std::int64_t(trunc.Scale(arc.radius, stepY, fieldY)) + (g.FieldY < 0 ? hY / 2 : -(hY / 2));
        if (middle == 0) {
            middleOnCentre = true;
        } else {
            const double rm = double(middle);
            // The sine of half the angle that one shape unit of advance takes up at the middle
            // radius: hY·aspect/fontHeight is a shape unit in Y steps, halved and divided by the
            // radius.
            arc.angleFactor = hY * aspect / (2 * rm * fontHeight);
            const double r0 = AngleToRadians(rotate);
            // The first glyph's starting angle: the justify offset in Y steps over the middle
            // radius, plus the rotation not negated for mirroring.
            arc.startAngle = double((std::int64_t(u) * yAbs) >> 16) * aspect / rm + r0;
            double dx = -std::cos(arc.startAngle + kHalfPi) * rm;
            double dy = std::sin(arc.startAngle + kHalfPi) * rm;
            if (t.mode == 'A') {
                dx += std::cos(r0 + kHalfPi) * rm;
                dy -= std::sin(r0 + kHalfPi) * rm;
            }
            // The origin moves by the point on the middle line at the start angle, with X
            // converted by q. For 'A', the point at the rotation alone is subtracted first.
            t.originX = trunc.Fit(std::int64_t(t.originX) + trunc(dx * q));
            t.originY = trunc.Fit(std::int64_t(t.originY) + trunc(dy));
        }
    }

    // The tracker gets the unrotated frame moved by W shown as Y, together with the rotation and
    // the centre it turns around.
    if (tracker) {
        tracker->left = left;
        tracker->top = trunc.Fit(std::int64_t(top) + t.wAsY);
        tracker->right = right;
        tracker->bottom = trunc.Fit(std::int64_t(bottom) + t.wAsY);
        tracker->cosine = float(c);
        tracker->negSine = float(-s);
        tracker->centreX = x0;
        tracker->centreY = y0;
    }
    // The verdict is taken only after everything is formed, so each unheld field gets its message.
    // An arc through its centre is refused only after that.
    if (!number.Result(trunc))
        return false;
    if (middleOnCentre) {
        eval.messages << ArcThroughCentreMessage(model::GetField(params, TEXT_FIELD_RADIUS),
                                                 model::GetField(params, TEXT_FIELD_HEIGHT));
        return false;
    }
    return true;
}

QString ArcThroughCentreMessage(const QString &radius, const QString &height)
{
    return QStringLiteral("The text cannot be laid on its arc: with a radius of %1 and a height of %2 the middle of "
                          "its letters runs through the arc's centre.")
        .arg(radius, height);
}

bool WalkTextGlyphs(QStringView text, const ShapeFile &font, StrokeTransform &t, const TextArcContext &arc,
                    const GlyphStep &step, QString *message, GlyphWalkError *error)
{
    // angle starts at the first glyph's start angle. d is half of each glyph's arc angle and stays
    // 0 for straight text, so the step after each glyph changes nothing there.
    double angle = arc.startAngle;
    double d = 0.0;
    const bool isArc = arc.IsArc(t);
    for (const QChar ch : text) {
        const GlyphMatch match = FindGlyph(font, ch.unicode());
        if (!match.entry) {
            if (message)
                *message = QStringLiteral("Unknown TCHAR ");
            if (error)
                *error = {true, ch.unicode(), 0, 0, -1};
            return false;
        }
        const ShapeEntry &glyph = *match.entry;
        if (isArc) {
            // v is the sine of half the glyph's angle. asin gives that half, which is added before
            // the glyph, so its matrix runs along the chord, and again after it. A v outside -1 to
            // 1 cannot be a sine and sets the angle to a half turn.
            const double v = (t.pitch != 0 ? t.pitch : glyph.advance) * arc.angleFactor;
            if (-1 < v && v < 1) {
                d = std::asin(v);
                angle += d;
            } else {
                angle = kPi;
            }
            Truncation trunc;
            t.mxx = trunc(arc.xScale * std::cos(angle) * arc.aspect);
            t.mxy = trunc(arc.xScale * std::sin(angle));
            t.myy = trunc(arc.yScale * std::cos(angle));
            t.myx = trunc(arc.yScale * std::sin(angle) * arc.aspect);
        }
        // Only a glyph whose loaded value is 1 has strokes to follow.
        if (glyph.loaded != 1) {
            if (message)
                *message = QString::asprintf("Text Shape error draw: '%c' %d %d %d", int(glyph.code), int(glyph.loaded),
                                             int(glyph.more), match.index);
            if (error)
                *error = {false, glyph.code, int(glyph.loaded), int(glyph.more), match.index};
            return false;
        }
        // A step that returns false stops the walk without a message.
        if (!step(glyph, t))
            return false;
        angle += d;
    }
    return true;
}

bool IsRunTimeSource(QChar source)
{
    switch (source.unicode()) {
    case u'C':
    case u'D':
    case u'I':
    case u'T':
        return true;
    default:
        return false;
    }
}

bool DrawMarkText(StrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                  model::EvalContext &eval)
{
    const QString written = model::GetField(params, TEXT_FIELD_TEXT);
    const QString text = model::ExpandField(params, TEXT_FIELD_TEXT);
    const QString source = model::GetField(params, TEXT_FIELD_SOURCE);
    const bool noMark = model::GetField(params, TEXT_FIELD_NO_MARK) == u"Y";
    // A variable text from a run-time source has no data outside a job, so it is refused with the
    // language string.
    if (model::IsVariableRef(written) && !source.isEmpty() && IsRunTimeSource(source.at(0))) {
        eval.messages.append(model::g_language.GetString(kTextRunTimeVariable));
        return false;
    }
    StrokeTransform t;
    TextArcContext arc;
    if (!BuildTextGeometry(params, text, t, geometry, tracker, arc, eval))
        return false;
    // W appears in the preview as a shift along Y.
    t.originY += t.wAsY;
    // A font without entries, or an empty text, builds and draws nothing.
    if (!t.shape || text.isEmpty())
        return true;
    QString message;
    const bool drawn = WalkTextGlyphs(
        text, *t.shapeFile, t, arc,
        [&](const ShapeEntry &glyph, StrokeTransform &transform) { return DrawStrokes(pen, &glyph, transform, noMark); },
        &message);
    if (!drawn)
        eval.messages.append(message);
    return drawn;
}

} // namespace geometry
