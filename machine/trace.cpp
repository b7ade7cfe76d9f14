/*
 * Writes each trace line to standard error as UTF-8, ending it with exactly one added newline at
 * most.
 */
#include "machine/trace.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace machine {

void Trace(QStringView line)
{
    QByteArray bytes = line.toUtf8();
    // A line that already ends in a newline is written as it is, so it gets no blank line after
    // it.
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

} // namespace machine
