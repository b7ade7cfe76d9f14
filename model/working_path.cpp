/*
 * Builds a path under the working directory from folder, name and extension. It refuses parts
 * holding separators and resolves each part's spelling without regard to case.
 */
#include "model/working_path.h"

#include "platform/file_lookup.h"
#include "platform/process_settings.h"

#include <optional>

namespace model {

namespace {

bool holdsSeparator(const QString &part)
{
    return part.contains(u'/') || part.contains(u'\\') || part.contains(QChar(0));
}

} // namespace

QString MakeWorkingPath(const QString &sub, const QString &name, const QString &ext)
{
    // indexOf gives -1 for a name without '.', and left(-1) returns the whole name, so "Simplex"
    // stays "Simplex".
    const QString base = name.left(name.indexOf(u'.'));
    if (holdsSeparator(sub) || holdsSeparator(base) || holdsSeparator(ext))
        return {};
    const QString file = ext.isEmpty() ? base : base + u'.' + ext;
    const QString workingDirectory = platform::WorkingDirectory();
    // With no file name the result names a folder and ends in '/'. A sub that cannot be resolved
    // gives an empty result.
    if (file.isEmpty()) {
        if (sub.isEmpty())
            return workingDirectory + u'/';
        const std::optional<QString> folder = platform::ResolvePathNoCase(workingDirectory, sub);
        return folder ? *folder + u'/' : QString();
    }
    const QString relative = sub.isEmpty() ? file : sub + u'/' + file;
    return platform::ResolvePathNoCase(workingDirectory, relative).value_or(QString());
}

} // namespace model
