/*
 * RunTrackerDrag spins a local event loop on the UI thread while a DragFilter installed on the
 * view turns its mouse and key events into calls on the drag. The filter adds the scroll offset
 * taken at the start to each mouse position. It ends the loop on a release, a cancel, a hide or a
 * deactivation, after which RunTrackerDrag drops the grabs and the filter. TrackCursorShape maps
 * tracker cursor numbers to Qt cursor shapes.
 */
#include "geometry/ui/tracker_drag.h"

#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace geometry::ui {

namespace {

// Takes the view's mouse and key events while the drag runs.
class DragFilter : public QObject {
public:
    DragFilter(QPoint scroll, model::PreviewDrag &drag, QEventLoop &loop) : m_scroll(scroll), m_drag(drag), m_loop(loop) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Events that arrive after the end but before the loop returns belong to no drag.
        if (m_ended)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
            m_drag.Move(point(event), false);
            return true;
        case QEvent::MouseButtonRelease:
            // Releases of other buttons are swallowed without effect.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                m_drag.Move(point(event), true);
                end();
            }
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Left presses and double clicks are swallowed too, so the view sees no clicks while
            // the drag runs.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
                m_drag.Cancel();
                end();
            }
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                m_drag.Cancel();
                end();
            }
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            // The capture is gone: the drag ends with what it has.
            end();
            // No Cancel is sent here, so the drag keeps its last position. Returning false lets
            // the view handle the event itself.
            return false;
        default:
            return false;
        }
    }

private:
    void end()
    {
        m_ended = true;
        m_loop.quit();
    }

    QPoint point(QEvent *event) const
    {
        // The scroll offset is fixed when the drag starts, so scrolling during the drag does not
        // shift the positions.
        return static_cast<QMouseEvent *>(event)->position().toPoint() + m_scroll;
    }

    QPoint m_scroll;
    model::PreviewDrag &m_drag;
    QEventLoop &m_loop;
    bool m_ended = false;
};

} // namespace

bool RunTrackerDrag(QWidget &view, QPoint scroll, model::PreviewDrag &drag)
{
    // A grab the view already holds does not stop the drag; only a grab held by another widget
    // refuses it.
    if (QWidget *grabber = QWidget::mouseGrabber(); grabber && grabber != &view)
        return false;
    QEventLoop loop;
    DragFilter filter(scroll, drag, loop);
    view.installEventFilter(&filter);
    view.grabMouse();
    view.grabKeyboard();
    drag.Begin();
    // A hidden view would never receive the events that end the loop, so exec is skipped and the
    // drag gets Begin but no Move or Cancel.
    if (view.isVisible())
        loop.exec();
    view.releaseKeyboard();
    view.releaseMouse();
    view.removeEventFilter(&filter);
    // Returns true for a cancelled drag as well; the outcome is held in the drag.
    return true;
}

Qt::CursorShape TrackCursorShape(int cursor)
{
    switch (cursor) {
    case 0:
    // Any number outside 0-9, negative numbers included, gets the arrow.
    case 2: return Qt::SizeFDiagCursor;
    case 1:
    case 3: return Qt::SizeBDiagCursor;
    case 4:
    case 6: return Qt::SizeVerCursor;
    case 5:
    case 7: return Qt::SizeHorCursor;
    case 8: return Qt::SizeAllCursor;
    case 9: return Qt::OpenHandCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace geometry::ui
