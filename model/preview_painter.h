#pragma once

#include <QPoint>
#include <QRect>

#include <span>

namespace model {

// The pens of the preview: strokes that mark, travel without marking, the border and handles
// of a selected mark's tracker, the hatching that fills a tracker's inside (rectangles drawn
// with it are filled with diagonal lines, 4 pixels apart, over what is already there), and
// the outline that follows a drag.
enum class PreviewPen { Mark, Travel, TrackerBorder, TrackerHandle, TrackerLine, TrackerHatch, Feedback };

// Where the job nodes draw their preview. The preview view implements it over its painter;
// coordinates are view coordinates.
class PreviewPainter {
public:
    virtual ~PreviewPainter() = default;
    // The pen of the lines, rectangles and dots drawn after it.
    virtual void SetPen(PreviewPen pen) = 0;
    virtual void DrawPolyline(std::span<const QPoint> points) = 0;
    virtual void DrawRect(const QRect &rect) = 0;
    // A filled dot: an ellipse of the radii about the centre.
    virtual void DrawDot(QPoint centre, int radiusX, int radiusY) = 0;
    // The picture of a path point, 24 x 16 pixels whatever the zoom, centred on the point.
    virtual void DrawPathPoint(QPoint centre) = 0;
};

// A painter that draws nothing: for drawing whose side effects are wanted without a picture.
class NullPreviewPainter : public PreviewPainter {
public:
    void SetPen(PreviewPen) override {}
    void DrawPolyline(std::span<const QPoint>) override {}
    void DrawRect(const QRect &) override {}
    void DrawDot(QPoint, int, int) override {}
    void DrawPathPoint(QPoint) override {}
};

} // namespace model
