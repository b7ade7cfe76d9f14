#include "geometry/ui/qt_preview_painter.h"

#include <QPainter>

namespace geometry::ui {

QtPreviewPainter::QtPreviewPainter(QPainter &painter, QColor ink) : m_painter(painter), m_ink(ink)
{
    SetPen(model::PreviewPen::Mark);
}

void QtPreviewPainter::SetPen(model::PreviewPen pen)
{
    m_pen = pen;
    QPen qpen(m_ink, 0);
    switch (pen) {
    case model::PreviewPen::Mark:
    case model::PreviewPen::TrackerHandle:
        break;
    case model::PreviewPen::Travel:
        qpen = QPen(Qt::gray, 0, Qt::DotLine);
        break;
    case model::PreviewPen::TrackerBorder:
        qpen.setStyle(Qt::DotLine);
        break;
    case model::PreviewPen::TrackerLine:
        qpen.setColor(Qt::darkBlue);
        break;
    case model::PreviewPen::Feedback:
        qpen = QPen(Qt::darkGray, 0, Qt::DashLine);
        break;
    }
    m_painter.setPen(qpen);
    m_penColour = qpen.color();
    m_bFill = true;
    setFill(false);
}

void QtPreviewPainter::setFill(bool fill)
{
    // The brush changes only between outlines and dots, not for every dot.
    if (fill == m_bFill)
        return;
    m_bFill = fill;
    if (fill)
        m_painter.setBrush(m_penColour);
    else
        m_painter.setBrush(Qt::NoBrush);
}

void QtPreviewPainter::DrawPolyline(std::span<const QPoint> points)
{
    m_painter.drawPolyline(points.data(), int(points.size()));
}

void QtPreviewPainter::DrawRect(const QRect &rect)
{
    if (m_pen == model::PreviewPen::TrackerHandle) {
        m_painter.fillRect(rect.normalized(), m_penColour);
        return;
    }
    setFill(false);
    m_painter.drawRect(rect.normalized());
}

void QtPreviewPainter::DrawDot(QPoint centre, int radiusX, int radiusY)
{
    if (radiusX <= 1 && radiusY <= 1) {
        m_painter.fillRect(QRect(centre.x() - radiusX, centre.y() - radiusY, 2 * radiusX + 1, 2 * radiusY + 1), m_penColour);
        return;
    }
    setFill(true);
    m_painter.drawEllipse(centre, radiusX, radiusY);
}

} // namespace geometry::ui
