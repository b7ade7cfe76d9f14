#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArrayView>

namespace qz32 {

// Reads an HPGL drawing into one logo outline in plotter units. Understood: IN, PU, PD, PA,
// PR and the arcs AA, AR and CI, flattened into line segments (chord angle as given, 5
// degrees by default). Other instructions are skipped with their parameters (LB up to its
// end-of-text character). Pen-up moves become jumps, pen-down moves marked lines; moves
// after the last marked line are dropped.
Conversion ReadHpglDrawing(QByteArrayView text);

} // namespace qz32
