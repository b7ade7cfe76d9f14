#pragma once

#include <QString>

namespace platform {

// The system's text for an errno value, in the user's language. Safe to call from any thread.
QString ErrnoText(int error);

} // namespace platform
