#pragma once

#include <QString>
#include <QStringView>

namespace datasources {

// Adds `step` (a decimal integer; empty means 1, text that is no number counts as 0) to the
// last number in `text`, keeping the number's width with leading zeros and everything around
// it: LOT0099 gives LOT0100, 12.50 gives 13.50. A text without digits becomes the step.
// Numbers beyond the 64-bit range saturate.
void IncrementTrailingNumber(QString &text, QStringView step);

} // namespace datasources
