/*
 * Splits the pattern at its last slash into a folder and a wildcard, lists the matching files
 * through QDir and keeps each file name up to its first dot.
 */
#include "model/file_base_names.h"

#include <QDir>

namespace model {

QStringList ListFileBaseNames(const QString &pattern)
{
    const qsizetype slash = pattern.lastIndexOf(u'/');
    if (slash < 0 || slash + 1 == pattern.size())
        return {};
    const QString folder = pattern.left(slash + 1);
    const QString wildcard = pattern.sliced(slash + 1);
    const QStringList files = QDir(folder).entryList({wildcard}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList names;
    names.reserve(files.size());
    for (const QString &file : files)
        names.append(file.left(file.indexOf(u'.')));
    return names;
}

} // namespace model
