/*
 * Splits the status bar's room in three passes over one vector: each pane's least width, then
 * spare room toward each preferred width in pane order, then any remainder to the first pane.
 */
#include "shell/status_pane_widths.h"

#include <algorithm>

namespace shell {

std::vector<int> StatusPaneWidths(int room, std::span<const PaneRoom> panes)
{
    std::vector<int> widths;
    widths.reserve(panes.size());
    for (const PaneRoom &pane : panes) {
        widths.push_back(pane.least);
        room -= pane.least;
    }
    if (widths.empty())
        return widths;
    for (std::size_t i = 0; i < panes.size() && room > 0; ++i) {
        // Example: room 100, panes {20,50} and {10,30}. After the least widths 70 is left; 30 goes
        // to the first pane and 20 to the second, and the last 20 goes to the first, giving widths
        // 70 and 30.
        const int more = std::min(room, std::max(0, panes[i].preferred - panes[i].least));
        widths[i] += more;
        room -= more;
    }
    widths.front() += std::max(0, room);
    return widths;
}

} // namespace shell
