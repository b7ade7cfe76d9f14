#include "datasources/duplicate_key_set.h"

#include <algorithm>
#include <new>

namespace datasources {

namespace {

constexpr std::size_t kFirstCells = 16;
// A segment's largest size before it splits: 16 KB, under two thousand words to move at most.
constexpr std::size_t kMaxSegmentCells = 2048;
// Past this many leading bits a segment grows instead of splitting, so that no run of words
// with like hashes can make the directory outgrow the memory.
constexpr int kMaxDepth = 24;

// The word's bits mixed so that every bit of the hash depends on all of them (a bijection:
// two words never share a hash).
std::uint64_t Hash(std::uint64_t word)
{
    word ^= word >> 33;
    word *= 0xff51afd7ed558ccdULL;
    word ^= word >> 33;
    word *= 0xc4ceb9fe1a85ec53ULL;
    word ^= word >> 33;
    return word;
}

// Where the search for a word begins: the low half of its hash scaled onto the segment, so
// that a segment may have any size. The leading bits, which chose the segment, are not used.
std::size_t Home(std::uint64_t hash, std::size_t size)
{
    return std::size_t(((hash & 0xffffffffULL) * size) >> 32);
}

std::size_t Next(std::size_t i, std::size_t size)
{
    return i + 1 == size ? 0 : i + 1;
}

// A segment's size for `words` words, about three fifths full: it takes a quarter more before
// it grows.
std::size_t CellsFor(std::size_t words)
{
    return std::max(kFirstCells, words * 25 / 16 + 1);
}

bool Full(std::size_t words, std::size_t cells)
{
    return (words + 1) * 5 > cells * 4;
}

// The table always has free cells, so the search ends.
void Place(std::pmr::vector<std::uint64_t> &cells, std::uint64_t hash, std::uint64_t word)
{
    std::size_t i = Home(hash, cells.size());
    while (cells[i] != DuplicateKeySet::kNoWord)
        i = Next(i, cells.size());
    cells[i] = word;
}

} // namespace

DuplicateKeySet::DuplicateKeySet(std::pmr::memory_resource *memory)
    : m_memory(memory), m_segments(memory), m_directory(memory)
{
}

std::size_t DuplicateKeySet::segmentOf(std::uint64_t hash) const
{
    return m_directory[m_depth == 0 ? 0 : std::size_t(hash >> (64 - m_depth))];
}

bool DuplicateKeySet::contains(std::uint64_t word) const
{
    if (m_directory.empty())
        return false;
    const std::uint64_t hash = Hash(word);
    const std::pmr::vector<std::uint64_t> &cells = m_segments[segmentOf(hash)].cells;
    if (cells.empty())
        return false;
    for (std::size_t i = Home(hash, cells.size());; i = Next(i, cells.size())) {
        if (cells[i] == word)
            return true;
        if (cells[i] == kNoWord)
            return false;
    }
}

DuplicateKeySet::Insertion DuplicateKeySet::insert(std::uint64_t word)
{
    if (m_directory.empty()) {
        try {
            m_segments.emplace_back(m_memory);
            m_directory.push_back(0);
        } catch (const std::bad_alloc &) {
            m_segments.clear();
            return Insertion::NoMemory;
        }
    }
    const std::uint64_t hash = Hash(word);
    for (;;) {
        const std::size_t s = segmentOf(hash);
        std::pmr::vector<std::uint64_t> &cells = m_segments[s].cells;
        if (!cells.empty()) {
            // The search ends at the word or at the free cell where it belongs.
            std::size_t i = Home(hash, cells.size());
            for (; cells[i] != kNoWord; i = Next(i, cells.size())) {
                if (cells[i] == word)
                    return Insertion::Held;
            }
            if (!Full(m_segments[s].words, cells.size())) {
                cells[i] = word;
                ++m_segments[s].words;
                return Insertion::Added;
            }
        }
        if (!makeRoom(s))
            return Insertion::NoMemory;
    }
}

void DuplicateKeySet::prefetch(std::uint64_t word) const
{
    if (m_directory.empty())
        return;
    const std::uint64_t hash = Hash(word);
    const std::pmr::vector<std::uint64_t> &cells = m_segments[segmentOf(hash)].cells;
    if (!cells.empty())
        __builtin_prefetch(cells.data() + Home(hash, cells.size()));
}

// Grows segment `s` by a quarter, or splits it when it is at its largest; false, with the set
// as it was, without memory.
bool DuplicateKeySet::makeRoom(std::size_t s)
{
    Segment &segment = m_segments[s];
    const std::size_t size = std::max(kFirstCells, segment.cells.size() + segment.cells.size() / 4);
    if (size > kMaxSegmentCells && segment.depth < kMaxDepth)
        return split(s);
    try {
        std::pmr::vector<std::uint64_t> grown(size, kNoWord, m_memory);
        for (const std::uint64_t word : segment.cells) {
            if (word != kNoWord)
                Place(grown, Hash(word), word);
        }
        segment.cells.swap(grown);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Parts segment `s` by the next bit of its words' hashes: those with it clear stay, the others
// go to a new segment, each sized for what it holds.
bool DuplicateKeySet::split(std::size_t s)
{
    if (m_segments[s].depth == m_depth && !doubleDirectory())
        return false;
    try {
        if (m_segments.size() == m_segments.capacity())
            m_segments.reserve(m_segments.size() * 2);
        Segment &segment = m_segments[s];
        const int depth = segment.depth + 1;
        const std::uint64_t bit = std::uint64_t(1) << (64 - depth);
        std::size_t high = 0;
        for (const std::uint64_t word : segment.cells)
            high += word != kNoWord && (Hash(word) & bit);
        const std::size_t low = segment.words - high;
        std::pmr::vector<std::uint64_t> lowCells(CellsFor(low), kNoWord, m_memory);
        std::pmr::vector<std::uint64_t> highCells(CellsFor(high), kNoWord, m_memory);
        for (const std::uint64_t word : segment.cells) {
            if (word == kNoWord)
                continue;
            const std::uint64_t hash = Hash(word);
            Place(hash & bit ? highCells : lowCells, hash, word);
        }
        // Nothing below allocates: the segment vector has room for one more.
        segment.cells.swap(lowCells);
        segment.words = low;
        segment.depth = depth;
        Segment &added = m_segments.emplace_back(m_memory);
        added.cells.swap(highCells);
        added.words = high;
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
bool DuplicateKeySet::doubleDirectory()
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

void DuplicateKeySet::reserve(std::size_t words)
{
    for (const Segment &segment : m_segments) {
        if (segment.words != 0)
            return;
    }
    int depth = 0;
    while (CellsFor(words >> depth) > kMaxSegmentCells && depth < kMaxDepth)
        ++depth;
    const std::size_t count = std::size_t(1) << depth;
    try {
        std::pmr::vector<Segment> segments(m_memory);
        std::pmr::vector<std::uint32_t> directory(count, m_memory);
        segments.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Segment &segment = segments.emplace_back(m_memory);
            segment.cells.assign(CellsFor((words >> depth) + 1), kNoWord);
            segment.depth = depth;
            directory[i] = std::uint32_t(i);
        }
        m_segments.swap(segments);
        m_directory.swap(directory);
        m_depth = depth;
    } catch (const std::bad_alloc &) {
    }
}

void DuplicateKeySet::clear()
{
    std::pmr::vector<Segment>(m_memory).swap(m_segments);
    std::pmr::vector<std::uint32_t>(m_memory).swap(m_directory);
    m_depth = 0;
}

} // namespace datasources
