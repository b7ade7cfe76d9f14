/*
 * Turns an errno value into the system's message, decoded from the locale's encoding.
 */
#include "platform/errno_text.h"

#include <array>
#include <cstring>

namespace platform {

QString ErrnoText(int error)
{
    std::array<char, 256> buffer{};
    return QString::fromLocal8Bit(strerror_r(error, buffer.data(), buffer.size()));
}

} // namespace platform
