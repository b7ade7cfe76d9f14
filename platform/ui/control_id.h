#pragma once

namespace platform {

// The property that holds a control's id, by which the dialogs, the language table's relabelling,
// the tests and the window tour find it.
inline constexpr char kIdProperty[] = "kavelId";

} // namespace platform
