#include "geometry/tracked_rescale.h"

#include "model/fixed16.h"
#include "platform/muldiv.h"

#include <cstdlib>
#include <limits>

namespace geometry {

using platform::MulDiv;

namespace {

// value x numerator / denominator with 64-bit factors, rounded half away from zero; none when
// the denominator is 0 or the result does not fit 32 bits.
std::optional<std::int32_t> ScaleBy(std::int32_t value, std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 0)
        return std::nullopt;
    const __int128 product = __int128(value) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const unsigned __int128 num = product < 0 ? (unsigned __int128)(-product) : (unsigned __int128)product;
    const unsigned __int128 den = denominator < 0 ? (unsigned __int128)(-__int128(denominator)) : (unsigned __int128)denominator;
    const unsigned __int128 rounded = (num + den / 2) / den;
    if (rounded > (unsigned __int128)std::numeric_limits<std::int32_t>::max() + (negative ? 1 : 0))
        return std::nullopt;
    return std::int32_t(negative ? -__int128(rounded) : __int128(rounded));
}

} // namespace

void RescaleTrackedItem(const model::MachineGeometry &g, QString *height, QString *aspect, QString &x, QString &y,
                        const StepRect &n, const StepRect &o, bool keepAspect)
{
    const std::int64_t oldHeight = std::int64_t(o.top) - o.bottom;
    const std::int64_t newHeight = std::int64_t(n.top) - n.bottom;
    if (height) {
        model::Fixed16 value = model::ParseFixed(*height);
        if (oldHeight != 0)
            value = ScaleBy(value, newHeight, oldHeight).value_or(value);
        *height = model::FormatFixed(value, 3);
    }
    if (aspect && !keepAspect) {
        model::Fixed16 value = model::ParseFixed(*aspect);
        if (oldHeight != 0 && newHeight != 0) {
            const std::int64_t newWidth = std::int64_t(n.left) - n.right;
            const std::int64_t oldWidth = std::int64_t(o.left) - o.right;
            if (newWidth != 0 && oldWidth != 0) {
                // Both products fit 64 bits: each factor is a difference of two 32-bit values.
                value = ScaleBy(value, newWidth * oldHeight, oldWidth * newHeight).value_or(value);
            }
        }
        *aspect = model::FormatFixed(value, 3);
    }
    const model::Fixed16 dx = MulDiv(n.left - o.left, std::abs(g.fieldX), std::abs(g.stepX));
    const model::Fixed16 dy = MulDiv(n.bottom - o.bottom, std::abs(g.fieldY), std::abs(g.stepY));
    x = model::FormatFixed(model::Fixed16(std::uint32_t(model::ParseFixed(x)) + std::uint32_t(dx)), 3);
    y = model::FormatFixed(model::Fixed16(std::uint32_t(model::ParseFixed(y)) + std::uint32_t(dy)), 3);
}

std::optional<ViewRect> MapRectInGroup(const ViewRect &rect, const ViewRect &oldGroup, const ViewRect &newGroup)
{
    const std::int64_t oldGroupWidth = std::int64_t(oldGroup.right) - oldGroup.left;
    const std::int64_t oldGroupHeight = std::int64_t(oldGroup.bottom) - oldGroup.top;
    if (oldGroupWidth == 0 || oldGroupHeight == 0)
        return std::nullopt;
    const std::int64_t width = std::int64_t(rect.right) - rect.left;
    const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    ViewRect mapped;
    mapped.left = int(rect.left + (std::int64_t(newGroup.left) - oldGroup.left));
    mapped.bottom = int(newGroup.bottom + (std::int64_t(rect.bottom) - oldGroup.bottom));
    mapped.right = int(mapped.left + width * (std::int64_t(newGroup.right) - newGroup.left) / oldGroupWidth);
    mapped.top = int(mapped.bottom - height * (std::int64_t(newGroup.bottom) - newGroup.top) / oldGroupHeight);
    return mapped;
}

} // namespace geometry
