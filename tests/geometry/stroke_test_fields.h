#pragma once

// Machine fields for the stroke geometry tests.

#include "geometry/stroke_units.h"

#include <cmath>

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
    geometry.machine.fieldX = Fixed(fieldX);
    geometry.machine.stepX = stepX;
    geometry.machine.fieldY = Fixed(fieldY);
    geometry.machine.stepY = stepY;
    return geometry;
}

// 100 steps per length unit on both axes; with a Simplex height of 21 one font unit is 10 steps.
inline geometry::StrokeGeometry TenStepsPerFontUnit(bool mirrored = false)
{
    return Field(mirrored ? -64.0 : 64.0, 6400, 64.0, 6400);
}

} // namespace stroke_test
