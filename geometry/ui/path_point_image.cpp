#include "geometry/ui/path_point_image.h"

#include <QPainter>

namespace geometry::ui {

QImage PathPointImage()
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The path: into the ring from the left, out of it to the arrowhead on the right.
    painter.setPen(QPen(Qt::blue, 0));
    painter.drawLine(0, 8, 6, 8);
    painter.drawLine(18, 8, 23, 8);
    painter.drawLine(21, 5, 23, 8);
    painter.drawLine(21, 11, 23, 8);
    // The ring about the point, and the point itself.
    painter.setPen(QPen(Qt::black, 0));
    painter.drawEllipse(QPoint(12, 8), 4, 4);
    painter.fillRect(QRect(12, 8, 1, 1), Qt::black);
    return image;
}

} // namespace geometry::ui
