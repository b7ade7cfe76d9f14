/*
 * Shows the job preview inside a ruler window and lets the operator drag a head marker to jog the
 * machine. The zoom index into g_nZoomPercent and the viewport size give m_sizeTotal.
 * prepareMapping hands that size and the scroll position to the document, so it runs before every
 * paint and after every scroll. Left presses go either to a head jog or to the document's tree
 * view. Group feedback and rubber bands are kept as state that Render draws over the job. A jog
 * runs a nested event loop with a filter on whichever widget has to hold the mouse.
 */
#include "geometry/ui/kavel_view.h"

#include "geometry/preview_mapping.h"
#include "geometry/ui/qt_preview_painter.h"
#include "geometry/ui/ruler_wnd.h"
#include "geometry/ui/tracker_drag.h"
#include "model/debug_log.h"
#include "model/kavel_doc.h"
#include "platform/user_dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace geometry::ui {

namespace {

// Side of the square head marker in pixels; markerRect centres it on the head position.
constexpr int kMarkerSize = 16;

// The head marker: a cross in a ring, on a transparent ground.
QImage HeadMarkerImage()
{
    QImage image(kMarkerSize, kMarkerSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::red, 0));
    painter.drawEllipse(QRect(2, 2, kMarkerSize - 5, kMarkerSize - 5));
    painter.drawLine(kMarkerSize / 2, 0, kMarkerSize / 2, kMarkerSize - 1);
    painter.drawLine(0, kMarkerSize / 2, kMarkerSize - 1, kMarkerSize / 2);
    return image;
}

// The events of one head jog, taken from the widget that holds the mouse.
class HeadJogFilter : public QObject {
public:
    using Move = std::function<bool(QPoint global, bool release)>;
    // `move` reports each position and returns false to stop the jog; `loop` is the nested loop
    // that end quits.
    HeadJogFilter(Move move, QEventLoop &loop) : m_move(std::move(move)), m_loop(loop) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Between end and the filter's removal, events reach their widgets normally.
        if (m_ended)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const bool release = event->type() == QEvent::MouseButtonRelease;
            // Releases of other buttons are swallowed and do not end the jog.
            if (release && mouse->button() != Qt::LeftButton)
                return true;
            // A left release ends the jog after its final position has been reported; a false
            // return ends it on any move.
            if (!m_move(mouse->globalPosition().toPoint(), release) || release)
                end();
            return true;
        }
        // Eaten so that nothing else in the application reacts, including shortcuts, while the jog
        // runs.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::KeyPress:
            // Esc ends the jog without a final position; the last reported one stands.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                end();
            return true;
        // These end the loop but still pass the event on to its widget.
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            end();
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

    Move m_move;
    QEventLoop &m_loop;
    bool m_ended = false;
};

} // namespace

// Created without a parent, then placed inside the ruler window, which takes `parent`; Pane
// returns that ruler as the widget to lay out.
CKavelView::CKavelView(model::CKavelDoc &doc, QWidget *parent)
    : QAbstractScrollArea(nullptr), m_doc(doc), m_ruler(new CRulerWnd(doc, parent)), m_head(HeadMarkerImage())
{
    setObjectName(QStringLiteral("preview"));
    setParent(m_ruler);
    m_ruler->SetContent(this);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers moves without a pressed button, which keep the position readout and the
    // cursor current.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setMinimumSize(50, 50);
    connect(&doc, &model::CKavelDoc::viewsUpdateRequested, this, &CKavelView::Invalidate);
    connect(&doc, &model::CKavelDoc::previewZoomResetRequested, this, &CKavelView::ZoomReset);
    SetZoom();
}

CKavelView::~CKavelView() = default;

QWidget *CKavelView::Pane() const
{
    return m_ruler;
}

QPoint CKavelView::scrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// --- zoom ------------------------------------------------------------------------------------

bool CKavelView::CanZoomIn() const
{
    return m_nZoom < int(g_nZoomPercent.size()) - 1;
}

bool CKavelView::CanZoomOut() const
{
    return m_nZoom > 0;
}

void CKavelView::ZoomIn()
{
    if (CanZoomIn())
        setZoomIndex(m_nZoom + 1);
}

void CKavelView::ZoomOut()
{
    if (CanZoomOut())
        setZoomIndex(m_nZoom - 1);
}

void CKavelView::ZoomReset()
{
    m_ruler->UpdateMetrics();
    setZoomIndex(0);
}

void CKavelView::setZoomIndex(int index)
{
    // SetZoom and the repaint run even at an unchanged index, so a reset at index 0 still
    // recomputes the field; only zoomChanged depends on a change.
    const bool changed = index != m_nZoom;
    m_nZoom = index;
    SetZoom();
    Invalidate();
    if (changed)
        emit zoomChanged(m_nZoom);
}

void CKavelView::SetZoom()
{
    const model::MachineGeometry &g = m_doc.Geometry();
    m_sizeTotal = ZoomedFieldSize(maximumViewportSize(), g_nZoomPercent[std::size_t(m_nZoom)], g.FieldX, g.FieldY);
    updateScrollBars();
    prepareMapping();
}

void CKavelView::updateScrollBars()
{
    const QSize page = viewport()->size();
    horizontalScrollBar()->setPageStep(page.width());
    // A tenth of the page, at least 1: a page of 35 pixels steps by 3, one of 5 steps by 1.
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    // The range is 0 when the whole field fits in the page.
    horizontalScrollBar()->setRange(0, std::max(0, m_sizeTotal.width() - page.width()));
    verticalScrollBar()->setPageStep(page.height());
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
    verticalScrollBar()->setRange(0, std::max(0, m_sizeTotal.height() - page.height()));
}

void CKavelView::prepareMapping()
{
    const QPoint scroll = scrollPosition();
    // The rulers are refreshed only when the extent or scroll differs from the document's, so this
    // comparison has to come before UpdateViewMapping stores the new values.
    if (m_doc.ViewExtent() != QPoint(m_sizeTotal.width(), m_sizeTotal.height()) || m_doc.ScrollPosition() != scroll)
        m_ruler->UpdateStrips();
    UpdateViewMapping(m_doc, m_sizeTotal, scroll);
}

void CKavelView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The zoom steps are relative to the client area: the field follows the pane's size.
    SetZoom();
}

// The deltas are ignored: the mapping is rebuilt from the scroll bars and the whole viewport is
// repainted.
void CKavelView::scrollContentsBy(int, int)
{
    prepareMapping();
    viewport()->update();
}

// --- drawing ---------------------------------------------------------------------------------

void CKavelView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPoint scroll = scrollPosition();
    // After the translation Render draws in unscrolled view coordinates, and the exposed rectangle
    // is shifted to match.
    painter.translate(-scroll);
    Render(painter, event->rect().translated(scroll));
}

void CKavelView::Render(QPainter &painter, const QRect &viewRect)
{
    prepareMapping();
    // Outside the field the pane's Mid colour shows; the field itself is white.
    painter.fillRect(viewRect, palette().color(QPalette::Mid));
    painter.fillRect(QRect(QPoint(0, 0), m_sizeTotal), Qt::white);
    // While the document loads, only the background is painted: no nodes and no marker.
    if (m_doc.IsLoading())
        return;
    QtPreviewPainter preview(painter, Qt::black);
    m_doc.GetTreeView()->DrawJob(preview, &m_doc);
    // What the nodes could not draw is shown once the paint is over: a dialog's event loop
    // must never run inside a paint.
    if (platform::UserMessages problems = m_doc.TakePreviewProblems(); !problems.empty())
        QMetaObject::invokeMethod(this, [problems = std::move(problems)] { platform::ShowMessages(problems); },
                                  Qt::QueuedConnection);
    if (m_groupFeedback)
        m_doc.GetTreeView()->OnViewTrackFeedback(preview, &m_doc, model::CSeq::TrackPhase::Move, *m_groupFeedback);
    if (m_rubberBand) {
        preview.SetPen(model::PreviewPen::Feedback);
        preview.DrawRect(*m_rubberBand);
    }
    // Unscrolled, because the painter already carries the scroll translation.
    painter.drawImage(markerRect(m_ptHead, false).topLeft(), m_head);
}

QRect CKavelView::markerRect(QPoint machine, bool scrolled) const
{
    const QPoint p = m_doc.MachineToView(machine, scrolled);
    // Centred on the point: a 16×16 marker at (100, 50) occupies (92, 42) to (107, 57).
    return QRect(p - QPoint(m_head.width() / 2, m_head.height() / 2), m_head.size());
}

QRect CKavelView::HeadMarkerRect() const
{
    return markerRect(m_ptHead, true);
}

bool CKavelView::MoveHeadMarker(int x, int y, int z, int w)
{
    // Only an X or Y change repaints. Z and W are only stored, for the jog callback.
    if (x != m_last[0] || y != m_last[1]) {
        // Both the old and the new box are invalidated, so the old marker is erased.
        viewport()->update(markerRect(m_ptHead, true));
        m_ptHead = QPoint(x, y);
        viewport()->update(markerRect(m_ptHead, true));
    }
    m_last = {x, y, z, w};
    return true;
}

void CKavelView::Invalidate()
{
    viewport()->update();
    m_ruler->UpdateStrips();
}

// --- mouse -------------------------------------------------------------------------------------

void CKavelView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const QPoint c = m_doc.MachineToView(m_ptHead, true);
    const int hx = m_head.width() / 2;
    const int hy = m_head.height() / 2;
    // Strictly inside the marker's box: a press on its border is no jog.
    if (c.x() - hx < point.x() && point.x() < c.x() + hx && c.y() - hy < point.y() && point.y() < c.y() + hy) {
        // A copy, because JogByDrag writes the last position into its argument; here that result
        // is not used.
        QPoint machinePt = m_ptHead;
        JogByDrag(machinePt);
        return;
    }
    // The Ctrl state is passed as a flag together with the viewport point.
    m_doc.GetTreeView()->OnViewLButton(*this, event->modifiers() & Qt::ControlModifier, point);
    Invalidate();
}

void CKavelView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Repainted only when the tree view reports a change; the base class still gets the event.
    if (event->button() == Qt::LeftButton && m_doc.GetTreeView()->OnViewDblClk(event->position().toPoint()))
        Invalidate();
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CKavelView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The context menu is requested on release, with the tree item under the point and the
        // global position.
        const model::TreeItem entry = m_doc.GetTreeView()->OnViewRButton(*this, event->position().toPoint());
        emit contextMenuRequested(entry, event->globalPosition().toPoint());
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CKavelView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint machine = m_doc.ViewToMachine(event->position().toPoint(), true);
    m_doc.SetMousePoint(machine);
    emit mouseMoved(machine);
    // When the tree view sets no cursor, the viewport's default cursor returns.
    if (!m_doc.GetTreeView()->OnViewSetCursor(*this, event->position().toPoint(), model::kHitClientArea))
        viewport()->unsetCursor();
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool CKavelView::JogByDrag(QPoint &machinePt)
{
    // Refused, with `machinePt` untouched, when another widget already holds the mouse or no head
    // mover is set.
    if (QWidget::mouseGrabber() || !m_headMover)
        return false;
    // Behind a modal dialog (a pick) the view's window takes no mouse input: the dialog holds
    // the mouse instead, and positions are taken globally.
    QWidget *modal = QApplication::activeModalWidget();
    // A modal window other than the view's own takes the grab; otherwise the viewport does.
    QWidget *grabber = modal && modal->window() != window() ? modal : viewport();

    QEventLoop loop;
    HeadJogFilter filter(
        [&](QPoint global, bool release) {
            // Global to viewport, plus the scroll, gives unscrolled view coordinates, hence
            // ViewToMachine with false; the result is clamped into the field.
            const QPoint view = viewport()->mapFromGlobal(global) + scrollPosition();
            const QPoint p = m_doc.ClampToField(m_doc.ViewToMachine(view, false));
            machinePt = p;
            m_doc.SetMousePoint(p);
            emit mouseMoved(p);
            // Z and W come from the last MoveHeadMarker.
            return m_headMover(p.x(), p.y(), m_last[2], m_last[3], release);
        },
        loop);
    grabber->installEventFilter(&filter);
    grabber->grabMouse();
    grabber->grabKeyboard();
    // Painted at once, before the nested loop starts.
    viewport()->repaint();
    emit headJogStarted();
    // A hidden grabber gets no loop, so the grab is released again at once.
    if (grabber->isVisible())
        loop.exec();
    // Released in reverse order of taking, with the filter removed last.
    grabber->releaseKeyboard();
    grabber->releaseMouse();
    grabber->removeEventFilter(&filter);
    emit headJogEnded();
    return true;
}

void CKavelView::PickPoint(QString &x, QString &y)
{
    // The texts are converted to machine units and the cursor is put on that point, so the jog
    // starts there. The texts are rewritten from `pt` even when the jog is refused.
    QPoint pt(m_doc.TextToMachineX(x), m_doc.TextToMachineY(y));
    const QPoint client = m_doc.MachineToView(pt, true);
    const QPoint screen = viewport()->mapToGlobal(client);
    model::DebugLog(u"x %d, y %d sx %d Sy %d\n", pt.x(), pt.y(), screen.x(), screen.y());
    QCursor::setPos(screen);
    JogByDrag(pt);
    x = m_doc.MachineToTextX(pt.x());
    y = m_doc.MachineToTextY(pt.y());
}

// --- PreviewContext ------------------------------------------------------------------------------

bool CKavelView::RunDrag(model::PreviewDrag &drag)
{
    // Tracker drags run on the viewport with the current scroll position.
    return RunTrackerDrag(*viewport(), scrollPosition(), drag);
}

void CKavelView::TrackFeedback(model::CSeq::TrackPhase phase, const QRect &rect)
{
    // The moving outlines are drawn by the paints; the start and the end change the nodes.
    if (phase == model::CSeq::TrackPhase::Move) {
        // Move outlines are only stored for the paints. Start and end go to the tree view with a
        // painter that draws nothing, and clear the stored outline.
        m_groupFeedback = rect;
    } else {
        m_groupFeedback.reset();
        model::NullPreviewPainter none;
        m_doc.GetTreeView()->OnViewTrackFeedback(none, &m_doc, phase, rect);
    }
    viewport()->update();
}

void CKavelView::ShowRubberBand(const std::optional<QRect> &rect)
{
    // The outline is drawn by the paints, over the job, never into it.
    if (rect == m_rubberBand)
        return;
    m_rubberBand = rect;
    viewport()->update();
}

void CKavelView::SetTrackCursor(int cursor)
{
    // The tracker's cursor code becomes a Qt shape through TrackCursorShape.
    viewport()->setCursor(TrackCursorShape(cursor));
}

} // namespace geometry::ui
