#include "geometry/ui/qt_preview_painter.h"

#include "geometry/ui/path_point_image.h"

#include <QBrush>
#include <QImage>
#include <QPainter>

namespace geometry::ui {

namespace {

// The tracker's hatching: the 8 x 8 pattern whose rows are the bytes 0x11, 0x22, 0x44, 0x88
// twice (the leftmost pixel the highest bit), its set pixels in the ink and the others clear,
// so that the marks beneath show through.
QBrush HatchBrush(QColor ink)
{
    static constexpr unsigned char kRows[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
    QImage pattern(8, 8, QImage::Format_ARGB32_Premultiplied);
    pattern.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (kRows[y] & (0x80 >> x))
                pattern.setPixelColor(x, y, ink);
    return QBrush(pattern);
}

} // namespace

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
    case model::PreviewPen::TrackerHatch:
        qpen = QPen(Qt::NoPen);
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
    if (m_pen == model::PreviewPen::TrackerHatch) {
        // The pattern is laid from the view's origin, whichever rectangle it fills.
        const QPoint origin = m_painter.brushOrigin();
        m_painter.setBrushOrigin(0, 0);
        m_painter.fillRect(rect.normalized(), HatchBrush(m_ink));
        m_painter.setBrushOrigin(origin);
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

void QtPreviewPainter::DrawPathPoint(QPoint centre)
{
    static const QImage picture = PathPointImage();
    m_painter.drawImage(centre - QPoint(picture.width() / 2, picture.height() / 2), picture);
}

} // namespace geometry::ui
