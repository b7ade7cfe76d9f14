#include "geometry/ui/align_button.h"

#include "platform/ui/control_id.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace geometry::ui {

namespace {

// The button's picture: cross hairs over a target point.
QIcon PickIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(QRect(3, 3, 9, 9));
    painter.drawLine(7, 0, 7, 5);
    painter.drawLine(7, 10, 7, 15);
    painter.drawLine(0, 7, 5, 7);
    painter.drawLine(10, 7, 15, 7);
    painter.fillRect(QRect(7, 7, 1, 1), Qt::red);
    return QIcon(pixmap);
}

} // namespace

CAlignBtn::CAlignBtn(QWidget *parent) : QPushButton(parent)
{
    setProperty(platform::kIdProperty, kControlId);
    setIcon(PickIcon());
}

void CAlignBtn::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The pick runs its own drag: the button lets go of the press (and of the mouse) first.
    setDown(false);
    if (mouseGrabber() == this)
        releaseMouse();
    emit PickPosition();
}

} // namespace geometry::ui
