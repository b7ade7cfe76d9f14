/*
 * Builds the stroke transform of a logo. It loads the logo shape file named by a field and uses
 * the file's first entry as the outline. The height is scaled by the HPGL scale into X, Y and W
 * step factors, the origin is placed at the mark's position, and rotation and aspect are applied.
 * A nonzero radius switches the transform to W mode. Finally the origin is shifted so that the
 * outline's minimum corner lands at that position, and the tracker frame gets the outline's
 * unrotated box. DrawMarkLogo builds the transform and then follows the strokes.
 */
#include "geometry/logo_geometry.h"

#include "geometry/shape_cache.h"
#include "model/fields.h"

#include <cmath>

namespace geometry {

bool BuildLogoGeometry(QStringView params, StrokeTransform &t, const StrokeGeometry &geometry, TrackerFrame *tracker,
                       model::EvalContext &eval)
{
    const model::MachineGeometry &g = geometry.machine;
    // The scale is checked first, so an unusable machine never loads a file.
    if (!IsUsableHpglScale(geometry.hpglScale)) {
        eval.messages.append(QStringLiteral("The machine's HPGL scale %1 cannot be used for a logo: it takes %2.")
                                 .arg(geometry.hpglScale)
                                 .arg(HpglScaleRange()));
        return false;
    }
    const QString name = model::GetField(params, LOGO_FIELD_NAME);
    const auto logo = LoadShapeFile(name, SHAPE_KIND_LOGO, eval.messages);
    if (!logo)
        return false;
    if (logo->entries.empty()) {
        eval.messages.append(QStringLiteral("The logo %1 holds no outline.").arg(name));
        return false;
    }
    t = StrokeTransform{};
    t.shapeFile = logo;
    // Only the file's first entry is used.
    t.shape = &logo->entries.front();

    // Evaluation failures and out-of-range truncations are only recorded while the build goes on.
    // number.Result(trunc) at the end turns them into the result, so the transform is complete
    // even when the result is false.
    MarkNumbers number(params, eval);
    Truncation trunc;
    using model::Magnitude;
    const std::int32_t stepX = Magnitude(g.StepX), stepY = Magnitude(g.StepY), stepW = Magnitude(g.StepW);

    // From h come hy, the same height in Y steps signed as FieldY, and hw, its W-axis counterpart.
    std::int32_t h = trunc(number(LOGO_FIELD_HEIGHT) * geometry.hpglScale);
    const std::int32_t hy = trunc.Scale(trunc.Scale(h, Magnitude(g.FieldX), g.FieldY), stepY, stepX);
    std::int32_t hw = trunc.Scale(h, stepW, 23592960);
    // h is negated only after hy and hw are formed, so a negative FieldX mirrors X alone. Negating
    // in 64 bits before Fit keeps the minimum 32-bit value from overflowing.
    if (g.FieldX < 0)
        h = trunc.Fit(-std::int64_t(h));

    MoveOriginTo(t, OriginInSteps(g, number(LOGO_FIELD_X), number(LOGO_FIELD_Y),
                    number(LOGO_FIELD_W), number(LOGO_FIELD_Z), trunc));

    const double r = AngleToRadians(number(LOGO_FIELD_ROTATE));
    const double c = std::cos(r), s = std::sin(r);
    const double aspect = number(LOGO_FIELD_ASPECT) / 65536.0;
    const model::Fixed16 radius = number(LOGO_FIELD_RADIUS);
    if (radius != 0) {
        // With a radius, hw is formed again from h, FieldY and the radius, and the transform
        // switches to mode 'W'.
        hw = trunc.Scale(trunc.Scale(h, g.FieldY, trunc(radius * kTwoPiRadius)), stepW, stepY);
        t.mode = 'W';
    }

    // The aspect is a 16.16 value (65536 gives 1.0, 98304 gives 1.5). It scales only the terms
    // taken from the outline's X: mxx, myx and auxFactor.
    t.mxx = trunc(h * c * aspect);
    t.mxy = trunc(h * s);
    t.myy = trunc(hy * c);
    t.myx = trunc(hy * s * aspect);
    t.auxFactor = trunc(hw * c * aspect);
    t.auxFactorX = trunc(hw * s);

    const ShapeEntry &entry = *t.shape;
    // Subtracting the transformed minimum corner from the origin puts the outline's lower-left
    // corner at the mark's position, whatever the rotation.
    const StepPoint corner = TransformStrokePoint(t, entry.minX, entry.minY);
    t.originX = trunc.Fit(std::int64_t(t.originX) - corner.x);
    t.originY = trunc.Fit(std::int64_t(t.originY) - corner.y);

    if (tracker) {
        const std::int32_t wide = trunc(h * aspect);
        // The box is the unrotated outline, scaled by wide/65536 along X and hy/65536 along Y and
        // raised by wAsY as the preview draws it. The rotation is passed separately through cosine
        // and negSine.
        tracker->left = trunc.Fit(std::int64_t(t.originX) + trunc.Scale(entry.minX, wide, 65536));
        tracker->right = trunc.Fit(std::int64_t(t.originX) + trunc.Scale(entry.maxX, wide, 65536));
        tracker->bottom = trunc.Fit(std::int64_t(t.originY) + t.wAsY + trunc.Scale(entry.minY, hy, 65536));
        tracker->top = trunc.Fit(std::int64_t(t.originY) + t.wAsY + trunc.Scale(entry.maxY, hy, 65536));
        tracker->cosine = float(c);
        tracker->negSine = float(-s);
        tracker->centreX = t.originX;
        tracker->centreY = t.originY;
    }
    return number.Result(trunc);
}

bool DrawMarkLogo(StrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                  model::EvalContext &eval)
{
    StrokeTransform t;
    if (!BuildLogoGeometry(params, t, geometry, tracker, eval))
        return false;
    // The build leaves W out of originY; the preview shows it as a shift along Y.
    t.originY += t.wAsY;
    // A no-mark field of exactly "Y" follows the logo in the travel pen.
    DrawStrokes(pen, t.shape, t, model::GetField(params, LOGO_FIELD_NO_MARK) == u"Y");
    return true;
}

} // namespace geometry
