#pragma once

#include "datasources/duplicate_key_set.h"
#include "datasources/duplicate_key_words.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace datasources {

// Splits a record's first field into the key the duplicate check compares: a prefix and a
// number 0..9999 taken from four decimal digits. With `vinCheck` on the text must be a
// 17-character VIN (else kErrorVinLength) and the prefix is characters 3-5 and 10-13, the
// number characters 14-17; with it off the prefix is all but the last four characters.
// A text shorter than four characters or not ending in four digits gives kErrorKeyDigits.
unsigned BuildDuplicateKey(bool vinCheck, QStringView text, QString &prefix, int &number);

// The keys of every record a buffer has accepted or found on opening, kept in memory only.
// Keys are never removed one by one: a taken record stays a duplicate until the index is freed.
//
// Most keys are one 64-bit word (see DuplicateKeyWords) in a set that grows a small part at a
// time (see DuplicateKeySet): a key of a VIN, or of any line of numbers whose prefixes share a
// head, costs 10 to 13 bytes, with the VIN check on or off. The others, as of codes whose start
// is random, are held in cells of two words in tables that grow the same way, about 20 bytes a
// key (more for a prefix of more than sixteen characters, or of characters beyond ASCII, whose
// head is kept as a text). No check moves more than a few thousand keys, however many the index
// holds. All memory comes from the memory resource given on construction; when it has none to
// give, the check that needed it answers kErrorDuplicateMemory and registers nothing, and the
// index goes on answering for the keys it holds. Not thread-safe: the buffer's lock guards it.
class DuplicateIndex {
public:
    explicit DuplicateIndex(std::pmr::memory_resource *memory = std::pmr::get_default_resource());
    DuplicateIndex(const DuplicateIndex &) = delete;
    DuplicateIndex &operator=(const DuplicateIndex &) = delete;

    // With `duplicateCheck` off every text passes (0) and nothing is registered. With `vinCheck`
    // on, seventeen zeros and any text whose 17th and 18th characters are "EX" pass without being
    // registered. Otherwise a key already registered gives kErrorDuplicate, a new key is
    // registered and passes, a text without a key gives the error of BuildDuplicateKey, and
    // kErrorDuplicateMemory when there is no memory to register a new key.
    unsigned CheckDuplicate(bool duplicateCheck, bool vinCheck, QStringView text);

    // Rebuilding the index from the records of a file: Gather() takes the key of a record's
    // first field, to be registered as CheckDuplicate(true, vinCheck, text) would register it,
    // and answers nothing; RegisterGathered() registers every key taken since. Reading a file
    // between the keys would push the index out of the cache, one key at a time every key
    // would wait for its place; gathered, the keys that are words (held until registered) are
    // registered at once, each while the places of the next ones are fetched. A key held in a
    // cell is registered as it is gathered.
    void Gather(bool vinCheck, QStringView text);
    void RegisterGathered();

    // Makes room in an empty index for `keys` keys at once, so that registering or gathering
    // that many seldom grows it on the way; without memory for it, the index grows as keys come.
    void Reserve(std::size_t keys);

    // Forgets every key and gives back all memory.
    void FreeDuplicateIndex();

private:
    // No key word has its top bit set (see DuplicateKeyWords).
    static constexpr std::uint64_t kExempt = DuplicateKeySet::kNoWord;

    unsigned placeOf(bool vinCheck, QStringView text, DuplicateKeyWords::Place &place, std::uint64_t &word);

    DuplicateKeyWords m_words;
    DuplicateKeySet m_keys;
    std::pmr::vector<std::uint64_t> m_gathered;
};

} // namespace datasources
