#pragma once

#include <QString>

#include <optional>

namespace platform {

// Finds a file or folder named `name` in `folder` without regard to the case of its letters.
// An exact match wins; among several that differ only in case, the first in sorted order.
// `name` must be a plain name: one holding a separator, ".." or "." is never found.
std::optional<QString> FindFileNoCase(const QString &folder, const QString &name);

// Resolves a relative path under `folder` one component at a time, each without regard to
// case. Components that do not exist yet keep their spelling, so the result can also be
// used to create the file. Returns nothing when the path would leave `folder`.
std::optional<QString> ResolvePathNoCase(const QString &folder, const QString &relativePath);

} // namespace platform
