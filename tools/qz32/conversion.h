#pragma once

#include "geometry/shape_file_writer.h"

#include <QString>

namespace qz32 {

// A shape design read from an input file, or the reason why none could be read.
struct Conversion {
    geometry::ShapeDesign design;
    QString error; // empty on success
};

} // namespace qz32
