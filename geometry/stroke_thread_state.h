#pragma once

#include "model/fixed16.h"

#include <cstdint>

namespace geometry {

// State the geometry builders keep between calls, one copy per thread: the preview and every
// job thread build marks at the same time and never see each other's values. A new thread
// starts with zeros.

// Added to the X, Y, Z and W fields of every mark built on this thread (16.16 lengths, W in
// degrees): the machine's offsets while a job runs, a matrix cell's displacement.
struct ItemOffset {
    model::Fixed16 dx = 0;
    model::Fixed16 dy = 0;
    model::Fixed16 dz = 0;
    model::Fixed16 dw = 0;

    bool operator==(const ItemOffset &) const = default;
};

void SetItemOffset(const ItemOffset &offset);
ItemOffset CurrentItemOffset();

// The radii in steps with which the preview draws dots: set by the text builder and the
// Data Matrix preview, read when a dot is drawn.
struct DotRadii {
    std::int32_t rx = 0;
    std::int32_t ry = 0;

    bool operator==(const DotRadii &) const = default;
};

void SetDotRadii(const DotRadii &radii);
DotRadii CurrentDotRadii();

} // namespace geometry
