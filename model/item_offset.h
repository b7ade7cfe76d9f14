#pragma once

#include "model/fixed16.h"

#include <cstdint>

namespace model {

// The item offset of the calling thread: added to the X, Y, Z and W fields of every mark built
// on that thread (16.16 lengths, W in degrees). A job thread holds the machine's offsets, with
// a Matrix cell's displacement added while the cell runs; the preview's Matrix nodes set each
// repeat's displacement. One copy per thread: the preview and every job thread build marks at
// the same time and never see each other's values. A new thread starts with zeros. Held in 64
// bits: the cells of a large Matrix lie beyond what a 16.16 field holds, and the builders form
// their steps from the whole displacement (refusing a mark whose steps do not fit).
struct ItemOffset {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    std::int64_t dz = 0;
    std::int64_t dw = 0;

    bool operator==(const ItemOffset &) const = default;
};

void SetItemOffset(const ItemOffset &offset);
ItemOffset CurrentItemOffset();

} // namespace model
