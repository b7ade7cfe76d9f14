#pragma once

#include "geometry/stroke_follower.h"

#include <QPoint>

#include <vector>

namespace model {
class CKavelDoc;
class PreviewPainter;
} // namespace model

namespace geometry {

// Draws followed strokes (in steps) on the preview: each point mapped to view coordinates
// through the document, marked strokes in the mark pen, travel in the travel pen, dots with
// this thread's dot radii. UI thread, for the duration of one drawing.
class PreviewStrokePen : public StrokePen {
public:
    PreviewStrokePen(model::PreviewPainter &painter, const model::CKavelDoc &doc);
    ~PreviewStrokePen() override;
    PreviewStrokePen(const PreviewStrokePen &) = delete;
    PreviewStrokePen &operator=(const PreviewStrokePen &) = delete;

    void MoveTo(StepPoint point) override;
    void LineTo(StepPoint point, bool travel) override;
    void Dot(StepPoint point, bool travel) override;
    // A path point: its picture, of a fixed size in the view whatever the zoom.
    void Marker(StepPoint point);
    // Draws the polyline still open.
    void Flush();

private:
    QPoint toView(StepPoint point) const;

    model::PreviewPainter &m_painter;
    const model::CKavelDoc &m_doc;
    std::vector<QPoint> m_line;
    bool m_travel = false;
    QPoint m_position;
};

} // namespace geometry
