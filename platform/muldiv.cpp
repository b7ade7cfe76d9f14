#include "platform/muldiv.h"

#include <limits>

namespace platform {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    return CheckedMulDiv(a, b, c).value_or(-1);
}

std::optional<std::int32_t> CheckedMulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    if (c == 0)
        return std::nullopt;
    const __int128 product = __int128(a) * b;
    const bool negative = (product < 0) != (c < 0);
    // Magnitudes fit: |product| <= 2^126, |c| <= 2^63.
    const auto num = static_cast<unsigned __int128>(product < 0 ? -product : product);
    const auto den = static_cast<unsigned __int128>(c < 0 ? -__int128(c) : __int128(c));
    using Wide = unsigned __int128;
    const Wide rounded = (num + den / 2) / den;
    const Wide limit = Wide(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    if (rounded > limit)
        return std::nullopt;
    return std::int32_t(negative ? -__int128(rounded) : __int128(rounded));
}

} // namespace platform
