#pragma once

#include "geometry/stroke_element.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace geometry {

// One glyph or logo outline to be written.
struct ShapeDesignEntry {
    std::uint16_t code = 0;
    std::int16_t advance = 0;
    std::int16_t verticalAdvance = 0;
    std::vector<StrokeElement> elements; // the list without its end element
};

// The content of a shape file as the converter builds it.
struct ShapeDesign {
    std::int16_t fontHeight = 0;
    std::vector<ShapeDesignEntry> entries;
};

struct SerializedShapeFile {
    QByteArray bytes;
    QString error; // empty on success
};

// The bytes of a shape file holding `design`: every list ends with an end element, every
// box is the bounding box of the entry's elements (all zero without elements), the
// header's total data size is the sum of the entries' data sizes.
SerializedShapeFile SerializeShapeFile(const ShapeDesign &design);

// Writes `design` to `path` atomically: the old file stays until the new one is complete.
// Returns an error text, empty on success.
QString WriteShapeFile(const QString &path, const ShapeDesign &design);

} // namespace geometry
