#include "model/mark_fields.h"

#include "model/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace model {

QStringList ReadMarkFields(QStringView text, int count)
{
    QStringList fields;
    fields.reserve(count);
    for (int n = 0; n < count; ++n)
        fields << GetField(text, n);
    return fields;
}

QString JoinMarkFields(const QStringList &fields)
{
    const std::vector<QStringView> views(fields.begin(), fields.end());
    return JoinFields(views);
}

QString ReplaceMarkField(QStringView text, int count, int n, const QString &value)
{
    QStringList fields = ReadMarkFields(text, std::max(count, n + 1));
    fields[n] = value;
    return JoinMarkFields(fields);
}

QString StepRotation(QStringView rotation, bool backward)
{
    constexpr std::int64_t kFullTurn = std::int64_t(360) * 65536;
    const std::int64_t step = std::int64_t(backward ? -15 : 15) * 65536;
    // A truncating remainder keeps the sign of the sum: -355 - 15 steps to -10.
    const std::int64_t value = (std::int64_t(ParseFixed(rotation)) + step) % kFullTurn;
    return FormatFixed(Fixed16(value), 1);
}

bool RotationSlope(Fixed16 rotation, double &slope)
{
    const double r = double(rotation % (180 * 65536)) / 65536.0;
    if (r < 0.1 || r > 179.9)
        return false;
    slope = std::tan((r - 90.0) * 2.0 * 3.1415926535 / 360.0);
    return true;
}

QString JustifyText(int justification)
{
    if (justification >= 1)
        return QStringLiteral("L");
    return justification == 0 ? QStringLiteral("C") : QStringLiteral("R");
}

} // namespace model
