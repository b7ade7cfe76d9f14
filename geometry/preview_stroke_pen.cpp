/*
 * Draws followed strokes on the preview. Consecutive LineTo calls gather view points into one
 * polyline, which Flush draws. MoveTo, Dot and Marker call Flush first, as does the destructor,
 * and so does a change between travel and marking. m_position keeps the last view point, so that a
 * new polyline starts from it.
 */
#include "geometry/preview_stroke_pen.h"

#include "geometry/stroke_thread_state.h"
#include "model/kavel_doc.h"
#include "model/preview_painter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace geometry {

PreviewStrokePen::PreviewStrokePen(model::PreviewPainter &painter, const model::CKavelDoc &doc)
    : m_painter(painter), m_doc(doc)
{
}

PreviewStrokePen::~PreviewStrokePen()
{
    Flush();
}

QPoint PreviewStrokePen::toView(StepPoint point) const
{
    return m_doc.MachineToView(QPoint(point.x, point.y), false);
}

void PreviewStrokePen::MoveTo(StepPoint point)
{
    Flush();
    m_position = toView(point);
}

void PreviewStrokePen::LineTo(StepPoint point, bool travel)
{
    // Switching between travel and marking closes the open polyline, so that each polyline is
    // drawn in a single pen.
    if (!m_line.empty() && travel != m_travel)
        Flush();
    if (m_line.empty()) {
        m_line.push_back(m_position);
        m_travel = travel;
    }
    m_position = toView(point);
    m_line.push_back(m_position);
}

void PreviewStrokePen::Dot(StepPoint point, bool travel)
{
    Flush();
    const DotRadii radii = CurrentDotRadii();
    const QPoint centre = toView(point);
    // Maps a point offset by the radii to turn them into view pixels; the 64-bit clamp keeps the
    // sum within int range.
    const QPoint edge = m_doc.MachineToView(
        QPoint(int(std::clamp<std::int64_t>(std::int64_t(point.x) + radii.rx, INT_MIN, INT_MAX)),
               int(std::clamp<std::int64_t>(std::int64_t(point.y) + radii.ry, INT_MIN, INT_MAX))),
        false);
    m_painter.SetPen(travel ? model::PreviewPen::Travel : model::PreviewPen::Mark);
    m_painter.DrawDot(centre, std::abs(edge.x() - centre.x()), std::abs(edge.y() - centre.y()));
    m_position = centre;
}

void PreviewStrokePen::Marker(StepPoint point)
{
    Flush();
    m_position = toView(point);
    m_painter.DrawPathPoint(m_position);
}

void PreviewStrokePen::Flush()
{
    if (m_line.size() > 1) {
        m_painter.SetPen(m_travel ? model::PreviewPen::Travel : model::PreviewPen::Mark);
        m_painter.DrawPolyline(m_line);
    }
    m_line.clear();
}

} // namespace geometry
