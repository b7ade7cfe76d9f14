#pragma once

#include "model/preview_painter.h"

#include <QColor>

class QPainter;

namespace geometry::ui {

// The preview's drawing surface over a QPainter: each preview pen as a Qt pen (one pixel wide
// whatever the painter's scale), tracker handles filled, dots as filled ellipses (a dot of at
// most one pixel's radius as the 3 x 3 square such an ellipse covers, which draws far faster),
// path points as the path point picture (PathPointImage).
class QtPreviewPainter : public model::PreviewPainter {
public:
    // `ink` is the colour of the marks.
    QtPreviewPainter(QPainter &painter, QColor ink);

    void SetPen(model::PreviewPen pen) override;
    void DrawPolyline(std::span<const QPoint> points) override;
    void DrawRect(const QRect &rect) override;
    void DrawDot(QPoint centre, int radiusX, int radiusY) override;
    void DrawPathPoint(QPoint centre) override;

private:
    QPainter &m_painter;
    QColor m_ink;
    void setFill(bool fill);

    model::PreviewPen m_pen = model::PreviewPen::Mark;
    QColor m_penColour;
    bool m_bFill = false;
};

} // namespace geometry::ui
