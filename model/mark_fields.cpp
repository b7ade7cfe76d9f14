/*
 * Reads, rewrites and formats the parameter fields of the graphic nodes, and builds the lists
 * their dialogs show. A parameter string is read into a QStringList by ReadMarkFields, changed
 * there and joined back by JoinMarkFields; the rotation, slope and justification helpers serve the
 * rotate and Align commands, and the list helpers decide what a sorted, editable combo shows for a
 * stored value.
 */
#include "model/mark_fields.h"

#include "model/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Qt::StringLiterals;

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
    // Reading at least n + 1 fields lets n lie past count: count 4 and n 5 keep fields 0 to 3,
    // leave field 4 empty and put the value in field 5.
    QStringList fields = ReadMarkFields(text, std::max(count, n + 1));
    fields[n] = value;
    return JoinMarkFields(fields);
}

QString StepRotation(QStringView rotation, bool backward)
{
    // Working in 64 bits keeps the sum from overflowing; 350 + 15 gives 365, which reduces to 5.0.
    constexpr std::int64_t kFullTurn = std::int64_t(360) * 65536;
    const std::int64_t step = std::int64_t(backward ? -15 : 15) * 65536;
    // A truncating remainder keeps the sign of the sum: -355 - 15 steps to -10.
    const std::int64_t value = (std::int64_t(ParseFixed(rotation)) + step) % kFullTurn;
    return FormatFixed(Fixed16(value), 1);
}

bool RotationSlope(Fixed16 rotation, double &slope)
{
    // A negative rotation leaves a negative remainder and is refused, as are angles near 0 and 180
    // where the tangent grows without bound; 135 degrees gives tan(45) = 1 and 90 gives 0.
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

QStringList JustifyItems()
{
    return {u"Left"_s, u"Right"_s, u"Index"_s, u"Center"_s, u"Arc"_s, u"W axis"_s, u"Vertical"_s, u"Z Slope"_s};
}

QStringList SymbolSizes()
{
    return {u"Auto"_s,  u"10x10"_s, u"12x12"_s, u"14x14"_s, u"16x16"_s, u"18x18"_s,
            u"20x20"_s, u"22x22"_s, u"24x24"_s, u"26x26"_s, u"32x32"_s, u"8x18"_s,
            u"8x32"_s,  u"12x26"_s, u"12x36"_s, u"16x36"_s, u"16x48"_s};
}

QStringList EncodingItems()
{
    return {u"ASCII"_s, u"EDIFACT"_s, u"C40"_s, u"TEXT"_s, u"BEST"_s};
}

QStringList SortedItems(QStringList items)
{
    // Stable, so items that differ only in case keep their given order.
    std::stable_sort(items.begin(), items.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return items;
}

QString MatchListItem(const QStringList &sortedItems, const QString &text)
{
    for (const QString &item : sortedItems) {
        if (item.startsWith(text, Qt::CaseInsensitive))
            return item;
    }
    return text;
}

} // namespace model
