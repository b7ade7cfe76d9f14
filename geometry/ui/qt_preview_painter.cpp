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
    m_painter.setBrush(Qt::NoBrush);
}

void QtPreviewPainter::DrawPolyline(std::span<const QPoint> points)
{
    m_painter.drawPolyline(points.data(), int(points.size()));
}

void QtPreviewPainter::DrawRect(const QRect &rect)
{
    if (m_pen == model::PreviewPen::TrackerHandle)
        m_painter.fillRect(rect.normalized(), m_painter.pen().color());
    else
        m_painter.drawRect(rect.normalized());
}

void QtPreviewPainter::DrawDot(QPoint centre, int radiusX, int radiusY)
{
    m_painter.setBrush(m_painter.pen().color());
    m_painter.drawEllipse(centre, radiusX, radiusY);
    m_painter.setBrush(Qt::NoBrush);
}

} // namespace geometry::ui
