#pragma once

#include "model/fixed16.h"

namespace model {

// The item offset of the calling thread: added to the X, Y, Z and W fields of every mark built
// on that thread (16.16 lengths, W in degrees). A job thread holds the machine's offsets, with
// a Matrix cell's displacement added while the cell runs; the preview's Matrix nodes set each
// repeat's displacement. One copy per thread: the preview and every job thread build marks at
// the same time and never see each other's values. A new thread starts with zeros.
struct ItemOffset {
    Fixed16 dx = 0;
    Fixed16 dy = 0;
    Fixed16 dz = 0;
    Fixed16 dw = 0;

    bool operator==(const ItemOffset &) const = default;
};

void SetItemOffset(const ItemOffset &offset);
ItemOffset CurrentItemOffset();

} // namespace model
