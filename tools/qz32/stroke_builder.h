#pragma once

#include "geometry/stroke_element.h"
#include "tools/qz32/conversion.h"

#include <QString>

#include <vector>

namespace qz32 {

// Collects one outline as stroke elements while a reader moves a pen over it: pen-up moves
// become one jump before the next marked line, pen-down moves marked lines. Points are in the
// reader's units, multiplied by `scale` and rounded into the 16-bit range of a shape file.
class StrokeBuilder {
public:
    explicit StrokeBuilder(double scale = 1.0) : m_scale(scale) {}

    // Moves to (x, y) without marking.
    void MoveTo(double x, double y);
    // Marks a line from the current point to (x, y). False when the point is out of range or
    // the outline has grown too long; Error() then says why.
    bool LineTo(double x, double y);
    // Ends the outline with a jump to the current point unless the last element is there.
    bool EndAtCurrentPoint();

    double X() const { return m_x; }
    double Y() const { return m_y; }
    const QString &Error() const { return m_error; }
    // The elements collected so far; the builder starts empty again at the current point.
    std::vector<geometry::StrokeElement> Take();

private:
    bool append(std::uint8_t op, double x, double y);

    double m_scale;
    double m_x = 0, m_y = 0;
    bool m_jumpPending = true;
    QString m_error;
    std::vector<geometry::StrokeElement> m_elements;
};

// A drawing's conversion: the one logo entry of the strokes `builder` collected, or the reason
// why none can be written when nothing is marked.
Conversion TakeLogo(StrokeBuilder &builder);

} // namespace qz32
