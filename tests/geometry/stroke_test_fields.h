#pragma once

// Machine fields for the stroke geometry tests.

#include "geometry/stroke_follower.h"
#include "geometry/stroke_units.h"
#include "geometry/text_layout.h"

#include <cmath>
#include <vector>

namespace stroke_test {

inline model::Fixed16 Fixed(double value)
{
    return model::Fixed16(std::lround(value * 65536));
}

// A field of `fieldX` by `fieldY` length units (signed) with `stepX` and `stepY` steps across
// it, no W or Z axis.
inline geometry::StrokeGeometry Field(double fieldX, int stepX, double fieldY, int stepY)
{
    geometry::StrokeGeometry geometry;
    geometry.machine.FieldX = Fixed(fieldX);
    geometry.machine.StepX = stepX;
    geometry.machine.FieldY = Fixed(fieldY);
    geometry.machine.StepY = stepY;
    return geometry;
}

// 100 steps per length unit on both axes; with a Simplex height of 21 one font unit is 10 steps.
inline geometry::StrokeGeometry TenStepsPerFontUnit(bool mirrored = false)
{
    return Field(mirrored ? -64.0 : 64.0, 6400, 64.0, 6400);
}

// The points where the glyphs of `text` laid out by `t` and `arc` meet: the start and each
// glyph's end. Empty when the walk stops.
inline std::vector<geometry::StepPoint> GlyphJoints(QStringView text, geometry::StrokeTransform &t,
                                                    const geometry::TextArcContext &arc)
{
    std::vector<geometry::StepPoint> joints{{t.originX, t.originY}};
    geometry::StrokeListPen pen;
    const bool walked = geometry::WalkTextGlyphs(
        text, *t.shapeFile, t, arc,
        [&](const geometry::ShapeEntry &glyph, geometry::StrokeTransform &transform) {
            const bool followed = geometry::DrawStrokes(pen, &glyph, transform, false);
            joints.push_back({transform.originX, transform.originY});
            return followed;
        },
        nullptr);
    return walked ? joints : std::vector<geometry::StepPoint>{};
}

} // namespace stroke_test
