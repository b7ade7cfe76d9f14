#pragma once

#include <span>

class QWidget;

namespace shell {

// The main window's next-pane and previous-pane commands (F6, Shift+F6): moves the keyboard
// focus from the pane that holds it to the next (or, `backwards`, the previous) of `panes`
// that is shown with some width, round the list; with the focus in none of them, to the first
// (or the last). A pane that takes no focus itself hands it to its first child that does.
// Returns the pane that has the focus now, or null when no pane could take it. UI thread only.
QWidget *MovePaneFocus(std::span<QWidget *const> panes, bool backwards);

} // namespace shell
