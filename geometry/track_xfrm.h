#pragma once

#include "geometry/tracked_rescale.h"
#include "model/preview_context.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <optional>

namespace model {
class PreviewPainter;
}

namespace geometry {

// The rectangle tracker of the graphic marks: the mark's box in view coordinates (no scroll
// offset), turned about a centre by the mark's rotation, with eight resize handles. Points
// that come in are turned back into the box's own unrotated frame; points that are drawn are
// turned forward. The hit tests, cursor choice, resize rules and the drag are plain
// computations; the view runs the mouse capture (PreviewContext::RunDrag). UI thread only.
class CTrackXfrm : public model::PreviewTracker {
public:
    // Appearance flags.
    enum : unsigned {
        SOLID_LINE = 1,
        DOTTED_LINE = 2,
        HATCHED_BORDER = 4,
        RESIZE_INSIDE = 8,
        RESIZE_OUTSIDE = 16,
        HATCH_INSIDE = 32,
    };
    // Hit codes besides the handles 0 to 7 (corners from the top-left clockwise, then the
    // top, right, bottom and left sides).
    static constexpr int kHitNothing = -1;
    static constexpr int kHitInside = 8;
    static constexpr int kHitBorder = 9; // on the hatched border between handles: cursor only
    // The handle size: the platform's in-place border width (4) plus one.
    static constexpr int kHandleSize = 5;

    CTrackXfrm();

    // --- state --------------------------------------------------------------------------------
    unsigned m_nAppearance = 0;
    ViewRect m_rect;                // may be inverted while a drag allows it
    QSize m_sizeMin;                // twice the handle size on each axis
    QSize m_sizeHandle;
    QPoint m_ptCentre;
    bool m_bKeepAspect = false;     // after Track: true unless the drag began on a side handle
    float m_fCos = 1.0f;            // a tracker never drawn is not rotated
    float m_fSin = 0.0f;            // the negated sine, as the geometry builders give it
    bool m_bAllowInvert = false;
    // The outline a drag shows where the rectangle now is (normalised), none while no drag
    // runs; the paints draw it over the job.
    std::optional<ViewRect> m_rectLast;

    // Both handle sizes := `size`.
    void SetHandleSize(int size);

    // --- rotation -------------------------------------------------------------------------------
    // Turns a point of the unrotated frame into the view (single precision, truncated).
    QPoint Transform(QPoint p) const;
    // Turns a view point back into the unrotated frame.
    QPoint InverseTransform(QPoint p) const;

    // --- handles and hit tests ------------------------------------------------------------------
    // The handle size for `r`: without resize outside, at most half the width and height.
    QSize GetHandleSize(const ViewRect &r) const;
    // Bits 0 to 7: which handles the current rectangle shows (side handles only on a box wide
    // or high enough).
    unsigned GetHandleMask() const;
    // The handle a hit on an inverted rectangle stands for.
    int NormalizeHit(int hit) const;
    // The normalised rectangle with everything drawn around it.
    ViewRect GetTrueRect() const;
    // The unrotated rectangle of handle `handle`.
    ViewRect GetHandleRect(int handle) const;
    // The hit code of a point of the unrotated frame.
    int HitTestHandles(QPoint p) const;
    // The hit code of a view point: -1 off the tracker, 0 to 7 a handle, 8 inside.
    int HitTest(QPoint viewPoint) const override;
    // True when the four turned corners lie in `rect` (view coordinates, QRect edges).
    bool IsInRect(const QRect &rect) const override;
    // The cursor for a view point (0 to 9, the hit codes with 9 on the border), or -1 for none,
    // which the view then sets. `point` is replaced by its inverse transform.
    int SetCursor(QPoint &point) const;

    // --- resizing -------------------------------------------------------------------------------
    // Keeps a corner drag at the aspect ratio of `start` (the size when the drag began) and
    // every dragged axis at the minimum size (past the opposite side only when inversion is
    // allowed).
    void AdjustRect(int handle, const QSize &start);
    // The sides a drag of `handle` moves (none for the axis of a side handle) and the point it
    // grabs, on `r`. The inside moves like the top-left corner.
    struct ModifyPointers;
    static ModifyPointers GetModifyPointers(const ViewRect &r, int handle);

    // --- drawing --------------------------------------------------------------------------------
    // The closed outline of `r`, turned: left-bottom, left-top, right-top, right-bottom,
    // left-bottom.
    std::array<QPoint, 5> Outline(const ViewRect &r) const;
    // Draws the outline and handles the appearance asks for.
    void Draw(model::PreviewPainter &painter) const;
    // Draws the turned outline of `r` with the painter's current pen.
    void DrawOutline(model::PreviewPainter &painter, const ViewRect &r) const;
    // The drag's feedback: the outline of `rect` (none: no outline) becomes the one the paints
    // show, and `view` is asked to paint.
    void DrawTrackerRect(const ViewRect *rect, model::PreviewContext &view);

    // --- dragging -------------------------------------------------------------------------------
    // Runs a drag from `viewPoint` in `view` (which reports each step with TrackFeedback);
    // true when the rectangle changed. The rectangle that results has the new size and its
    // left-bottom corner moved by the on-screen movement of that corner, so a turned mark's
    // insert point follows the mouse. False at once when the point misses the tracker or the
    // view cannot capture the mouse; Esc or the right button restore the rectangle.
    bool Track(model::PreviewContext &view, QPoint viewPoint, bool allowInvert);
    // Runs the drag of `handle` from `point` (in the unrotated frame) in `view`; true when the
    // rectangle changed.
    bool TrackHandle(int handle, model::PreviewContext &view, QPoint point);
};

// Normalised: left <= right and top <= bottom.
ViewRect NormalizedRect(const ViewRect &r);
// Half-open: left <= x < right and top <= y < bottom.
bool RectContains(const ViewRect &r, QPoint p);
// QRect with the rectangle's edges (right and bottom are the first coordinates outside) and back.
QRect ToQRect(const ViewRect &r);
ViewRect FromQRect(const QRect &r);

} // namespace geometry
