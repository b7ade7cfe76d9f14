#pragma once

#include <QString>

namespace testing_support {

// The rows the table crash writer puts: row n has the key "K<n>" and a long value, so that a
// save takes long enough to be killed in the middle.
inline QString TableCrashKey(int n)
{
    return QStringLiteral("K%1").arg(n);
}

inline QString TableCrashValue(int n)
{
    return QString(1500, QChar(u'a' + n % 26));
}

} // namespace testing_support
