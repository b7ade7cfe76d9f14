#pragma once

#include "geometry/shape_file.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace geometry {

// Shape files loaded so far, keyed by the name exactly as callers ask for it (the kind is
// not part of the key). Entries are never removed or reloaded; failed loads are not kept,
// so the next request of that name tries again. Safe to use from any thread.
class ShapeCache {
public:
    // The file cached under `name`, else qz/<name up to its first '.'>.<extension of kind>
    // in the working directory (found without regard to case), loaded and cached; the file is
    // read while the cache is unlocked. None when the file is unusable. What the operator
    // should be told about the file is added to `messages` for the caller to show (the
    // preview shows nothing while it paints).
    std::shared_ptr<const ShapeFile> Load(const QString &name, int kind, QStringList &messages);
    // The same, showing those messages itself once the cache is unlocked.
    std::shared_ptr<const ShapeFile> Load(const QString &name, int kind);

private:
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<const ShapeFile>> m_files;
};

// Loads through the program's one cache.
std::shared_ptr<const ShapeFile> LoadShapeFile(const QString &name, int kind, QStringList &messages);
std::shared_ptr<const ShapeFile> LoadShapeFile(const QString &name, int kind);

} // namespace geometry
