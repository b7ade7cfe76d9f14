#pragma once

#include "tools/qz32/conversion.h"

#include <QByteArray>

#include <cstdint>
#include <map>

namespace qz32 {

// A shape font as its source (.shp) or compiled (.shx) file holds it: the font description
// and the shape bytes of every glyph.
struct ShapeFontSource {
    int above = 0;        // height of capitals above the baseline, in vector units
    int below = 0;        // depth of descenders below it
    bool unicode = false; // subshape references take two bytes instead of one
    // The shape bytes of each glyph by its number (the character code), name left out; the
    // font description is not among them.
    std::map<std::uint16_t, QByteArray> shapes;
};

// Draws every glyph of `source` into a stroke font. Each glyph starts at its origin on the
// baseline with the pen down; its advance is where its shape bytes leave the pen, which its
// strokes end with a jump to. Shape units are vector units times a whole factor that makes the
// font height, `above` units, about 1000 shape units. Every shape code is carried out: vectors
// of 16 directions, pen up and down, scale down and up, position push and pop, subshapes,
// single and repeated displacements, octant, fractional and bulge arcs (flattened into
// lines); commands that only vertical text carries out are skipped. A shape that cannot be
// drawn as written fails the font with its number and the reason.
Conversion DrawShapeFont(const ShapeFontSource &source);

} // namespace qz32
