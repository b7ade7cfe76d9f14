#pragma once

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

namespace datasources {

// A sequence of values that only grows, kept in blocks of `kBlock` values: a new value takes
// fresh memory a block at a time and never room for a copy of all the others, so that a
// sequence of any length grows in small steps. The first block grows as a vector does, so that
// a few values take little memory; every other block is taken whole, and its values never move.
//
// Memory comes from the memory resource given on construction; a value is constructed with
// that resource as its allocator when it takes one. Not thread-safe.
template <typename T, std::size_t kBlock>
class BlockVector {
public:
    explicit BlockVector(std::pmr::memory_resource *memory) : m_blocks(memory) {}

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_blocks[i / kBlock][i % kBlock]; }
    const T &operator[](std::size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }
    T &back() { return m_blocks.back().back(); }

    // Makes sure that add() needs no memory; false without memory for it. The values of the
    // first block may move.
    bool makeRoomForOne()
    {
        try {
            if (m_blocks.empty() || m_blocks.back().size() == kBlock) {
                std::pmr::vector<T> block(m_blocks.get_allocator());
                block.reserve(m_blocks.empty() ? 1 : kBlock);
                m_blocks.push_back(std::move(block));
            } else if (m_blocks.back().size() == m_blocks.back().capacity()) {
                m_blocks.back().reserve(std::min(kBlock, m_blocks.back().size() * 2));
            }
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    // A new value at the end, made of `arguments`, after makeRoomForOne().
    template <typename... Arguments>
    T &add(Arguments &&...arguments)
    {
        ++m_size;
        return m_blocks.back().emplace_back(std::forward<Arguments>(arguments)...);
    }
    void swap(BlockVector &other)
    {
        m_blocks.swap(other.m_blocks);
        std::swap(m_size, other.m_size);
    }

private:
    std::pmr::vector<std::pmr::vector<T>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace datasources
