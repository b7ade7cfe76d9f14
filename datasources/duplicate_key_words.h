#pragma once

#include <QStringView>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

namespace datasources {

// Turns a duplicate key, a prefix and a number 0..9999, into one 64-bit word: the same key
// always gives the same word, two keys never give one word, and no word has its top bit set.
//
// A prefix of up to eight digits, letters and dashes is packed into the word whole. A longer
// one, or one with other characters, is cut into a head and a tail of its last (up to five)
// digits, letters and dashes: the tail is packed and the head is numbered the first time it
// comes, so that the many prefixes of one line of numbers (a maker's model, a lot) share a
// head and cost nothing more. Once heads have taken every number the word has room for, a
// prefix with a new head is numbered whole instead.
//
// Numbering takes memory from the resource given on construction; without it the key has no
// word. Not thread-safe.
class DuplicateKeyWords {
public:
    explicit DuplicateKeyWords(std::pmr::memory_resource *memory);

    // The word of the key into `word`; false when a new number was needed and there was no
    // memory for it.
    bool wordOf(QStringView prefix, int number, std::uint64_t &word);
    // Forgets every number given and gives back all memory.
    void clear();

    // Heads a word has room to number.
    static constexpr std::uint32_t kMaxHeads = std::uint32_t(1) << 17;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const;
    };
    using Numbers = std::pmr::unordered_map<std::pmr::u16string, std::uint64_t, Hash, std::equal_to<>>;

    static bool numberOf(Numbers &numbers, std::u16string_view text, std::uint64_t &number);

    std::pmr::memory_resource *m_memory;
    Numbers m_heads;
    Numbers m_wholePrefixes;
};

} // namespace datasources
