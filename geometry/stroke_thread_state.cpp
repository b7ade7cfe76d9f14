#include "geometry/stroke_thread_state.h"

namespace geometry {

namespace {
thread_local ItemOffset t_itemOffset;
thread_local DotRadii t_dotRadii;
} // namespace

void SetItemOffset(const ItemOffset &offset)
{
    t_itemOffset = offset;
}

ItemOffset CurrentItemOffset()
{
    return t_itemOffset;
}

void SetDotRadii(const DotRadii &radii)
{
    t_dotRadii = radii;
}

DotRadii CurrentDotRadii()
{
    return t_dotRadii;
}

} // namespace geometry
