#include "platform/muldiv.h"

#include <limits>

namespace platform {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        return -1;
    const std::int64_t product = std::int64_t(a) * b;
    const bool negative = (product < 0) != (c < 0);
    // Magnitudes fit: |product| <= 2^62, |c| <= 2^31.
    const std::uint64_t num = product < 0 ? std::uint64_t(-product) : std::uint64_t(product);
    const std::uint64_t den = c < 0 ? std::uint64_t(-std::int64_t(c)) : std::uint64_t(c);
    const std::uint64_t rounded = (num + den / 2) / den;
    const std::int64_t result = negative ? -std::int64_t(rounded) : std::int64_t(rounded);
    if (result < std::numeric_limits<std::int32_t>::min()
        || result > std::numeric_limits<std::int32_t>::max())
        return -1;
    return std::int32_t(result);
}

} // namespace platform
