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

} // namespace

std::optional<QString> FindFileNoCase(const QString &folder, const QString &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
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
        path = found ? *found : QDir(path).filePath(part);
    }
    return path;
}

} // namespace platform
