/*
 * Implements a rotatable tracker rectangle for the preview. m_rect is kept in an unrotated frame,
 * and Transform and InverseTransform turn points around m_ptCentre by the stored cosine and sine,
 * to and from the view. Hit tests bring a view point back into that frame and look for the eight
 * handles placed by kHandles; how many of them are active depends on the rectangle's size, and
 * Draw rotates the same handles for the screen. Track finds the handle under the mouse and runs a
 * TrackerDrag. The drag moves that handle's sides with each mouse position, keeps the aspect and a
 * minimum size through AdjustRect, and reports feedback until Finish settles the rectangle.
 */
#include "geometry/track_xfrm.h"

#include "model/preview_painter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace geometry {

namespace {

// SIDE_NONE marks an axis a handle does not move; the first four values index kOpposites.
enum Side { SIDE_LEFT, SIDE_TOP, SIDE_RIGHT, SIDE_BOTTOM, SIDE_NONE };

// One row per handle: the sides that give its X and Y, the centre and handle factors that
// place it, and the handle it becomes when X or Y is inverted.
struct HandleInfo {
    Side xSide;
    Side ySide;
    int centreX;
    int centreY;
    int handleX;
    int handleY;
    int invertX;
    int invertY;
};

// Handles 0 to 3 are corners and 4 to 7 are side middles. A handleX or handleY of -1 pulls the
// handle inside the right or bottom side, and a centreX or centreY of 1 places it halfway along. A
// middle handle's invert entry for the axis it does not move is itself.
constexpr HandleInfo kHandles[8] = {
    {SIDE_LEFT, SIDE_TOP, 0, 0, 0, 0, 1, 3},      // top-left
    {SIDE_RIGHT, SIDE_TOP, 0, 0, -1, 0, 0, 2},    // top-right
    {SIDE_RIGHT, SIDE_BOTTOM, 0, 0, -1, -1, 3, 1}, // bottom-right
    {SIDE_LEFT, SIDE_BOTTOM, 0, 0, 0, -1, 2, 0},  // bottom-left
    {SIDE_LEFT, SIDE_TOP, 1, 0, 0, 0, 4, 6},      // top
    {SIDE_RIGHT, SIDE_TOP, 0, 1, -1, 0, 7, 5},    // right
    {SIDE_LEFT, SIDE_BOTTOM, 1, 0, 0, -1, 6, 4},  // bottom
    {SIDE_LEFT, SIDE_TOP, 0, 1, 0, 0, 5, 7},      // left
};

// Each side's opposite and the sign with which the minimum size is kept from it.
struct RectInfo {
    Side opposite;
    int sign;
};
// Sides are in the order left, top, right, bottom. Left and top are kept at least the minimum
// before their opposite, and right and bottom at least the minimum after it.
constexpr RectInfo kOpposites[4] = {{SIDE_RIGHT, 1}, {SIDE_BOTTOM, 1}, {SIDE_LEFT, -1}, {SIDE_TOP, -1}};

int &side(ViewRect &r, Side s)
{
    switch (s) {
    case SIDE_LEFT: return r.left;
    case SIDE_TOP: return r.top;
    case SIDE_RIGHT: return r.right;
    // Any other value, SIDE_NONE included, gives bottom; the callers shown here test SIDE_NONE
    // before calling.
    default: return r.bottom;
    }
}

int sideOf(const ViewRect &r, Side s)
{
    // Reads through the same switch; nothing is written through the cast.
    return side(const_cast<ViewRect &>(r), s);
}

ViewRect inflated(ViewRect r, int dx, int dy)
{
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
    return r;
}

int truncated(float value)
{
    // Rotated coordinates truncate toward zero, so both -0.7 and 0.7 give 0.
    return int(std::trunc(value));
}

} // namespace

struct CTrackXfrm::ModifyPointers {
    Side xSide;
    Side ySide;
    QPoint reference;
};

CTrackXfrm::ModifyPointers CTrackXfrm::GetModifyPointers(const ViewRect &r, int handle)
{
    // A hit inside is handled as handle 0, so left and top move; the drag then restores the size,
    // and the whole rectangle moves.
    if (handle == CTrackXfrm::kHitInside)
        handle = 0;
    const HandleInfo &info = kHandles[handle];
    // An axis whose invert entry is the handle itself is not moved by that handle, and its
    // reference is the rectangle's middle; otherwise the reference is the moved side. Example:
    // handle 4 (top) moves only the top side, and its reference X is left + width/2.
    ModifyPointers m{info.invertX == handle ? SIDE_NONE : info.xSide, info.invertY == handle ? SIDE_NONE : info.ySide,
                     {}};
    m.reference.setX(m.xSide == SIDE_NONE ? r.left + std::abs(r.right - r.left) / 2 : sideOf(r, m.xSide));
    m.reference.setY(m.ySide == SIDE_NONE ? r.top + std::abs(r.bottom - r.top) / 2 : sideOf(r, m.ySide));
    return m;
}

ViewRect NormalizedRect(const ViewRect &r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

bool RectContains(const ViewRect &r, QPoint p)
{
    // The test is half-open: points on the right and bottom edges are outside.
    return r.left <= p.x() && p.x() < r.right && r.top <= p.y() && p.y() < r.bottom;
}

QRect ToQRect(const ViewRect &r)
{
    QRect q;
    // ViewRect's right and bottom are exclusive and QRect's are inclusive, hence the -1 here and
    // the +1 in FromQRect.
    q.setCoords(r.left, r.top, r.right - 1, r.bottom - 1);
    return q;
}

ViewRect FromQRect(const QRect &r)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    r.getCoords(&x1, &y1, &x2, &y2);
    return {x1, y1, x2 + 1, y2 + 1};
}

CTrackXfrm::CTrackXfrm()
{
    SetHandleSize(kHandleSize);
}

void CTrackXfrm::SetHandleSize(int size)
{
    // The minimum size is two handles in each direction.
    m_sizeHandle = QSize(size, size);
    m_sizeMin = QSize(2 * size, 2 * size);
}

QPoint CTrackXfrm::Transform(QPoint p) const
{
    const float dx = float(p.x() - m_ptCentre.x());
    const float dy = float(p.y() - m_ptCentre.y());
    // Rotates in float around m_ptCentre and truncates. InverseTransform turns by the opposite
    // angle, so a round trip can be off by one from truncation.
    return {truncated(m_fCos * dx - m_fSin * dy) + m_ptCentre.x(), truncated(m_fCos * dy + m_fSin * dx) + m_ptCentre.y()};
}

QPoint CTrackXfrm::InverseTransform(QPoint p) const
{
    const float dx = float(p.x() - m_ptCentre.x());
    const float dy = float(p.y() - m_ptCentre.y());
    return {truncated(m_fCos * dx + m_fSin * dy) + m_ptCentre.x(), truncated(m_fCos * dy - m_fSin * dx) + m_ptCentre.y()};
}

QSize CTrackXfrm::GetHandleSize(const ViewRect &r) const
{
    QSize size = m_sizeHandle;
    // Handles drawn inside shrink to at most half the rectangle's width or height; outside handles
    // keep their size. With 8-pixel handles, a 10-wide rectangle gets 5-wide handles.
    if (!(m_nAppearance & RESIZE_OUTSIDE)) {
        const int width = std::abs(r.right - r.left);
        const int height = std::abs(r.bottom - r.top);
        if (size.width() * 2 > width)
            size.setWidth(width / 2);
        if (size.height() * 2 > height)
            size.setHeight(height / 2);
    }
    return size;
}

unsigned CTrackXfrm::GetHandleMask() const
{
    // Bits follow kHandles. 0x0F gives the corners and is always set. 0x50 gives the top and
    // bottom middles when the width exceeds three handles by more than 4, and 0xA0 gives the right
    // and left middles likewise for the height.
    unsigned mask = 0x0F;
    if (std::abs(m_rect.right - m_rect.left) - 3 * m_sizeHandle.width() > 4)
        mask |= 0x50;
    if (std::abs(m_rect.bottom - m_rect.top) - 3 * m_sizeHandle.height() > 4)
        mask |= 0xA0;
    return mask;
}

int CTrackXfrm::NormalizeHit(int hit) const
{
    // Negative codes and codes from kHitInside up pass unchanged. A handle is swapped through the
    // invert table for each inverted axis; with right < left, handle 0 becomes 1.
    if (hit < 0 || hit >= kHitInside)
        return hit;
    if (m_rect.right < m_rect.left)
        hit = kHandles[hit].invertX;
    if (m_rect.bottom < m_rect.top)
        hit = kHandles[hit].invertY;
    return hit;
}

ViewRect CTrackXfrm::GetTrueRect() const
{
    ViewRect r = NormalizedRect(m_rect);
    // Outside handles and a hatched border widen the area by the handle size less one, and a line
    // border adds one more.
    if (m_nAppearance & (RESIZE_OUTSIDE | HATCHED_BORDER)) {
        const QSize size = GetHandleSize(m_rect);
        r = inflated(r, size.width() - 1, size.height() - 1);
    }
    if (m_nAppearance & (SOLID_LINE | DOTTED_LINE))
        r = inflated(r, 1, 1);
    return r;
}

ViewRect CTrackXfrm::GetHandleRect(int handle) const
{
    ViewRect r = NormalizedRect(m_rect);
    if (m_nAppearance & (SOLID_LINE | DOTTED_LINE))
        r = inflated(r, 1, 1);
    // Handles are placed on the normalized rectangle, so the handle index is normalized to match.
    const HandleInfo &info = kHandles[NormalizeHit(handle)];
    const QSize size = GetHandleSize(m_rect);
    if (m_nAppearance & RESIZE_OUTSIDE)
        r = inflated(r, size.width() - 1, size.height() - 1);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    ViewRect h;
    // Example: for a 100-wide rectangle starting at 0 with 10-pixel handles, handle 4 starts at 0
    // + 0 + (100 - 10)/2 = 45 and handle 1 at 100 - 10 = 90.
    h.left = sideOf(r, info.xSide) + info.handleX * size.width() + info.centreX * (width - size.width()) / 2;
    h.top = sideOf(r, info.ySide) + info.handleY * size.height() + info.centreY * (height - size.height()) / 2;
    h.right = h.left + size.width();
    h.bottom = h.top + size.height();
    return h;
}

int CTrackXfrm::HitTestHandles(QPoint p) const
{
    if (!RectContains(GetTrueRect(), p))
        return kHitNothing;
    const unsigned mask = GetHandleMask();
    // Lower indices win, so a corner beats a side middle where the two overlap.
    for (int i = 0; i < 8; ++i) {
        if ((mask & (1u << i)) && RectContains(GetHandleRect(i), p))
            return i;
    }
    // With a hatched border, any point in the true rectangle counts as inside; otherwise only the
    // rectangle grown by one pixel does.
    if (m_nAppearance & HATCHED_BORDER)
        return kHitInside;
    return RectContains(inflated(NormalizedRect(m_rect), 1, 1), p) ? kHitInside : kHitNothing;
}

int CTrackXfrm::HitTest(QPoint viewPoint) const
{
    const QPoint q = InverseTransform(viewPoint);
    if (!RectContains(GetTrueRect(), q))
        return kHitNothing;
    // A tracker without resize handles only tells inside from outside.
    if (!(m_nAppearance & (RESIZE_INSIDE | RESIZE_OUTSIDE)))
        return kHitInside;
    return HitTestHandles(q);
}

bool CTrackXfrm::IsInRect(const QRect &rect) const
{
    const QPoint corners[] = {{m_rect.left, m_rect.top}, {m_rect.right, m_rect.top}, {m_rect.right, m_rect.bottom},
                              {m_rect.left, m_rect.bottom}};
    // The tracker is in rect only when each of its four rotated corners is.
    for (const QPoint corner : corners) {
        if (!rect.contains(Transform(corner)))
            return false;
    }
    return true;
}

int CTrackXfrm::SetCursor(QPoint &point) const
{
    // point is rewritten in place to the unrotated frame.
    point = InverseTransform(point);
    int hit = HitTestHandles(point);
    if (hit < 0)
        return kHitNothing;
    hit = NormalizeHit(hit);
    // An inside hit that lies outside m_rect, on the hatched border, is reported as the border.
    if (hit == kHitInside && !RectContains(m_rect, point) && (m_nAppearance & HATCHED_BORDER))
        hit = kHitBorder;
    return hit;
}

void CTrackXfrm::AdjustRect(int handle, const QSize &start)
{
    if (handle == kHitInside)
        return;
    const std::int64_t cx0 = start.width(), cy0 = start.height();
    if (handle < 4) {
        const std::int64_t w = std::int64_t(m_rect.right) - m_rect.left;
        const std::int64_t h = std::int64_t(m_rect.bottom) - m_rect.top;
        // Corner handles keep the starting proportions, compared in 64 bits: the axis that grew
        // more relative to the start decides the other. Example: started at 100×50, now 200×60;
        // 50·200 = 10000 is more than 100·60 = 6000, so the height becomes 50·200/100 = 100,
        // moving top for handles 0 and 1 and bottom for 2 and 3.
        if (cx0 != 0 && std::llabs(cy0 * w) > std::llabs(cx0 * h)) {
            const int height = int(cy0 * w / cx0);
            if (handle < 2)
                m_rect.top = m_rect.bottom - height;
            else
                m_rect.bottom = m_rect.top + height;
        } else if (cy0 != 0) {
            const int width = int(cx0 * h / cy0);
            if (handle == 0 || handle == 3)
                m_rect.left = m_rect.right - width;
            else
                m_rect.right = m_rect.left + width;
        }
    }
    const ModifyPointers moved = GetModifyPointers(m_rect, handle);
    const auto keepMinimum = [this](Side s, int extent, int minimum) {
        // Without inversion, a negative extent also counts as too small, which puts the side back
        // on the proper side of its opposite at the minimum distance.
        const int aw = m_bAllowInvert ? std::abs(extent) : extent;
        if (aw >= minimum)
            return;
        // unit carries the extent's sign. Example: right moved to 5 with left at 0 and a minimum
        // of 20; right is a -1 side, so it becomes 0 + 20 = 20.
        const int unit = aw == 0 ? 1 : extent / aw;
        const RectInfo &info = kOpposites[s];
        side(m_rect, s) = sideOf(m_rect, info.opposite) - info.sign * minimum * unit;
    };
    if (moved.xSide != SIDE_NONE)
        keepMinimum(moved.xSide, m_rect.right - m_rect.left, m_sizeMin.width());
    if (moved.ySide != SIDE_NONE)
        keepMinimum(moved.ySide, m_rect.bottom - m_rect.top, m_sizeMin.height());
}

std::array<QPoint, 5> CTrackXfrm::Outline(const ViewRect &r) const
{
    // The outline is closed: five points that end where they start.
    return {Transform({r.left, r.bottom}), Transform({r.left, r.top}), Transform({r.right, r.top}),
            Transform({r.right, r.bottom}), Transform({r.left, r.bottom})};
}

void CTrackXfrm::Draw(model::PreviewPainter &painter) const
{
    const ViewRect r = NormalizedRect(m_rect);
    if (m_nAppearance & (SOLID_LINE | DOTTED_LINE)) {
        // The line frame is drawn as a plain rectangle, one pixel out, without the rotation.
        painter.SetPen(model::PreviewPen::TrackerLine);
        painter.DrawRect(ToQRect(inflated(r, 1, 1)));
    }
    if (m_nAppearance & HATCH_INSIDE) {
        // Unrotated, a pixel inside the rectangle's top and left edges and its right and bottom.
        painter.SetPen(model::PreviewPen::TrackerHatch);
        painter.DrawRect(ToQRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}));
    }
    if (m_nAppearance & HATCHED_BORDER) {
        painter.SetPen(model::PreviewPen::TrackerBorder);
        // The hatched border is drawn rotated, two pixels outside the rectangle.
        DrawOutline(painter, inflated(r, 2, 2));
    }
    if (m_nAppearance & (RESIZE_INSIDE | RESIZE_OUTSIDE)) {
        painter.SetPen(model::PreviewPen::TrackerHandle);
        const unsigned mask = GetHandleMask();
        for (int i = 0; i < 8; ++i) {
            if (!(mask & (1u << i)))
                continue;
            const ViewRect h = GetHandleRect(i);
            // Each handle is drawn as a closed, rotated polyline that starts and ends at its top
            // right.
            const std::array<QPoint, 5> points{Transform({h.right, h.top}), Transform({h.left, h.top}),
                                               Transform({h.left, h.bottom}), Transform({h.right, h.bottom}),
                                               Transform({h.right, h.top})};
            painter.DrawPolyline(points);
        }
    }
}

void CTrackXfrm::DrawOutline(model::PreviewPainter &painter, const ViewRect &r) const
{
    painter.DrawPolyline(Outline(r));
}

void CTrackXfrm::DrawTrackerRect(const ViewRect *rect, model::PreviewContext &view)
{
    // The last rectangle is kept normalized, or cleared for nullptr; either way the view is asked
    // to repaint.
    if (rect)
        m_rectLast = NormalizedRect(*rect);
    else
        m_rectLast.reset();
    view.Invalidate();
}

// The drag of one handle: each mouse position (turned back into the unrotated frame) moves the
// handle's sides; the rectangle reported keeps the new size with its left-bottom corner moved
// by that corner's movement on the screen.
class TrackerDrag : public model::PreviewDrag {
public:
    // m_diff keeps the distance from the grab point to the handle's reference, so the handle does
    // not jump to the mouse.
    TrackerDrag(CTrackXfrm &tracker, model::PreviewContext &view, int handle, QPoint start)
        : m_tracker(tracker), m_view(view), m_handle(handle), m_saved(tracker.m_rect),
          m_sizeStart(tracker.m_rect.right - tracker.m_rect.left, tracker.m_rect.bottom - tracker.m_rect.top),
          m_pointers(CTrackXfrm::GetModifyPointers(tracker.m_rect, handle)), m_diff(start - m_pointers.reference)
    {
    }

    void Move(QPoint viewPoint, bool release) override
    {
        ViewRect &r = m_tracker.m_rect;
        const ViewRect old = r;
        const QPoint m = m_tracker.InverseTransform(viewPoint) - m_diff;
        if (m_pointers.xSide != SIDE_NONE)
            side(r, m_pointers.xSide) = m.x();
        if (m_pointers.ySide != SIDE_NONE)
            side(r, m_pointers.ySide) = m.y();
        // From inside, only left and top were set; right and bottom follow at the starting size.
        if (m_handle == CTrackXfrm::kHitInside) {
            r.right = r.left + m_sizeStart.width();
            r.bottom = r.top + m_sizeStart.height();
        }
        m_tracker.AdjustRect(m_handle, m_sizeStart);
        // The feedback rectangle is screen-aligned. Its left-bottom corner moves as far as the
        // rotated left-bottom corner moved, and its size is the new unrotated size.
        const QPoint shift = m_tracker.Transform({r.left, r.bottom}) - m_tracker.Transform({m_saved.left, m_saved.bottom});
        const int width = r.right - r.left, height = r.bottom - r.top;
        m_feedback.left = m_saved.left + shift.x();
        m_feedback.bottom = m_saved.bottom + shift.y();
        m_feedback.right = m_feedback.left + width;
        m_feedback.top = m_feedback.bottom - height;
        const bool changed = !(r == old);
        if ((changed || release) && !release)
            m_moved = true;
        // Release ends the feedback. Other positions report, and redraw the outline, only when the
        // rectangle changed.
        if (release) {
            m_view.TrackFeedback(model::CSeq::TrackPhase::End, ToQRect(m_feedback));
        } else if (changed) {
            m_view.TrackFeedback(model::CSeq::TrackPhase::Move, ToQRect(m_feedback));
            m_tracker.DrawTrackerRect(&r, m_view);
        }
    }

    void Begin() override { m_view.TrackFeedback(model::CSeq::TrackPhase::Begin, ToQRect(m_saved)); }

    void Cancel() override { m_cancelled = true; }

    // The rectangle that stays after the drag ended, its outline gone; true when it differs
    // from the start.
    bool Finish()
    {
        m_tracker.DrawTrackerRect(nullptr, m_view);
        ViewRect &r = m_tracker.m_rect;
        // A cancelled drag, or one that never changed the rectangle, restores the start.
        r = m_cancelled || !m_moved ? m_saved : m_feedback;
        return !(r == m_saved);
    }

private:
    CTrackXfrm &m_tracker;
    model::PreviewContext &m_view;
    int m_handle;
    // The rectangle as it was before the drag.
    ViewRect m_saved;
    QSize m_sizeStart;
    CTrackXfrm::ModifyPointers m_pointers;
    QPoint m_diff;
    // The rectangle reported to the view; Finish adopts it.
    ViewRect m_feedback;
    bool m_moved = false;
    bool m_cancelled = false;
};

bool CTrackXfrm::Track(model::PreviewContext &view, QPoint viewPoint, bool allowInvert)
{
    const QPoint q = InverseTransform(viewPoint);
    const int handle = HitTestHandles(q);
    // Middle handles may change the aspect; corners and other hits keep it.
    m_bKeepAspect = !(handle >= 4 && handle < 8);
    if (handle < 0)
        return false;
    m_bAllowInvert = allowInvert;
    return TrackHandle(handle, view, q);
}

bool CTrackXfrm::TrackHandle(int handle, model::PreviewContext &view, QPoint point)
{
    TrackerDrag drag(*this, view, handle, point);
    // When the view does not run the drag to its end, the result is false and Finish is not
    // called.
    if (!view.RunDrag(drag))
        return false;
    return drag.Finish();
}

} // namespace geometry
