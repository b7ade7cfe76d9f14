#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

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
// The index is a chain of blocks. Each block has eight prefix entries and a presence map of
// one byte per number 0..9999, whose bit p says that entry p's prefix holds that number: one
// block serves up to eight prefixes of 10000 numbers each, so records numbered in series take
// about a byte per key. A check allocates only when a new prefix needs a new block (or is
// longer than the 19 characters an entry holds). Not thread-safe: the buffer's lock guards it.
class DuplicateIndex {
public:
    DuplicateIndex() = default;
    ~DuplicateIndex() { FreeDuplicateIndex(); }
    DuplicateIndex(const DuplicateIndex &) = delete;
    DuplicateIndex &operator=(const DuplicateIndex &) = delete;

    // With `duplicateCheck` off every text passes (0) and nothing is registered. With `vinCheck`
    // on, seventeen zeros and any text whose 17th and 18th characters are "EX" pass without being
    // registered. Otherwise a key already registered gives kErrorDuplicate, a new key is
    // registered and passes, a text without a key gives the error of BuildDuplicateKey, and
    // kErrorDuplicateMemory when a new block cannot be had.
    unsigned CheckDuplicate(bool duplicateCheck, bool vinCheck, QStringView text);

    // Forgets every key and frees every block.
    void FreeDuplicateIndex();

private:
    static constexpr int kEntriesPerBlock = 8;
    static constexpr int kNumbers = 10000;
    static constexpr int kEntryPrefixLength = 19;

    struct Entry {
        std::uint8_t length = 0; // characters in `prefix`
        char16_t prefix[kEntryPrefixLength] = {};
        QString longPrefix; // a prefix longer than an entry holds

        QStringView text() const;
    };
    struct Block {
        std::unique_ptr<Block> next;
        int used = 0; // entries taken, from the first on; the others are free
        std::uint8_t presence[kNumbers] = {};
        Entry entries[kEntriesPerBlock];
    };

    std::unique_ptr<Block> m_first;
    Block *m_last = nullptr;
};

} // namespace datasources
