/*
 * Converts a mark's 16.16 numbers into machine steps and collects what goes wrong on the way.
 * OriginInSteps forms a mark's position through a Truncation that notes any result beyond 32 bits.
 * MarkNumbers reads the fields and notes those that cannot be held, and MarkNumbers::Result turns
 * both into the builder's verdict and its messages. MoveOriginTo then copies the origin into a
 * StrokeTransform.
 */
#include "geometry/stroke_units.h"

#include "geometry/stroke_transform.h"

#include "model/fields.h"
#include "platform/muldiv.h"

#include <limits>

namespace geometry {

bool IsMirrored(const model::MachineGeometry &g)
{
    // Only one reversed axis mirrors the field; with both reversed the field is turned a half
    // turn, not mirrored.
    return (g.FieldX < 0) != (g.FieldY < 0);
}

bool IsUsableHpglScale(double scale)
{
    return scale >= kMinHpglScale && scale <= kMaxHpglScale;
}

QString HpglScaleRange()
{
    return QStringLiteral("0.00001 to 32767.99998");
}

double AngleToRadians(model::Fixed16 degrees)
{
    // For example, 90 degrees is 5898240 in 16.16, and 5898240 × 2π / 23592960 gives π/2.
    return double(degrees) * 2 * 3.1415926535 / 23592960.0;
}

MarkOrigin OriginInSteps(const model::MachineGeometry &g, model::Fixed16 x, model::Fixed16 y, model::Fixed16 w,
                         model::Fixed16 z, Truncation &range)
{
    const ItemOffset offset = CurrentItemOffset();
    // The field plus the offset may lie beyond 16.16 (a far Matrix cell); the steps are formed
    // from the whole sum.
    MarkOrigin origin;
    using model::Magnitude;
    // Each axis scales the field plus its offset by the step count over the field size. Scale
    // forms the product in 64 bits before it divides.
    origin.x = range.Scale(x + offset.dx, Magnitude(g.StepX), Magnitude(g.FieldX));
    origin.y = range.Scale(y + offset.dy, Magnitude(g.StepY), Magnitude(g.FieldY));
    // W is not divided by its own field size but by a fixed 23592960, and a machine with a FieldW
    // of 0 keeps W at 0.
    origin.w = g.FieldW != 0 ? range.Scale(w + offset.dw, Magnitude(g.StepW), 23592960) : 0;
    origin.z = g.FieldZ != 0 ? range.Scale(z + offset.dz, Magnitude(g.StepZ), Magnitude(g.FieldZ)) : 0;
    // The W steps are converted into Y steps at StepY per StepW for the previews, giving 0 when
    // the machine has no W steps.
    origin.wAsY = g.StepW != 0 ? range.Scale(origin.w, Magnitude(g.StepY), Magnitude(g.StepW)) : 0;
    return origin;
}

// The bounds lie one past each end and are exclusive, so any value that truncates into the 32-bit
// range passes: -2147483648.9 gives the minimum.
std::int32_t Truncation::operator()(double value)
{
    // The range test also refuses NaN, which compares false.
    if (!(value > double(std::numeric_limits<std::int32_t>::min()) - 1.0
          && value < double(std::numeric_limits<std::int32_t>::max()) + 1.0)) {
        m_outOfRange = true;
        return 0;
    }
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return std::int32_t(value);
}

std::int32_t Truncation::Scale(std::int64_t a, std::int64_t b, std::int64_t c)
{
    if (c == 0)
        return -1;
    const std::optional<std::int32_t> scaled = platform::CheckedMulDiv(a, b, c);
    if (!scaled) {
        m_outOfRange = true;
        return -1;
    }
    return *scaled;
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

QString UnheldNumberMessage(const QString &field)
{
    return QStringLiteral("The number %1 of the mark cannot be held: a mark's numbers lie between -32768 and "
                          "32767.99998.")
        .arg(field);
}

MarkNumbers::MarkNumbers(QStringView params, model::EvalContext &eval) : m_params(params), m_eval(eval) {}

model::Fixed16 MarkNumbers::operator()(int field)
{
    bool unheld = false;
    const model::Fixed16 value = model::GetNumber(m_params, field, m_error, m_eval, &unheld);
    if (unheld)
        m_unheld << model::GetField(m_params, field);
    return value;
}

bool MarkNumbers::Result(const Truncation &range)
{
    // Each unheld field gets its own message, in the order the fields were read.
    for (const QString &field : m_unheld)
        m_eval.messages << UnheldNumberMessage(field);
    // Steps formed from a number that was not held are wrong anyway; the field says why.
    if (range.OutOfRange() && m_unheld.isEmpty())
        m_eval.messages << OutOfRangeMessage();
    return m_error == 0 && m_unheld.isEmpty() && !range.OutOfRange();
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
