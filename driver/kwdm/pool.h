#pragma once

// Pool memory with tags. Every allocation is zeroed and counted by tag, so tests can see that a
// path freed what it took; tests can also make the next allocations of a tag fail. Paged pool
// may be taken only below DISPATCH_LEVEL.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace kwdm {

using ULONG = std::uint32_t;

enum POOL_TYPE { NonPagedPool, PagedPool };

// The four characters of a tag as they read in a memory dump ("KU04").
constexpr ULONG PoolTag(const char (&text)[5])
{
    return ULONG(std::uint8_t(text[0])) | ULONG(std::uint8_t(text[1])) << 8 | ULONG(std::uint8_t(text[2])) << 16
        | ULONG(std::uint8_t(text[3])) << 24;
}

// Null when the pool is exhausted (or a test made this tag fail).
void *ExAllocatePoolWithTag(POOL_TYPE type, std::size_t size, ULONG tag);
void ExFreePool(void *block);

// Constructs a T in pool memory; null on failure. PoolDelete destroys and frees it.
template <class T, class... Args>
T *PoolNew(POOL_TYPE type, ULONG tag, Args &&...args)
{
    void *block = ExAllocatePoolWithTag(type, sizeof(T), tag);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void PoolDelete(T *object)
{
    if (!object)
        return;
    object->~T();
    ExFreePool(object);
}

// Test controls.
std::size_t PoolOutstanding(ULONG tag);
void PoolFailNext(ULONG tag, int count);

} // namespace kwdm
