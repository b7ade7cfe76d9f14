#include "geometry/stroke_follower.h"

#include "platform/muldiv.h"

#include <algorithm>
#include <limits>

namespace geometry {

using platform::MulDiv;

namespace {

// A shift in 1/256 steps, rounded, as a 32-bit arithmetic shift would give it.
std::int32_t Shift8(std::int64_t value)
{
    return std::int32_t(value >> 8);
}

// A step coordinate moved by `delta`, held at the edge of the 32-bit steps.
std::int32_t Moved(std::int32_t value, std::int64_t delta)
{
    return std::int32_t(std::clamp<std::int64_t>(value + delta, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool DrawStrokes(StrokePen &pen, const ShapeEntry *shape, StrokeTransform &t, bool noMark)
{
    if (!shape)
        return false;
    pen.MoveTo({t.originX, t.originY});
    StepPoint last;
    if (t.pitch != 0) {
        t.originX = Moved(t.originX, Shift8(std::int64_t(MulDiv(t.pitch, t.mxx, 512)) + MulDiv(t.baselineShift, t.mxy, 256) + 128));
        t.originY = Moved(t.originY, Shift8(std::int64_t(MulDiv(t.pitch, t.myx, 512)) - MulDiv(t.baselineShift, t.myy, 256) + 128));
    }
    for (const StrokeElement &e : shape->elements) {
        const StepPoint p = TransformStrokePoint(t, e.x, e.y);
        if (!(e.flags & STROKE_FLAG_ORIGIN_SHIFT)) {
            last = p;
        } else if (t.mode == 'V') {
            t.originX = Moved(t.originX, p.x);
            t.originY = Moved(t.originY, p.y);
        } else if (t.pitch != 0) {
            t.originX = Moved(t.originX, MulDiv(e.x, t.mxx, 65536));
            t.originY = Moved(t.originY, MulDiv(e.x, t.myx, 65536));
        }
        const bool travel = noMark || (e.flags & STROKE_FLAGS_UNMARKED) == STROKE_FLAGS_UNMARKED;
        const StepPoint at{Moved(t.originX, last.x), Moved(t.originY, last.y)};
        switch (e.op) {
        case STROKE_JUMP:
            pen.MoveTo(at);
            break;
        case STROKE_DOT:
            pen.Dot(at, travel);
            break;
        default:
            pen.LineTo(at, travel);
            break;
        }
    }
    t.originX = Moved(t.originX, last.x);
    t.originY = Moved(t.originY, last.y);
    if (t.pitch != 0) {
        t.originX = Moved(t.originX, Shift8(std::int64_t(MulDiv(t.pitch, t.mxx, 512)) - MulDiv(t.baselineShift, t.mxy, 256) + 128));
        t.originY = Moved(t.originY, Shift8(std::int64_t(MulDiv(t.pitch, t.myx, 512)) + MulDiv(t.baselineShift, t.myy, 256) + 128));
    }
    return true;
}

void StrokeListPen::MoveTo(StepPoint point)
{
    // A move to where the pen already stands leaves the polyline open: the next line joins it.
    if (point == m_position)
        return;
    m_position = point;
    m_open.reset();
}

void StrokeListPen::LineTo(StepPoint point, bool travel)
{
    if (!m_open || m_strokes[*m_open].travel != travel) {
        m_open = m_strokes.size();
        m_strokes.push_back({{m_position}, travel, false});
    }
    m_strokes[*m_open].points.push_back(point);
    m_position = point;
}

void StrokeListPen::Dot(StepPoint point, bool travel)
{
    // A dot leaves the pen where it was, as an ellipse leaves a drawing surface's position.
    m_strokes.push_back({{point}, travel, true});
}

std::vector<DrawnStroke> StrokeListPen::MarkedStrokes() const
{
    std::vector<DrawnStroke> marked;
    for (const DrawnStroke &stroke : m_strokes) {
        if (!stroke.travel)
            marked.push_back(stroke);
    }
    return marked;
}

} // namespace geometry
