#pragma once

#include <QPointF>

#include <numbers>
#include <vector>

namespace qz32 {

// The largest angle a chord of a curve may span (radians): an arc's chords span at most this
// much of their circle, and a spline's chords turn by at most this much from their curve.
inline constexpr double kMaxArcStep = 5.0 * std::numbers::pi / 180.0;

// Points along the arc around `centre` with `radius` from the angle `start` sweeping `sweep`
// (radians, positive counter-clockwise), at most kMaxArcStep apart: the start point left out,
// the end point last.
std::vector<QPointF> ArcPoints(QPointF centre, double radius, double start, double sweep);

// Points along the arc from `from` to `to` whose bulge is the tangent of a quarter of its
// angle (positive counter-clockwise, 1 a half circle): `from` left out, `to` last. A bulge of
// 0, or equal ends, give `to` alone.
std::vector<QPointF> BulgePoints(QPointF from, QPointF to, double bulge);

} // namespace qz32
