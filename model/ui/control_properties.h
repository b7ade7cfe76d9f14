#pragma once

namespace model::ui {

// The property that holds a control's id, by which the dialogs, their tests and the window tour
// find it.
inline constexpr char kIdProperty[] = "kavelId";

// How long a tooltip of a dialog's controls stays up, in milliseconds.
inline constexpr int kToolTipTime = 30000;

} // namespace model::ui
