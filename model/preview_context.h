#pragma once

#include "model/item.h"

#include <QPoint>
#include <QRect>

#include <optional>

namespace model {

class CKavelDoc;

// One mouse drag that the preview view runs for a node's tracker. UI thread only.
class PreviewDrag {
public:
    virtual ~PreviewDrag() = default;
    // The mouse is captured: the drag starts.
    virtual void Begin() = 0;
    // A mouse position in view coordinates (the scroll offset added); `release` for the left
    // button's release, which ends the drag.
    virtual void Move(QPoint viewPoint, bool release) = 0;
    // Esc or the right button: the drag ends without its result.
    virtual void Cancel() = 0;
};

// The preview view as the job nodes' mouse handling sees it. The preview view implements it;
// its operations run on the UI thread only.
class PreviewContext {
public:
    virtual ~PreviewContext() = default;
    // Asks the view to draw itself again (a node's mark or rectangle changed).
    virtual void Invalidate() = 0;
    // The document whose mapping turns view coordinates into machine steps.
    virtual CKavelDoc *GetDocument() = 0;
    // Captures the mouse and hands `drag` every mouse position until the drag ends; false at
    // once when another window holds the capture. A drag that loses the capture ends without
    // a release.
    virtual bool RunDrag(PreviewDrag &drag) = 0;
    // What a tracker's drag reports, for the other selected nodes to follow: Begin with the
    // starting rectangle, Move with each new rectangle and End with the final one (view
    // coordinates; the QRect's right and bottom are the last coordinates inside).
    virtual void TrackFeedback(CSeq::TrackPhase phase, const QRect &rect) = 0;
    // Shows the tracker cursor `cursor`: 0 and 2 the top-left and bottom-right corners, 1 and
    // 3 the other corners, 4 and 6 the top and bottom sides, 5 and 7 the right and left sides,
    // 8 inside (move), 9 on the border between handles.
    virtual void SetTrackCursor(int cursor) = 0;
    // Shows the outline of a rubber band being dragged (view coordinates, the QRect's right
    // and bottom the last coordinates inside), or takes it away with nothing.
    virtual void ShowRubberBand(const std::optional<QRect> &rect) = 0;
};

// The move-and-resize tracker of a graphic node as the tree's preview mouse handling uses it to
// find and select marks. The graphic nodes' tracker implements it; coordinates are view
// coordinates; UI thread only.
class PreviewTracker {
public:
    virtual ~PreviewTracker() = default;
    // The handle under the point: 0 or more on the tracker, negative when the point misses it.
    virtual int HitTest(QPoint point) const = 0;
    // True when the tracker lies wholly inside the rectangle.
    virtual bool IsInRect(const QRect &rect) const = 0;
};

// The client-area hit code with which the view asks a node for its cursor.
inline constexpr unsigned kHitClientArea = 1;

} // namespace model
