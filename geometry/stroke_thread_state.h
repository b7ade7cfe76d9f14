#pragma once

#include "model/item_offset.h"

#include <cstdint>

namespace geometry {

// State the geometry builders keep between calls, one copy per thread: the preview and every
// job thread build marks at the same time and never see each other's values. A new thread
// starts with zeros.

// Added to the X, Y, Z and W fields of every mark built on this thread. It belongs to the job
// model, whose Matrix node sets it in the preview; the builders read it.
using model::CurrentItemOffset;
using model::ItemOffset;
using model::SetItemOffset;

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
