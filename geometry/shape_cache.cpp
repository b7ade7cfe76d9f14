#include "geometry/shape_cache.h"

#include "geometry/shape_texts.h"
#include "model/language.h"
#include "platform/bounded_file.h"
#include "platform/file_lookup.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

namespace geometry {

namespace {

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
    if (!path) {
        result.messages.append(model::g_language.GetString(kTextCannotOpen));
        return result;
    }
    const platform::BoundedRead file = platform::ReadBoundedFile(*path, kMaxFileSize);
    if (file.status != platform::BoundedRead::Status::Ok) {
        const bool tooLarge = S_ISREG(file.info.st_mode) && file.info.st_size > kMaxFileSize;
        result.messages.append(model::g_language.GetString(tooLarge ? kTextNotShapeFile : kTextCannotOpen));
        return result;
    }
    return ParseShapeFile(file.bytes, kind);
}

} // namespace

std::shared_ptr<const ShapeFile> ShapeCache::Load(const QString &name, int kind, QStringList &messages)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_files.find(name);
        if (found != m_files.end())
            return found->second;
    }
    // The file is read without the lock, so that a slow disk holds up no other name. When two
    // threads read one name at once, the first to finish fills the entry and both use it.
    ShapeFileParse loaded = readShapeFile(name, kind);
    if (loaded.file) {
        std::lock_guard lock(m_mutex);
        loaded.file = m_files.emplace(name, loaded.file).first->second;
    }
    messages.append(loaded.messages);
    return loaded.file;
}

std::shared_ptr<const ShapeFile> ShapeCache::Load(const QString &name, int kind)
{
    QStringList messages;
    std::shared_ptr<const ShapeFile> file = Load(name, kind, messages);
    // A message box waits for the operator; other threads must not wait for it too.
    for (const QString &message : std::as_const(messages))
        platform::ShowMessage(message);
    return file;
}

namespace {

ShapeCache &programCache()
{
    static ShapeCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const ShapeFile> LoadShapeFile(const QString &name, int kind, QStringList &messages)
{
    return programCache().Load(name, kind, messages);
}

std::shared_ptr<const ShapeFile> LoadShapeFile(const QString &name, int kind)
{
    return programCache().Load(name, kind);
}

} // namespace geometry
