#include "geometry/stroke_units.h"

#include "geometry/stroke_transform.h"

#include "platform/muldiv.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace geometry {

using platform::MulDiv;

bool IsMirrored(const model::MachineGeometry &g)
{
    return (g.fieldX < 0) != (g.fieldY < 0);
}

double AngleToRadians(model::Fixed16 degrees)
{
    return degrees * 2 * 3.1415926535 / 23592960.0;
}

MarkOrigin OriginInSteps(const model::MachineGeometry &g, model::Fixed16 x, model::Fixed16 y, model::Fixed16 w,
                         model::Fixed16 z, Truncation &range)
{
    const ItemOffset offset = CurrentItemOffset();
    const auto plus = [&](model::Fixed16 a, model::Fixed16 b) { return range.Fit(std::int64_t(a) + b); };
    MarkOrigin origin;
    origin.x = range.Scale(plus(x, offset.dx), std::abs(g.stepX), std::abs(g.fieldX));
    origin.y = range.Scale(plus(y, offset.dy), std::abs(g.stepY), std::abs(g.fieldY));
    origin.w = g.fieldW != 0 ? range.Scale(plus(w, offset.dw), std::abs(g.stepW), 23592960) : 0;
    origin.z = g.fieldZ != 0 ? range.Scale(plus(z, offset.dz), std::abs(g.stepZ), std::abs(g.fieldZ)) : 0;
    origin.wAsY = g.stepW != 0 ? range.Scale(origin.w, std::abs(g.stepY), std::abs(g.stepW)) : 0;
    return origin;
}

std::int32_t Truncation::operator()(double value)
{
    // The range test also refuses NaN, which compares false.
    if (!(value > double(std::numeric_limits<std::int32_t>::min()) - 1.0
          && value < double(std::numeric_limits<std::int32_t>::max()) + 1.0)) {
        m_outOfRange = true;
        return 0;
    }
    return std::int32_t(value);
}

std::int32_t Truncation::Scale(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        return -1;
    const std::int64_t exact = std::int64_t(a) * b / c;
    if (exact < std::numeric_limits<std::int32_t>::min() || exact > std::numeric_limits<std::int32_t>::max()) {
        m_outOfRange = true;
        return -1;
    }
    return MulDiv(a, b, c);
}

std::int32_t Truncation::Fit(std::int64_t value)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        m_outOfRange = true;
        return 0;
    }
    return std::int32_t(value);
}

QString OutOfRangeMessage()
{
    return QStringLiteral("The mark does not fit the machine's field: a size or position is too large.");
}

void MoveOriginTo(StrokeTransform &t, const MarkOrigin &origin)
{
    t.originX = origin.x;
    t.originY = origin.y;
    t.w = origin.w;
    t.z = origin.z;
    t.wAsY = origin.wAsY;
}

} // namespace geometry
