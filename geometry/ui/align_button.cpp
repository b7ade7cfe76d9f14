#include "geometry/ui/align_button.h"

#include <QMouseEvent>

namespace geometry::ui {

CAlignBtn::CAlignBtn(QWidget *parent) : QPushButton(parent)
{
    setProperty("kavelId", kControlId);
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
