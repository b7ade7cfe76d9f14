#pragma once

#include <QString>
#include <QStringList>

namespace model {

// The names of the files that `pattern` matches, each cut at its first '.', sorted by name
// without regard to case. The pattern is a folder, '/', and a file name in which '*' and '?'
// are wildcards, e.g. MakeWorkingPath("qz") + "*.qzf"; names are matched without regard to
// case. Folders and hidden files are not listed; a pattern without a folder or a wildcard
// part, or a folder that does not exist, lists nothing.
QStringList ListFileBaseNames(const QString &pattern);

} // namespace model
