/*
 * Keeps the calling thread's item offset in a thread-local copy that starts at zeros.
 */
#include "model/item_offset.h"

namespace model {

namespace {
thread_local ItemOffset t_itemOffset;
} // namespace

void SetItemOffset(const ItemOffset &offset)
{
    t_itemOffset = offset;
}

ItemOffset CurrentItemOffset()
{
    return t_itemOffset;
}

} // namespace model
