#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

namespace datasources {

// Splits a record's first field into the key the duplicate check compares: a prefix and a
// number 0..9999 taken from four decimal digits. With `vinCheck` on the text must be a
// 17-character VIN (else kErrorVinLength) and the prefix is characters 3-5 and 10-13, the
// number characters 14-17; with it off the prefix is all but the last four characters.
// A text shorter than four characters or not ending in four digits gives kErrorKeyDigits.
unsigned BuildDuplicateKey(bool vinCheck, QStringView text, QString &prefix, int &number);

// The keys of every record a buffer has accepted or found on opening, kept in memory only.
// Keys are never removed one by one: a taken record stays a duplicate until the index is freed.
class DuplicateIndex {
public:
    // With `duplicateCheck` off every text passes (0) and nothing is registered. With `vinCheck`
    // on, seventeen zeros and any text whose 17th and 18th characters are "EX" pass without being
    // registered. Otherwise a key already registered gives kErrorDuplicate, a new key is
    // registered and passes, and a text without a key gives the error of BuildDuplicateKey.
    unsigned CheckDuplicate(bool duplicateCheck, bool vinCheck, QStringView text);

    // Makes room for `keys` keys at once, as when a whole buffer file is read.
    void Reserve(qsizetype keys);

    // Forgets every key.
    void FreeDuplicateIndex();

private:
    QSet<QString> m_keys; // each key as its prefix followed by the four digits of its number
};

} // namespace datasources
