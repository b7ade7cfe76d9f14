#pragma once

#include <QString>

namespace qz32 {

// Converts one input file into a shape file in the qz folder of `workingDirectory` (created
// when missing, found without regard to case): a shape font (.shx compiled, .shp source) or a
// Hershey font (.jhf) becomes qz/<title>.qzf, an HPGL (.plt) or DXF (.dxf) drawing
// qz/<title>.qzl, and a logo shape file (.qzl) is
// copied there unchanged when the program can draw it (every entry its header counts whole,
// holding only jumps and lines, and one entry at least; else the reason is returned). The title is the file name up to its first '.'. The output is
// replaced atomically. Returns the reason for a failure, empty on success.
QString ConvertFile(const QString &inputPath, const QString &workingDirectory);

} // namespace qz32
