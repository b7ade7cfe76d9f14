#pragma once

#include "geometry/shape_file.h"

#include <cstdint>
#include <memory>

namespace geometry {

// Where one mark's shape lands: a 16.16 matrix from shape units to steps, the origin of the
// shape in steps and the mark's W and Z positions. A geometry builder fills it completely;
// following the strokes (the preview or the stroke encoder) then advances the origin, so that
// the next shape of a text starts where the last one ended. A plain value owned by the one
// thread that builds and follows it.
struct StrokeTransform {
    std::int32_t mxx = 0;        // x of an element into x
    std::int32_t mxy = 0;        // y of an element into x (subtracted)
    std::int32_t myy = 0;        // y of an element into y
    std::int32_t myx = 0;        // x of an element into y
    std::int32_t auxFactor = 0;  // W or Z factor (cylinder logos, W index and Z slope texts)
    std::int32_t auxFactorX = 0; // x of an element into W steps for a cylinder logo
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int32_t w = 0;
    std::int32_t z = 0;
    // The shape followed and the file that holds it (none for the built-in shapes).
    const ShapeEntry *shape = nullptr;
    std::shared_ptr<const ShapeFile> shapeFile;
    std::int32_t mode = 0;          // a text's justify letter, 'W' for a cylinder logo, else 0
    std::int32_t pitch = 0;         // fixed character pitch in shape units, 0 = proportional
    std::int32_t baselineShift = 0; // across the baseline with a fixed pitch, shape units
    std::int32_t wAsY = 0;          // the W position shown as a shift along Y by the previews
};

struct StepPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const StepPoint &) const = default;
};

// The offset of element (x, y) from the origin, in steps: the matrix applied with rounding in
// 1/256 steps. The preview and the stroke encoder both place elements with it.
StepPoint TransformStrokePoint(const StrokeTransform &transform, std::int32_t x, std::int32_t y);

// The shapes every Data Matrix module and every path point are drawn with.
const ShapeEntry &DotShape();
const ShapeEntry &JumpShape();

} // namespace geometry
