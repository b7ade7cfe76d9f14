#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArrayView>

namespace qz32 {

// Reads an HPGL drawing into one logo outline in plotter units. Understood: IN, DF, PU, PD,
// PA, PR and the arcs AA, AR and CI, flattened into line segments (chord angle as given, 5
// degrees by default). Skipped because they change nothing drawn: pen, speed, force, paper
// and query instructions, label settings (DT sets the label terminator), comments (CO), an
// empty label, LT for a solid line and CT 0. Any other instruction (a label with text,
// scaling, rotation, fills, edges, Bezier curves, polygons...) fails the drawing with its
// name, as it cannot be drawn as asked. Pen-up moves become jumps, pen-down moves marked
// lines; moves after the last marked line are dropped.
Conversion ReadHpglDrawing(QByteArrayView text);

} // namespace qz32
