#pragma once

#include "model/item.h"
#include "model/preview_context.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>

#include <array>
#include <functional>
#include <optional>

namespace model {
class CKavelDoc;
}

namespace geometry::ui {

class CRulerWnd;

// The job view: the current machine's marking field to scale, the job drawn by its nodes
// through the tree's preview walk, and the head marker at the last head position reported.
// It zooms in fixed steps, keeps the document's mapping between machine steps and view
// coordinates current (view coordinates: pixels of the zoomed field from its top-left corner,
// whatever the scrolling), lets the operator jog the machine by dragging the head marker and
// the mark dialogs pick a point. Its rulers hold it: the frame puts Pane() where the view
// goes. UI thread only.
class CKavelView : public QAbstractScrollArea, public model::PreviewContext {
    Q_OBJECT
public:
    // Moves the head of the frame's current machine during a jog: to (x, y) in machine steps
    // with the other axes at z and w, `stop` on the last move. False when the machine refused,
    // which ends the jog.
    using HeadMover = std::function<bool(int x, int y, int z, int w, bool stop)>;

    // The view inside a new ruler pane; `parent` becomes the pane's parent.
    explicit CKavelView(model::CKavelDoc &doc, QWidget *parent = nullptr);
    ~CKavelView() override;

    // The pane with the rulers that holds the view: the widget to place in the frame.
    QWidget *Pane() const;
    CRulerWnd *Ruler() const { return m_ruler; }
    // Without a head mover the head marker cannot be dragged.
    void SetHeadMover(HeadMover mover) { m_headMover = std::move(mover); }

    // --- zoom ------------------------------------------------------------------------------
    int ZoomIndex() const { return m_nZoom; }
    bool CanZoomIn() const;
    bool CanZoomOut() const;
    void ZoomIn();
    void ZoomOut();
    // Back to the whole field (zoom index 0), with new ruler metrics.
    void ZoomReset();
    // The size of the zoomed field in view coordinates.
    QSize FieldSize() const { return m_sizeTotal; }

    // --- head marker -----------------------------------------------------------------------
    // A new head position in machine steps: the marker moves unless X and Y are those of the
    // last position; Z and W are kept for the next jog. Returns true.
    bool MoveHeadMarker(int x, int y, int z, int w);
    // Where the marker stands, in machine steps ((-100, -100) before any report).
    QPoint HeadPoint() const { return m_ptHead; }
    // The marker's box in the view's client coordinates.
    QRect HeadMarkerRect() const;

    // Draws the field (white, the rest of `viewRect` in the window's shade), the job and the
    // head marker in view coordinates (the painter's origin at the field's top-left corner), with
    // the document's mapping made current first.
    // Nothing but the field while the document loads. What the nodes report they could not
    // draw is shown in message boxes after the drawing, from the event loop.
    void Render(QPainter &painter, const QRect &viewRect);

    // --- picking and jogging ---------------------------------------------------------------
    // Lets the operator drag the head from the point of the texts `x`, `y` (parameter texts):
    // the cursor is put there, the head follows the drag and stops on release; the texts then
    // hold the point reached (the point they held when no drag could start).
    void PickPoint(QString &x, QString &y);
    // The head-drag loop: captures the mouse; each move (clamped to the field) becomes the
    // document's mouse point and a head move through the head mover, the release a final one
    // with stop. Esc ends it without a move, as do a refused move and a lost capture.
    // `machinePt` ends at the last point moved to. False at once, with `machinePt` unchanged,
    // when another widget holds the mouse or no head mover is set.
    bool JogByDrag(QPoint &machinePt);

    // --- PreviewContext ----------------------------------------------------------------------
    void Invalidate() override;
    model::CKavelDoc *GetDocument() override { return &m_doc; }
    bool RunDrag(model::PreviewDrag &drag) override;
    void TrackFeedback(model::CSeq::TrackPhase phase, const QRect &rect) override;
    void SetTrackCursor(int cursor) override;
    void ShowRubberBand(const std::optional<QRect> &rect) override;

signals:
    // The mouse is over the field at this point in machine steps (also while jogging).
    void mouseMoved(QPoint machine);
    // A head jog started or ended: the frame follows the head's position meanwhile.
    void headJogStarted();
    void headJogEnded();
    // A right click asks for the context menu of `entry` (null: the menu without an entry)
    // at the screen point.
    void contextMenuRequested(model::TreeItem entry, QPoint screen);
    // The zoom index changed (the zoom commands' enabled states follow it).
    void zoomChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint scrollPosition() const;
    // The scroll size from the zoom table and the client size.
    void SetZoom();
    void setZoomIndex(int index);
    void updateScrollBars();
    // Rewrites the document's mapping from the zoom and scroll position.
    void prepareMapping();
    QRect markerRect(QPoint machine, bool scrolled) const;

    model::CKavelDoc &m_doc;
    CRulerWnd *m_ruler;
    QSize m_sizeTotal;
    QPoint m_ptHead{-100, -100};
    QImage m_head;
    int m_nZoom = 0;
    std::array<int, 4> m_last{-1, -1, -1, -1}; // X, Y, Z, W
    HeadMover m_headMover;
    // The rectangle of a group move in progress, whose outlines each paint draws.
    std::optional<QRect> m_groupFeedback;
    // The rubber band being dragged, which each paint outlines.
    std::optional<QRect> m_rubberBand;
};

} // namespace geometry::ui
