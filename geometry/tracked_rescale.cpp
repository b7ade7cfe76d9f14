/*
 * Rewrites a mark's field texts after its tracked rectangle changes, and maps a grouped mark's
 * rectangle when its group is dragged. RescaleTrackedItem parses each text as 16.16 fixed point,
 * scales or shifts it with 64-bit arithmetic and CheckedMulDiv, and writes it back with three
 * decimals. Wherever a result would not fit, the old value is kept. MapRectInGroup stands on its
 * own and uses no machine geometry.
 */
#include "geometry/tracked_rescale.h"

#include "model/fixed16.h"
#include "platform/muldiv.h"

#include <limits>

namespace geometry {

using platform::CheckedMulDiv;

namespace {

// A 16.16 coordinate moved by `delta`; a sum that 16.16 cannot hold leaves it where it was.
model::Fixed16 movedBy(model::Fixed16 value, std::int64_t delta)
{
    // The sum is formed in 64 bits so that the addition cannot overflow before the range check; a
    // value at the 16.16 maximum moved by 1 comes back unchanged.
    const std::int64_t moved = std::int64_t(value) + delta;
    if (moved < std::numeric_limits<model::Fixed16>::min() || moved > std::numeric_limits<model::Fixed16>::max())
        return value;
    return model::Fixed16(moved);
}

} // namespace

void RescaleTrackedItem(const model::MachineGeometry &g, QString *height, QString *aspect, QString &x, QString &y,
                        const StepRect &n, const StepRect &o, bool keepAspect)
{
    // Top minus bottom, because `top` holds the larger Y; 64 bits because the difference of two
    // 32-bit values can exceed 32 bits.
    const std::int64_t oldHeight = std::int64_t(o.top) - o.bottom;
    const std::int64_t newHeight = std::int64_t(n.top) - n.bottom;
    if (height) {
        model::Fixed16 value = model::ParseFixed(*height);
        // Example: a height of 2 with the height going from 100 to 150 steps gives 2 × 150 / 100 =
        // 3, written as 3.000. An old height of zero keeps the parsed value.
        if (oldHeight != 0)
            value = CheckedMulDiv(value, newHeight, oldHeight).value_or(value);
        *height = model::FormatFixed(value, 3);
    }
    if (aspect && !keepAspect) {
        model::Fixed16 value = model::ParseFixed(*aspect);
        if (oldHeight != 0 && newHeight != 0) {
            // Both widths are taken the same way round, so their sign cancels. The factor is
            // (newWidth / oldWidth) / (newHeight / oldHeight), formed as one division: 100 → 200
            // wide at a constant height of 50 gives 200·50 / (100·50) = 2.
            const std::int64_t newWidth = std::int64_t(n.left) - n.right;
            const std::int64_t oldWidth = std::int64_t(o.left) - o.right;
            // Each factor is a difference of two 32-bit values, so a product can need 65 bits;
            // a change that large keeps the aspect.
            std::int64_t numerator = 0, denominator = 0;
            // A zero width, an overflowing product or a failed division leaves the aspect as
            // parsed.
            if (newWidth != 0 && oldWidth != 0 && !__builtin_mul_overflow(newWidth, oldHeight, &numerator)
                && !__builtin_mul_overflow(oldWidth, newHeight, &denominator))
                value = CheckedMulDiv(value, numerator, denominator).value_or(value);
        }
        *aspect = model::FormatFixed(value, 3);
    }
    using model::Magnitude;
    // MulDiv's -1 for a machine without steps, as the conversions give it everywhere; a
    // displacement beyond 32 bits leaves the coordinate where it was.
    const auto displacement = [](std::int64_t steps, std::int32_t field, std::int32_t step) -> std::int64_t {
        if (step == 0)
            return -1;
        return CheckedMulDiv(steps, field, step).value_or(0);
    };
    // X follows the left edge and Y the bottom edge. Example: the left edge moving 10 steps with
    // field and step magnitudes 200 and 100 adds 20 to the raw 16.16 value of x.
    const std::int64_t dx = displacement(std::int64_t(n.left) - o.left, Magnitude(g.FieldX), Magnitude(g.StepX));
    const std::int64_t dy = displacement(std::int64_t(n.bottom) - o.bottom, Magnitude(g.FieldY), Magnitude(g.StepY));
    x = model::FormatFixed(movedBy(model::ParseFixed(x), dx), 3);
    y = model::FormatFixed(movedBy(model::ParseFixed(y), dy), 3);
}

std::optional<ViewRect> MapRectInGroup(const ViewRect &rect, const ViewRect &oldGroup, const ViewRect &newGroup)
{
    const std::int64_t oldGroupWidth = std::int64_t(oldGroup.right) - oldGroup.left;
    const std::int64_t oldGroupHeight = std::int64_t(oldGroup.bottom) - oldGroup.top;
    // Both old extents are divisors below, so a zero one must stop here.
    if (oldGroupWidth == 0 || oldGroupHeight == 0)
        return std::nullopt;
    const std::int64_t width = std::int64_t(rect.right) - rect.left;
    const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    ViewRect mapped;
    // The left edge moves by the group's left shift, and the bottom keeps its distance from the
    // group's bottom.
    mapped.left = int(rect.left + (std::int64_t(newGroup.left) - oldGroup.left));
    mapped.bottom = int(newGroup.bottom + (std::int64_t(rect.bottom) - oldGroup.bottom));
    // Example: a width of 10 in a group going from 100 to 200 wide becomes 20; the 64-bit division
    // truncates toward zero.
    mapped.right = int(mapped.left + width * (std::int64_t(newGroup.right) - newGroup.left) / oldGroupWidth);
    // Height is bottom minus top, so the top is placed the scaled height above the mapped bottom.
    mapped.top = int(mapped.bottom - height * (std::int64_t(newGroup.bottom) - newGroup.top) / oldGroupHeight);
    return mapped;
}

} // namespace geometry
