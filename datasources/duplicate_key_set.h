#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

namespace datasources {

// A set of 64-bit key words, for the duplicate index: words are only ever added, until the set
// is cleared. Any word but kNoWord may be held.
//
// The words sit in segments, small open-addressing tables, each holding the words whose hash
// begins with its own bits; a directory of the hash's leading bits finds a word's segment. A
// segment that fills grows by a quarter, and one at its largest splits in two: adding a word
// moves at most one segment's words, a few thousand, however many the set holds, and the set
// never holds two copies of itself. Every segment is kept between about three fifths and four
// fifths full, so a word costs 10 to 13 bytes.
//
// All memory comes from the memory resource given on construction. When it has none to give,
// insert() answers false and the set is as it was. Not thread-safe.
class DuplicateKeySet {
public:
    static constexpr std::uint64_t kNoWord = ~std::uint64_t(0);

    enum class Insertion { Added, Held, NoMemory };

    explicit DuplicateKeySet(std::pmr::memory_resource *memory);

    bool contains(std::uint64_t word) const;
    // Adds `word` unless the set holds it already; without memory, the set is as it was.
    Insertion insert(std::uint64_t word);
    // Starts fetching the memory where `word` is looked for, so that inserting it soon after
    // need not wait for it: words fetched ahead wait together, not one after the other.
    void prefetch(std::uint64_t word) const;
    // Makes room in an empty set for `words` words at once, so that adding that many seldom
    // grows a segment; without memory for it, or when the set holds words, it does nothing.
    void reserve(std::size_t words);
    // Forgets every word and gives back all memory.
    void clear();

private:
    struct Segment {
        explicit Segment(std::pmr::memory_resource *memory) : cells(memory) {}
        std::pmr::vector<std::uint64_t> cells;
        std::size_t words = 0;
        int depth = 0; // the leading hash bits every word of the segment shares
    };

    std::size_t segmentOf(std::uint64_t hash) const;
    bool makeRoom(std::size_t segment);
    bool split(std::size_t segment);
    bool doubleDirectory();

    std::pmr::memory_resource *m_memory;
    std::pmr::vector<Segment> m_segments;
    // Entry i names the segment of the words whose hash begins with the m_depth bits of i.
    std::pmr::vector<std::uint32_t> m_directory;
    int m_depth = 0;
};

} // namespace datasources
