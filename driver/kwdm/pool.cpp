/*
 * Allocates tagged pool memory with a hidden header that records the tag. The header is placed
 * just before the block, so ExFreePool can find the tag again. A single bookkeeping object,
 * guarded by its own mutex, counts live blocks per tag. It also holds per-tag failure counters
 * that tests set to make allocations fail.
 */
#include "driver/kwdm/pool.h"

#include "driver/kwdm/irql.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kwdm {

namespace {

// Aligned to max_align_t, so `header + 1` keeps the block suitably aligned for any type.
struct alignas(std::max_align_t) Header {
    ULONG tag;
};

struct PoolBook {
    std::mutex mutex;
    std::map<ULONG, std::size_t> outstanding;
    std::map<ULONG, int> failures;
};

PoolBook &Book()
{
    // A function-local static is constructed on first use, before any allocation reads it.
    static PoolBook book;
    return book;
}

} // namespace

void *ExAllocatePoolWithTag(POOL_TYPE type, std::size_t size, ULONG tag)
{
    KwdmAssert(type != PagedPool || KeGetCurrentIrql() < DISPATCH_LEVEL, "paged pool at DISPATCH_LEVEL");
    PoolBook &book = Book();
    {
        // The allocation is counted before it is made, so that the book is taken once.
        std::lock_guard lock(book.mutex);
        // Each failing allocation uses up one count. For example, PoolFailNext(tag, 2) makes the
        // next two allocations return null and the third succeed.
        if (auto failure = book.failures.find(tag); failure != book.failures.end() && failure->second > 0) {
            --failure->second;
            return nullptr;
        }
        ++book.outstanding[tag];
    }
    // Zeroed by hand: the C library's calloc goes past its per-thread cache of freed blocks.
    auto *header = static_cast<Header *>(std::malloc(sizeof(Header) + size));
    if (!header) {
        std::lock_guard lock(book.mutex);
        // Undoes the count taken above, so a failed malloc leaves the book unchanged.
        --book.outstanding[tag];
        return nullptr;
    }
    std::memset(header, 0, sizeof(Header) + size);
    header->tag = tag;
    return header + 1;
}

void ExFreePool(void *block)
{
    if (!block)
        return;
    // Steps back over the header that ExAllocatePoolWithTag put in front of the block.
    auto *header = static_cast<Header *>(block) - 1;
    {
        PoolBook &book = Book();
        std::lock_guard lock(book.mutex);
        --book.outstanding[header->tag];
    }
    std::free(header);
}

std::size_t PoolOutstanding(ULONG tag)
{
    PoolBook &book = Book();
    std::lock_guard lock(book.mutex);
    // operator[] gives 0 for a tag that was never allocated.
    return book.outstanding[tag];
}

void PoolFailNext(ULONG tag, int count)
{
    PoolBook &book = Book();
    std::lock_guard lock(book.mutex);
    // This replaces any count still left for the tag rather than adding to it.
    book.failures[tag] = count;
}

} // namespace kwdm
