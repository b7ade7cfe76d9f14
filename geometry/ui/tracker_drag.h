#pragma once

#include "model/preview_context.h"

#include <QPoint>
#include <Qt>

class QWidget;

namespace geometry::ui {

// Runs a tracker's drag on the preview widget `view`, as its PreviewContext::RunDrag: captures
// the mouse and keyboard, hands `drag` every mouse position (widget coordinates plus `scroll`,
// the view's scroll position) and ends on the left button's release, on Esc or the right
// button (a cancel) or when the widget loses the capture (hidden or deactivated). Other keys
// are swallowed. False at once when another widget holds the mouse. UI thread only.
bool RunTrackerDrag(QWidget &view, QPoint scroll, model::PreviewDrag &drag);

// The cursor a view shows for a tracker cursor (PreviewContext::SetTrackCursor).
Qt::CursorShape TrackCursorShape(int cursor);

} // namespace geometry::ui
