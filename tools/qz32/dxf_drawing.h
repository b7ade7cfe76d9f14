#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArrayView>

namespace qz32 {

// Logo units per millimetre: the plotter unit of HPGL drawings, so that logos from either
// source share one scale.
constexpr double kLogoUnitsPerMm = 40.0;

// Reads an ASCII DXF drawing (pairs of lines: a group code, then its value) into one logo
// outline in logo units. From the HEADER section: $INSUNITS gives the drawing unit (when it
// is 0 or absent, $MEASUREMENT 0 means inches, else millimetres) and $EXTMIN, when it does not
// lie beyond $EXTMAX, the drawing's lower-left corner, which becomes the logo's origin
// (without extents the lowest coordinates of the strokes do). From the ENTITIES section: LINE,
// LWPOLYLINE and POLYLINE with its VERTEX entities (bulges become arcs, a closed one returns to
// its first vertex), ARC, CIRCLE, ELLIPSE and SPLINE (by its control points, knots and
// weights), and INSERT, which draws a block of the BLOCKS section scaled, turned and moved
// (in rows and columns when it asks for them); curves are flattened into line segments, a
// spline as finely as an arc (ArcPoints) as large as its control points' box. The logo is
// what the drawing shows in model space: entities in paper space (group 67 = 1), invisible
// ones (group 60 = 1) and those on a layer of the TABLES section's LAYER table that is off
// (negative colour) or frozen (flag 1) are left out, whatever they are; a block's entities on
// layer 0 take the layer of the INSERT that places them, and an INSERT on a frozen layer
// places nothing. Every other section is skipped, VIEWPORT entities draw nothing, and what
// follows the EOF marker is ignored. Any other entity (text, hatches, points, meshes...) or an
// entity outside the drawing plane fails the drawing with its name and line, as it cannot be
// drawn as asked; a refusal quoting the file shows a control character by its code. Each entity starts with a jump to its
// first point. The work a drawing can cause is bounded: each block is flattened once and
// copied wherever it is inserted, and a drawing fails when its blocks nest deeper than 16,
// when the points it makes (every copy counted once) pass a million, or when the points kept
// for its blocks (each block flattened once) pass two million.
Conversion ReadDxfDrawing(QByteArrayView text);

} // namespace qz32
