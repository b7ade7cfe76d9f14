#pragma once

#include "datasources/segmented_table.h"

#include <cstddef>
#include <cstdint>
#include <memory_resource>

namespace datasources {

// A set of 64-bit key words, for the duplicate index: words are only ever added, until the set
// is cleared. Any word but kNoWord may be held.
//
// The words sit in a segmented table (see SegmentedTable): adding a word moves at most a few
// thousand words, however many the set holds, and the set never holds two copies of itself.
// Every segment is kept between about three fifths and four fifths full, so a word costs 10 to
// 13 bytes.
//
// All memory comes from the memory resource given on construction. When it has none to give,
// insert() answers NoMemory and the set is as it was. Not thread-safe.
class DuplicateKeySet {
public:
    static constexpr std::uint64_t kNoWord = ~std::uint64_t(0);

    using Insertion = KeyInsertion;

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
    struct Words {
        using Cell = std::uint64_t;
        static constexpr Cell kEmpty = kNoWord;
        static constexpr std::size_t kFull = 4;
        static constexpr std::size_t kOf = 5;
        // Two words never share a hash.
        static std::uint64_t hashOf(Cell word) { return MixBits(word); }
    };

    SegmentedTable<Words> m_words;
};

} // namespace datasources
