#include "tools/qz32/arc_points.h"

#include <algorithm>
#include <cmath>

namespace qz32 {

std::vector<QPointF> ArcPoints(QPointF centre, double radius, double start, double sweep)
{
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / kMaxArcStep)));
    std::vector<QPointF> points;
    points.reserve(std::size_t(segments));
    for (int i = 1; i <= segments; ++i) {
        const double angle = start + sweep * i / segments;
        points.emplace_back(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    return points;
}

std::vector<QPointF> BulgePoints(QPointF from, QPointF to, double bulge)
{
    const QPointF chord = to - from;
    const double length = std::hypot(chord.x(), chord.y());
    if (bulge == 0 || length == 0)
        return {to};
    const double angle = 4 * std::atan(bulge);
    // The centre lies on the chord's perpendicular through its middle, to the left of the
    // chord for a counter-clockwise arc shorter than a half circle.
    const QPointF normal(-chord.y() / length, chord.x() / length);
    const QPointF centre = (from + to) / 2 + normal * (length / 2 / std::tan(angle / 2));
    const QPointF radial = from - centre;
    std::vector<QPointF> points =
        ArcPoints(centre, std::hypot(radial.x(), radial.y()), std::atan2(radial.y(), radial.x()), angle);
    points.back() = to;
    return points;
}

} // namespace qz32
