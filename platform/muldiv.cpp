#include "platform/muldiv.h"

#include <limits>

namespace platform {

namespace {

// Rounds the magnitude quotient `num` / `den` and gives it the sign, or none beyond 32 bits.
template <typename Wide>
std::optional<std::int32_t> roundedQuotient(Wide num, Wide den, bool negative)
{
    const Wide rounded = (num + den / 2) / den;
    const Wide limit = Wide(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    if (rounded > limit)
        return std::nullopt;
    // The magnitude is at most 2^31 here, so its negation fits.
    return negative ? std::int32_t(-std::int64_t(rounded)) : std::int32_t(rounded);
}

// The magnitude as an unsigned number, so that -2^63 has one too.
std::uint64_t magnitude64(std::int64_t v)
{
    return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
}

} // namespace

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        return -1;
    // Two 32-bit factors always fit 64 bits.
    const std::int64_t product = std::int64_t(a) * b;
    return roundedQuotient(magnitude64(product), magnitude64(c), (product < 0) != (c < 0)).value_or(-1);
}

std::optional<std::int32_t> CheckedMulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    if (c == 0)
        return std::nullopt;
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) {
        // The common case (always with 32-bit factors): |product| <= 2^63 and |c| / 2 <= 2^62,
        // so the rounding sum fits 64 bits and one hardware division does.
        return roundedQuotient(magnitude64(product), magnitude64(c), (product < 0) != (c < 0));
    }
    const __int128 wide = __int128(a) * b;
    using Wide = unsigned __int128;
    // |wide| <= 2^126, |c| <= 2^63.
    return roundedQuotient(static_cast<Wide>(wide < 0 ? -wide : wide), Wide(magnitude64(c)), (wide < 0) != (c < 0));
}

} // namespace platform
