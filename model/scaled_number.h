#pragma once

#include <QString>
#include <QStringView>

namespace model {

// Decimal numbers held as integers in units of 1/scale, e.g. text heights in thousandths
// with scale 1000. The number of decimals d is the number of times scale divides by 10
// before reaching 0 (1000 gives 3).

// Reads `text` as such a number, rounding half away from zero: '1.5' with scale 1000 is
// 1500, '1.23456' is 1235, '-0.5' is -500. Blanks and TABs first, then one optional sign,
// then digits; ',' or '.' is the decimal point. Before the point the letters A-F and a-f
// are digits worth 10 to 15 (in base ten: '1A' is 20); after it only 0-9 count, and only
// the first d + 1 of them. Reading stops at any other character. Results beyond the int
// range saturate.
int ParseScaled(QStringView text, int scale);

// The value as "<whole>.<d digits>" (value / scale truncated, then the remainder's
// magnitude padded to d digits): -500 with scale 1000 is '-0.500'. A scale below 1 is
// taken as 1. Always in the C locale.
QString FormatScaled(int value, int scale);

// One step of a decimal spin edit: the first 9 characters of `text` read with ParseScaled,
// plus `step`, limited to `max` and then to `min`, written back with FormatScaled.
// '3.990' with step 25, max 4000 and scale 1000 gives '4.000', and '4.000' stays '4.000'.
QString SpinEditValue(QStringView text, int max, int min, int step, int scale);

} // namespace model
