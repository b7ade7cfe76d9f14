#pragma once

#include <span>
#include <vector>

namespace shell {

// How wide one pane of the status bar wants to be, in pixels: never narrower than `least`, and
// `preferred` when the bar has room.
struct PaneRoom {
    int least = 0;
    int preferred = 0;
};

// The widths of the status bar's panes, in pane order, in `room` pixels (the gaps between the
// panes already taken off). Every pane gets its least width; what is left widens the message
// pane (the first) to its preferred width, then each other pane in pane order to its own, and
// the rest widens the message pane. So as the bar narrows, the message pane first gives up
// what it does not need for its text, then the other panes give up their spare width from the
// last one on (the machine's status pane, whose spare width is the most, after the panes right
// of it), and the message pane gives up its own last. With less room than the least widths,
// each pane keeps its least width.
std::vector<int> StatusPaneWidths(int room, std::span<const PaneRoom> panes);

} // namespace shell
