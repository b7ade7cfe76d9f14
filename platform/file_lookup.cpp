#include "platform/file_lookup.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
        && !name.contains(QChar(0));
}

// The path of `name` in `folder`. Joined by hand: QDir::filePath would take a name that
// starts with ':' for a resource path and return it alone, outside the folder.
QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

std::optional<QString> FindFileNoCase(const QString &folder, const QString &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const QDir dir(folder);
    if (QFileInfo::exists(childPath(folder, name)))
        return childPath(folder, name);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return childPath(folder, entry);
    }
    return std::nullopt;
}

std::optional<QString> ResolvePathNoCase(const QString &folder, const QString &relativePath)
{
    QString path = folder;
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString &part : parts) {
        if (!isPlainName(part))
            return std::nullopt;
        const std::optional<QString> found = FindFileNoCase(path, part);
        path = found ? *found : childPath(path, part);
    }
    return path;
}

} // namespace platform
