#pragma once

#include "geometry/stroke_transform.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace geometry {

// Receives the strokes of a shape as they are followed, in steps. Travel lines and dots are
// those drawn without marking (construction travel, or a mark drawn with its no-mark flag).
class StrokePen {
public:
    virtual ~StrokePen() = default;
    virtual void MoveTo(StepPoint point) = 0;
    virtual void LineTo(StepPoint point, bool travel) = 0;
    virtual void Dot(StepPoint point, bool travel) = 0;
};

// Follows `shape` with `transform` to `pen` and advances the transform's origin to the
// shape's end point (with a fixed pitch by half the pitch before and after the shape).
// Elements that shift the origin move it by their whole offset in vertical text and by their
// x along the baseline with a fixed pitch. False only when there is no shape. Positions are
// formed in 64 bits and held at the edge of the 32-bit steps (the builders refuse a mark that
// does not fit them, so only the far end of a shape placed at that edge meets it). Runs on any
// thread; keeps nothing between calls.
bool DrawStrokes(StrokePen &pen, const ShapeEntry *shape, StrokeTransform &transform, bool noMark);

// One run of the pen: a polyline of one or more points, or a dot.
struct DrawnStroke {
    std::vector<StepPoint> points;
    bool travel = false;
    bool dot = false;

    bool operator==(const DrawnStroke &) const = default;
};

// Keeps what a pen was given as a list of polylines and dots: a line continues the polyline
// that ends where it starts when it is drawn with the same kind of pen and no move to another
// point came between them.
class StrokeListPen : public StrokePen {
public:
    void MoveTo(StepPoint point) override;
    void LineTo(StepPoint point, bool travel) override;
    void Dot(StepPoint point, bool travel) override;

    const std::vector<DrawnStroke> &Strokes() const { return m_strokes; }
    // The marked polylines and dots only: what a stylus would mark.
    std::vector<DrawnStroke> MarkedStrokes() const;

private:
    std::vector<DrawnStroke> m_strokes;
    StepPoint m_position;
    std::optional<std::size_t> m_open; // the polyline that ends at m_position and takes more lines
};

} // namespace geometry
