#pragma once

#include <QPoint>
#include <QRect>

namespace model {

// The preview view as the job nodes' mouse handling sees it. The preview view implements it;
// its operations run on the UI thread only.
class PreviewContext {
public:
    virtual ~PreviewContext() = default;
    // Asks the view to draw itself again (a node's mark or rectangle changed).
    virtual void Invalidate() = 0;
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

} // namespace model
