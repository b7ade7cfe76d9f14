#include "geometry/shape_cache.h"

#include "model/language.h"
#include "platform/file_lookup.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

#include <QFile>
#include <QFileInfo>

namespace geometry {

namespace {

constexpr int kTextUnknownKind = 289;
constexpr int kTextCannotOpen = 290;
constexpr int kTextNotShapeFile = 291;

// Far beyond any font or logo; a larger file is not read into memory.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

ShapeFileParse readShapeFile(const QString &name, int kind)
{
    ShapeFileParse result;
    const std::optional<QString> extension = ShapeFileExtension(kind);
    if (!extension) {
        result.messages.append(model::g_language.GetString(kTextUnknownKind));
        return result;
    }
    const QString relative =
        QStringLiteral("qz/") + name.section(u'.', 0, 0) + u'.' + *extension;
    const std::optional<QString> path =
        platform::ResolvePathNoCase(platform::WorkingDirectory(), relative);
    QFile file(path.value_or(QString()));
    if (!path || !QFileInfo(*path).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.messages.append(model::g_language.GetString(kTextCannotOpen));
        return result;
    }
    if (file.size() > kMaxFileSize) {
        result.messages.append(model::g_language.GetString(kTextNotShapeFile));
        return result;
    }
    return ParseShapeFile(file.readAll(), kind);
}

} // namespace

std::shared_ptr<const ShapeFile> ShapeCache::Load(const QString &name, int kind)
{
    ShapeFileParse loaded;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_files.find(name);
        if (found != m_files.end())
            return found->second;
        loaded = readShapeFile(name, kind);
        if (loaded.file)
            m_files.emplace(name, loaded.file);
    }
    // A message box waits for the operator; other threads must not wait for it too.
    for (const QString &message : std::as_const(loaded.messages))
        platform::ShowMessage(message);
    return loaded.file;
}

std::shared_ptr<const ShapeFile> LoadShapeFile(const QString &name, int kind)
{
    static ShapeCache cache;
    return cache.Load(name, kind);
}

} // namespace geometry
