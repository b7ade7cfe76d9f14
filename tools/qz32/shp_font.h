#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArrayView>

namespace qz32 {

// Reads the text source of a shape font (.shp): per shape a header line
// "*number,byte count,name" followed by that many bytes, comma-separated over one or more
// lines, the last one 0. Numbers are decimal, or hexadecimal when written with a leading 0
// ("012"); parentheses only group bytes for the reader; ';' starts a comment. Shape 0 (or a
// "*UNIFONT" header, whose subshape references take two bytes) describes the font: height
// above and depth below the baseline, modes, then 0 (a unicode font adds encoding and
// type). Big fonts are refused. The glyphs are drawn by DrawShapeFont.
Conversion ReadShpFont(QByteArrayView text);

} // namespace qz32
