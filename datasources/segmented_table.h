#pragma once

#include "datasources/block_vector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

namespace datasources {

// Mixes the bits of `word` so that every bit of the result depends on all of them (a bijection:
// two words never mix to one), for hashing the cells of a table.
inline std::uint64_t MixBits(std::uint64_t word)
{
    word ^= word >> 33;
    word *= 0xff51afd7ed558ccdULL;
    word ^= word >> 33;
    word *= 0xc4ceb9fe1a85ec53ULL;
    word ^= word >> 33;
    return word;
}

// What inserting into a table of keys did: added the key, found it held already, or found no
// memory to add it.
enum class KeyInsertion { Added, Held, NoMemory };

// An open-addressing hash table for the duplicate index that grows a small part at a time:
// cells are only ever added (a cell held may be changed in place where its hash stays the
// same), until the table is cleared.
//
// The cells sit in segments, small tables each holding the cells whose hash begins with its
// own bits; a directory of the hash's leading bits finds a cell's segment. A segment that
// fills grows by a quarter, and one at its largest (16 KB) splits in two: adding a cell moves
// at most one segment's cells, a few thousand, however many the table holds, and the table
// never holds two copies of itself. Every segment holds between about four fifths of its share
// of cells and its share.
//
// `Traits` gives the cells: `Cell`, a value compared with ==; `kEmpty`, a value no cell held
// ever has; `kFull` and `kOf`, the share of a segment's cells that may be held, kFull / kOf;
// and `hashOf(cell)`, the hash the cell was added with, well mixed (the table uses its bits
// as they are).
//
// All memory comes from the memory resource given on construction. When it has none to give,
// insert() answers NoMemory and the table is as it was. Not thread-safe.
template <typename Traits>
class SegmentedTable {
public:
    using Cell = typename Traits::Cell;

    explicit SegmentedTable(std::pmr::memory_resource *memory)
        : m_memory(memory), m_segments(memory), m_directory(memory)
    {
    }

    // The cell of hash `hash` for which `matches(cell)` is true, or null. `matches` is asked of
    // cells held only.
    template <typename Matches>
    const Cell *find(std::uint64_t hash, Matches matches) const
    {
        if (m_directory.empty())
            return nullptr;
        const std::pmr::vector<Cell> &cells = m_segments[segmentOf(hash)].cells;
        if (cells.empty())
            return nullptr;
        for (std::size_t i = Home(hash, cells.size()); !(cells[i] == Traits::kEmpty); i = Next(i, cells.size())) {
            if (matches(cells[i]))
                return &cells[i];
        }
        return nullptr;
    }

    template <typename Matches>
    Cell *find(std::uint64_t hash, Matches matches)
    {
        return const_cast<Cell *>(std::as_const(*this).find(hash, matches));
    }

    // Held with `at` at the cell that find() finds; else adds `cell`, whose hash is `hash`, and
    // answers Added with `at` at it; NoMemory, with the table as it was, when that needed memory
    // there was none of. `at` stays valid until the next insert.
    template <typename Matches>
    KeyInsertion insert(std::uint64_t hash, Matches matches, const Cell &cell, Cell *&at)
    {
        if (m_directory.empty()) {
            try {
                m_directory.reserve(1);
            } catch (const std::bad_alloc &) {
                return KeyInsertion::NoMemory;
            }
            if (!m_segments.makeRoomForOne())
                return KeyInsertion::NoMemory;
            m_segments.add(m_memory);
            m_directory.push_back(0);
        }
        for (;;) {
            const std::size_t s = segmentOf(hash);
            std::pmr::vector<Cell> &cells = m_segments[s].cells;
            if (!cells.empty()) {
                // The search ends at the cell or at the free cell where it belongs.
                std::size_t i = Home(hash, cells.size());
                for (; !(cells[i] == Traits::kEmpty); i = Next(i, cells.size())) {
                    if (matches(cells[i])) {
                        at = &cells[i];
                        return KeyInsertion::Held;
                    }
                }
                if (!Full(m_segments[s].cells.size(), m_segments[s].held)) {
                    cells[i] = cell;
                    ++m_segments[s].held;
                    at = &cells[i];
                    return KeyInsertion::Added;
                }
            }
            if (!makeRoom(s))
                return KeyInsertion::NoMemory;
        }
    }

    // Starts fetching the memory where the cells of `hash` are looked for, so that a search for
    // them soon after need not wait for it: searches fetched ahead wait together, not one after
    // the other.
    void prefetch(std::uint64_t hash) const
    {
        if (m_directory.empty())
            return;
        const std::pmr::vector<Cell> &cells = m_segments[segmentOf(hash)].cells;
        if (!cells.empty())
            __builtin_prefetch(cells.data() + Home(hash, cells.size()));
    }

    // Makes room in an empty table for `count` cells at once, so that adding that many seldom
    // grows a segment; without memory for it, or when the table holds cells, it does nothing.
    void reserve(std::size_t count)
    {
        for (std::size_t s = 0; s < m_segments.size(); ++s) {
            if (m_segments[s].held != 0)
                return;
        }
        int depth = 0;
        while (CellsFor(count >> depth) > kMaxSegmentCells && depth < kMaxDepth)
            ++depth;
        const std::size_t segmentCount = std::size_t(1) << depth;
        try {
            Segments segments(m_memory);
            std::pmr::vector<std::uint32_t> directory(segmentCount, m_memory);
            for (std::size_t i = 0; i < segmentCount; ++i) {
                if (!segments.makeRoomForOne())
                    return;
                Segment &segment = segments.add(m_memory);
                segment.cells.assign(CellsFor((count >> depth) + 1), Traits::kEmpty);
                segment.depth = depth;
                directory[i] = std::uint32_t(i);
            }
            m_segments.swap(segments);
            m_directory.swap(directory);
            m_depth = depth;
        } catch (const std::bad_alloc &) {
        }
    }

    // Forgets every cell and gives back all memory.
    void clear()
    {
        Segments(m_memory).swap(m_segments);
        std::pmr::vector<std::uint32_t>(m_memory).swap(m_directory);
        m_depth = 0;
    }

private:
    struct Segment {
        explicit Segment(std::pmr::memory_resource *memory) : cells(memory) {}
        std::pmr::vector<Cell> cells;
        std::size_t held = 0;
        int depth = 0; // the leading hash bits every cell of the segment shares
    };

    // The segments never move, but for the few of the first block: a new one never copies
    // them all.
    using Segments = BlockVector<Segment, 256>;

    static constexpr std::size_t kFirstCells = 16;
    // A segment's largest size before it splits, 16 KB: a few thousand cells to move at most,
    // and a few pages of fresh memory to take.
    static constexpr std::size_t kMaxSegmentCells = 16384 / sizeof(Cell);
    // Past this many leading bits a segment grows instead of splitting, so that no run of cells
    // with like hashes can make the directory outgrow the memory.
    static constexpr int kMaxDepth = 24;

    // Where the search for a cell begins: the low half of its hash scaled onto the segment, so
    // that a segment may have any size. The leading bits, which chose the segment, are not used.
    static std::size_t Home(std::uint64_t hash, std::size_t size)
    {
        return std::size_t(((hash & 0xffffffffULL) * size) >> 32);
    }

    static std::size_t Next(std::size_t i, std::size_t size) { return i + 1 == size ? 0 : i + 1; }

    // A segment's size for `held` cells, four fifths of full: it takes a quarter more before it
    // grows.
    static std::size_t CellsFor(std::size_t held)
    {
        return std::max(kFirstCells, held * Traits::kOf * 5 / (Traits::kFull * 4) + 1);
    }

    static bool Full(std::size_t cells, std::size_t held) { return (held + 1) * Traits::kOf > cells * Traits::kFull; }

    // The segment always has free cells, so the search ends.
    static void Place(std::pmr::vector<Cell> &cells, std::uint64_t hash, const Cell &cell)
    {
        std::size_t i = Home(hash, cells.size());
        while (!(cells[i] == Traits::kEmpty))
            i = Next(i, cells.size());
        cells[i] = cell;
    }

    std::size_t segmentOf(std::uint64_t hash) const
    {
        return m_directory[m_depth == 0 ? 0 : std::size_t(hash >> (64 - m_depth))];
    }

    // Grows segment `s` by a quarter, or splits it when it is at its largest; false, with the
    // table as it was, without memory.
    bool makeRoom(std::size_t s)
    {
        Segment &segment = m_segments[s];
        const std::size_t size = std::max(kFirstCells, segment.cells.size() + segment.cells.size() / 4);
        if (size > kMaxSegmentCells && segment.depth < kMaxDepth)
            return split(s);
        try {
            std::pmr::vector<Cell> grown(size, Traits::kEmpty, m_memory);
            for (const Cell &cell : segment.cells) {
                if (!(cell == Traits::kEmpty))
                    Place(grown, Traits::hashOf(cell), cell);
            }
            segment.cells.swap(grown);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // Parts segment `s` by the next bit of its cells' hashes: those with it clear stay, the
    // others go to a new segment, each sized for what it holds.
    bool split(std::size_t s)
    {
        if (m_segments[s].depth == m_depth && !doubleDirectory())
            return false;
        if (!m_segments.makeRoomForOne())
            return false;
        try {
            Segment &segment = m_segments[s];
            const int depth = segment.depth + 1;
            const std::uint64_t bit = std::uint64_t(1) << (64 - depth);
            std::size_t high = 0;
            for (const Cell &cell : segment.cells)
                high += !(cell == Traits::kEmpty) && (Traits::hashOf(cell) & bit);
            const std::size_t low = segment.held - high;
            std::pmr::vector<Cell> lowCells(CellsFor(low), Traits::kEmpty, m_memory);
            std::pmr::vector<Cell> highCells(CellsFor(high), Traits::kEmpty, m_memory);
            for (const Cell &cell : segment.cells) {
                if (cell == Traits::kEmpty)
                    continue;
                const std::uint64_t hash = Traits::hashOf(cell);
                Place(hash & bit ? highCells : lowCells, hash, cell);
            }
            // Nothing below allocates: the segments have room for one more.
            segment.cells.swap(lowCells);
            segment.held = low;
            segment.depth = depth;
            Segment &added = m_segments.add(m_memory);
            added.cells.swap(highCells);
            added.held = high;
            added.depth = depth;
            // The entries of the old segment are a run of the directory; its upper half, whose
            // new bit is set, now names the new segment.
            const std::uint32_t newIndex = std::uint32_t(m_segments.size() - 1);
            for (std::size_t i = 0; i < m_directory.size(); ++i) {
                if (m_directory[i] == s && (i >> (m_depth - depth)) & 1)
                    m_directory[i] = newIndex;
            }
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // One more leading bit in the directory: every segment is named by twice as many entries.
    bool doubleDirectory()
    {
        try {
            std::pmr::vector<std::uint32_t> doubled(m_directory.size() * 2, m_memory);
            for (std::size_t i = 0; i < doubled.size(); ++i)
                doubled[i] = m_directory[i / 2];
            m_directory.swap(doubled);
        } catch (const std::bad_alloc &) {
            return false;
        }
        ++m_depth;
        return true;
    }

    std::pmr::memory_resource *m_memory;
    Segments m_segments;
    // Entry i names the segment of the cells whose hash begins with the m_depth bits of i.
    std::pmr::vector<std::uint32_t> m_directory;
    int m_depth = 0;
};

} // namespace datasources
