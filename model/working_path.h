#pragma once

#include <QString>

namespace model {

// The path of a file of the working directory: the working directory and '/', then `sub`
// and '/' when given, then `name` up to its first '.' when given, then '.' and `ext` when
// given; ("qz", "Simplex.xyz", "qzf") is <wd>/qz/Simplex.qzf. Each part is looked up without
// regard to case, so an existing file or folder of another spelling is returned.
// A part holding a path separator ('/' or '\'), a `sub` of "." or "..", or an `ext` that
// makes the file name "..", could leave the folder: the result is then empty, which names
// no file.
QString MakeWorkingPath(const QString &sub = {}, const QString &name = {}, const QString &ext = {});

} // namespace model
