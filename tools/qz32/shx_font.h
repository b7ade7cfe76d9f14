#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArrayView>

namespace qz32 {

// Reads a compiled shape font (.shx). It starts with a signature text ended by CR LF and
// 0x1A whose last two words give the layout: "shapes 1.0" or "shapes 1.1" (the lowest and
// highest shape number and the shape count, an index of number and byte count per shape,
// then each shape's name, 0 and bytes) or "unifont 1.0" (the shape count, the font
// description, then per shape its number, byte count, name, 0 and bytes). Numbers are 16-bit
// little-endian, the count of a unicode font 32-bit. Big fonts are refused. The glyphs are
// drawn by DrawShapeFont, as those of a source font.
Conversion ReadShxFont(QByteArrayView bytes);

} // namespace qz32
