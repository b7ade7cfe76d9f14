#pragma once

#include <QString>

namespace testing_support {

// The work a buffer writer does before it is killed, shared by the writer process and the
// checks of the buffer it leaves: a sequence of adds and takes at both ends of a small buffer
// with auto roll and the duplicate check on, every record's fields telling which record and
// column they are.
enum class CrashStep { AddBottom, AddTop, TakeTop, TakeBottom };

inline constexpr int kCrashColumns = 3;
inline constexpr int kCrashMaximum = 12;

// Step `index` of the run with `seed`.
inline CrashStep CrashWorkloadStep(unsigned seed, int index)
{
    unsigned x = seed * 2654435761u ^ unsigned(index) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const unsigned r = x % 20;
    if (r < 10)
        return CrashStep::AddBottom;
    if (r < 13)
        return CrashStep::AddTop;
    return r < 17 ? CrashStep::TakeTop : CrashStep::TakeBottom;
}

// Field `column` of record `id`: long enough that writing it takes a while, ending in the four
// digits the duplicate check keys on.
inline QString CrashRecordText(int id, int column)
{
    return QStringLiteral("R%1C%2-").arg(id / 10000).arg(column) + QString(200, QChar(u'a' + id % 26))
           + QStringLiteral("%1").arg(id % 10000, 4, 10, QChar(u'0'));
}

} // namespace testing_support
