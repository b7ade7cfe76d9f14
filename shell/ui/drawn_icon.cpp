/*
 * Turns painting code into icons: each requested scale gets its own pixmap, sized from the units
 * and painted through a painter scaled by the same factor, so one draw function serves every
 * screen density.
 */
#include "shell/ui/drawn_icon.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace shell {

QPen InkPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

QIcon DrawnIcon(QSize units, const std::function<void(QPainter &)> &draw, std::initializer_list<qreal> scales)
{
    QIcon icon;
    for (const qreal scale : scales) {
        // Sizes round to the nearest pixel: 16 units at scale 1.5 give 24 pixels.
        QPixmap pixmap(int(std::lround(units.width() * scale)), int(std::lround(units.height() * scale)));
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace shell
