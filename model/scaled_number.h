#pragma once

#include <QString>
#include <QStringView>

namespace model {

// Reads a number in units of 1/scale ('1.5' with scale 1000 gives 1500): blanks and TABs,
// a sign, digits (A-F and a-f count as digits worth 10 to 15 before the decimal point), ','
// or '.' as the decimal point, then as many decimals as the scale has plus one for rounding
// (halves go up). A value beyond the int range saturates.
int ParseScaled(QStringView text, int scale);

// The value as "integer.decimals" with as many decimals as the scale has; a negative value
// keeps its sign also when its integer part is 0 (-500 with scale 1000 gives "-0.500").
QString FormatScaled(int value, int scale);

} // namespace model
