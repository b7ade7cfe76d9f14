#pragma once

#include "datasources/head_texts.h"
#include "datasources/segmented_table.h"

#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory_resource>

namespace datasources {

// Finds the place of a duplicate key, a prefix and a number 0..9999: most keys are one 64-bit
// word, which the caller keeps in its set of words; the others this object holds itself. The
// same key always has the same place and word, two keys never share a word, and no word has
// its top bit set.
//
// A prefix of up to eight digits, letters and dashes is packed into its word whole. A prefix of
// up to sixteen characters of printable ASCII, others among them, is held whole in a cell of two
// words of a segmented table (see SegmentedTable). A longer one, or one with characters beyond
// ASCII, is cut into a head and a tail of its last (up to five) digits, letters and dashes.
// Every head is held once, in a cell of another such table: packed when it is at most eleven
// digits, letters and dashes, else as a reference to its text (see HeadTexts). The head's first
// key is held in that cell too, so that a head that never comes again, as in codes whose start
// is random, costs one cell and nothing more. A head whose second key comes is numbered: that
// key and every later one of the head is the word of the head's number over the packed tail, so
// that the many prefixes of one line of numbers (a maker's model, a lot) share a head and cost
// a word each. Once heads have taken every number a word has room for, the later keys of heads
// without a number are held whole in a third such table. Nothing grows by more than a segment
// at a time.
//
// All memory comes from the resource given on construction; a key that needs memory there is
// none of is not placed, and everything placed before stays. Not thread-safe.
class DuplicateKeyWords {
public:
    enum class Place {
        Word,     // the key is the word given
        Added,    // the key was new, and is held here now
        Held,     // the key is held here already
        NoMemory, // the key is new, and there was no memory to hold it: nothing was added
    };

    explicit DuplicateKeyWords(std::pmr::memory_resource *memory);

    // The place of the key; its word into `word` when it is one.
    Place place(QStringView prefix, int number, std::uint64_t &word);
    // Forgets every head and key held and every number given, and gives back all memory.
    void clear();

    // Heads a word has room to number.
    static constexpr std::uint32_t kMaxHeads = (std::uint32_t(1) << 17) - 1;

private:
    using Cell = unsigned __int128;

    // Cells of two words, a share of seven eighths of a segment held.
    struct Cells {
        using Cell = DuplicateKeyWords::Cell;
        static constexpr Cell kEmpty = ~Cell(0);
        static constexpr std::size_t kFull = 7;
        static constexpr std::size_t kOf = 8;
    };
    // A head's cell: its first key's number and tail, the head's number (0 for none yet), and
    // the head, packed or as a text; found by the head alone.
    struct Heads : Cells {
        static std::uint64_t hashOf(const Cell &cell);
    };
    // A key held whole, found by all of it: its prefix packed in printable ASCII over its
    // number, or a head's cell without a number whose first key is replaced by the key.
    struct WholeKeys : Cells {
        static std::uint64_t hashOf(const Cell &cell);
    };

    static Place placeWhole(SegmentedTable<WholeKeys> &keys, Cell key);
    Place placeTextHead(QStringView prefix, int number, std::uint64_t &word);
    Place placeBeside(Cell &head, Cell key, std::uint64_t &word);

    SegmentedTable<WholeKeys> m_asciiKeys;
    SegmentedTable<Heads> m_heads;
    SegmentedTable<WholeKeys> m_keysBesideHeads;
    HeadTexts m_texts;
    std::uint32_t m_numberedHeads = 0;
};

} // namespace datasources
