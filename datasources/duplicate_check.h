#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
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
// A key is one 64-bit word: a prefix of up to eight digits, letters and dashes is packed into
// it whole, any other prefix is numbered the first time it comes and its number stands for it.
// The words sit in one open-addressing table that grows by half when it is four fifths full,
// so a key costs 10 to 16 bytes and a check looks at a few neighbouring words, whatever the
// mix of prefixes. All memory comes from the memory resource given on construction; when it
// has none to give, the check that needed it answers kErrorDuplicateMemory and registers
// nothing, and the index goes on answering for the keys it holds. Not thread-safe: the
// buffer's lock guards it.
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

    // Makes room for `keys` keys in all at once, so that registering that many never grows the
    // table on the way; without memory for it, the table grows as keys come.
    void Reserve(std::size_t keys);

    // Forgets every key and gives back all memory.
    void FreeDuplicateIndex();

private:
    // Hashing and comparing of numbered prefixes, also against a plain view of one.
    struct PrefixHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view prefix) const;
    };
    using Prefixes = std::pmr::unordered_map<std::pmr::u16string, std::uint32_t, PrefixHash, std::equal_to<>>;

    bool keyOf(QStringView prefix, int number, bool addPrefix, std::uint64_t &key);
    static std::size_t find(const std::pmr::vector<std::uint64_t> &table, std::uint64_t key);
    bool makeRoom();
    bool resize(std::size_t size);
    static void place(std::pmr::vector<std::uint64_t> &table, std::uint64_t key);

    std::pmr::memory_resource *m_memory;
    std::pmr::vector<std::uint64_t> m_slots;
    std::size_t m_keys = 0;
    Prefixes m_prefixes;
};

} // namespace datasources
