#pragma once

#include <QPoint>

#include <optional>

namespace model {

// Where the alignment puts a mark at `point` (machine steps): with a slope k, its projection
// onto the line through `reference` with slope k, worked out in double precision and truncated
// toward zero (limited to the int range); without a slope, the vertical line through the
// reference at the mark's own height.
QPoint AlignedPoint(QPoint point, QPoint reference, std::optional<double> slope);

} // namespace model
