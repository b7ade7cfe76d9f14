#pragma once

#include <QString>

namespace platform {

// Hands `text` to the caller as the reason, when it asked for one, and gives false for the
// caller to return.
inline bool Refused(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace platform
