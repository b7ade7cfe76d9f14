/*
 * Passes each set operation to a segmented table of words, each found by its mixed hash and
 * matched by equality.
 */
#include "datasources/duplicate_key_set.h"

namespace datasources {

DuplicateKeySet::DuplicateKeySet(std::pmr::memory_resource *memory) : m_words(memory) {}

bool DuplicateKeySet::contains(std::uint64_t word) const
{
    return m_words.find(Words::hashOf(word), [word](std::uint64_t held) { return held == word; }) != nullptr;
}

DuplicateKeySet::Insertion DuplicateKeySet::insert(std::uint64_t word)
{
    std::uint64_t *at = nullptr;
    // Only the outcome matters here: the slot written to `at` goes unused, since the cell inserted
    // is the word itself.
    return m_words.insert(Words::hashOf(word), [word](std::uint64_t held) { return held == word; }, word, at);
}

void DuplicateKeySet::prefetch(std::uint64_t word) const
{
    m_words.prefetch(Words::hashOf(word));
}

void DuplicateKeySet::reserve(std::size_t words)
{
    m_words.reserve(words);
}

void DuplicateKeySet::clear()
{
    m_words.clear();
}

} // namespace datasources
