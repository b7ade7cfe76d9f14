/*
 * Maps shape coordinates to steps through the transform's matrix. It also provides two built-in
 * shapes, a dot and a jump, built directly as ShapeEntry values without any data bytes.
 */
#include "geometry/stroke_transform.h"

#include "platform/muldiv.h"

namespace geometry {

using platform::MulDiv;

StepPoint TransformStrokePoint(const StrokeTransform &t, std::int32_t x, std::int32_t y)
{
    // The sums are formed in 64 bits so that two large terms cannot wrap before the shift.
    const std::int64_t tx = std::int64_t(MulDiv(x, t.mxx, 256)) - MulDiv(y, t.mxy, 256) + 128;
    const std::int64_t ty = std::int64_t(MulDiv(y, t.myy, 256)) + MulDiv(x, t.myx, 256) + 128;
    // The added 128 rounds the sum to the nearest step: sums of 383 and 384 (in 1/256 steps)
    // become 511 and 512, giving 1 and 2.
    return {std::int32_t(tx >> 8), std::int32_t(ty >> 8)};
}

namespace {

ShapeEntry BuiltInShape(std::int16_t advance, std::int16_t maxY, std::vector<StrokeElement> elements)
{
    ShapeEntry entry;
    entry.loaded = 1;
    entry.code = 1;
    entry.advance = advance;
    entry.maxY = maxY;
    entry.more = -1;
    entry.dataSize = 30;
    entry.elements = std::move(elements);
    return entry;
}

} // namespace

const ShapeEntry &DotShape()
{
    // Built on the first call only; C++ runs this initialization once even if several threads call
    // at the same time.
    static const ShapeEntry shape = BuiltInShape(100, 0, {{STROKE_JUMP, 0, 0, 0}, {STROKE_DOT, 0, 0, 1}});
    return shape;
}

const ShapeEntry &JumpShape()
{
    static const ShapeEntry shape = BuiltInShape(250, 250, {{STROKE_JUMP, 0, 0, 0}});
    return shape;
}

} // namespace geometry
