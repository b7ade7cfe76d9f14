#pragma once

namespace model::ui {

// How long a tooltip of a dialog's controls stays up, in milliseconds.
inline constexpr int kToolTipTime = 30000;

} // namespace model::ui
