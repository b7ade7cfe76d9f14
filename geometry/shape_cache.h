#pragma once

#include "geometry/shape_file.h"

#include <QString>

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
    // in the working directory (found without regard to case), loaded and cached. The file is
    // read and messages about it are shown while the cache is unlocked. None when the file is
    // unusable.
    std::shared_ptr<const ShapeFile> Load(const QString &name, int kind);

private:
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<const ShapeFile>> m_files;
};

// Loads through the program's one cache.
std::shared_ptr<const ShapeFile> LoadShapeFile(const QString &name, int kind);

} // namespace geometry
