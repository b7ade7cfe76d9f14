#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArrayView>

namespace qz32 {

// Hershey glyph coordinates are multiplied by this to give shape units.
constexpr int kJhfScale = 10;

// Reads a Hershey font in the .jhf text format: per glyph a five-column number, a
// three-column count of coordinate pairs, then the pairs as letters offset from 'R' (the
// first pair the left and right edge, " R" lifting the pen); a glyph may run over several
// lines. The glyphs get the codes 32, 33, ... in file order.
// Each glyph starts at its left edge on the baseline with y up and ends with a jump to
// (advance, 0); the font height is the Hershey cap height, 21 units.
Conversion ReadJhfFont(QByteArrayView text);

} // namespace qz32
