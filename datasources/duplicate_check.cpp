#include "datasources/duplicate_check.h"

#include "datasources/check_errors.h"
#include "datasources/vin_check.h"

#include <algorithm>
#include <new>

namespace datasources {

namespace {

constexpr qsizetype kNumberDigits = 4;
constexpr qsizetype kVinPrefixLength = 7;

bool IsDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Texts that stand for "no VIN" on a line that checks VINs and may repeat freely.
bool IsExemptVin(QStringView text)
{
    if (text.size() == kVinLength)
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'0'; });
    return text.size() >= 18 && text[16] == u'E' && text[17] == u'X';
}

// The key of `text` without copying it: the prefix points into `text`, or into `vinPrefix`
// for a VIN, whose prefix is made of two pieces.
unsigned KeyOf(bool vinCheck, QStringView text, char16_t (&vinPrefix)[kVinPrefixLength], QStringView &prefix,
               int &number)
{
    QStringView digits;
    if (vinCheck) {
        if (text.size() != kVinLength)
            return kErrorVinLength;
        std::copy_n(text.utf16() + 2, 3, vinPrefix);
        std::copy_n(text.utf16() + 9, 4, vinPrefix + 3);
        prefix = QStringView(vinPrefix, kVinPrefixLength);
        digits = text.mid(13, kNumberDigits);
    } else {
        if (text.size() < kNumberDigits)
            return kErrorKeyDigits;
        prefix = text.first(text.size() - kNumberDigits);
        digits = text.last(kNumberDigits);
    }
    number = 0;
    for (QChar c : digits) {
        if (!IsDecimalDigit(c))
            return kErrorKeyDigits;
        number = number * 10 + (c.unicode() - u'0');
    }
    return kCheckPassed;
}

} // namespace

unsigned BuildDuplicateKey(bool vinCheck, QStringView text, QString &prefix, int &number)
{
    char16_t vinPrefix[kVinPrefixLength];
    QStringView view;
    const unsigned error = KeyOf(vinCheck, text, vinPrefix, view, number);
    if (error == kCheckPassed || !view.isNull())
        prefix = view.toString();
    return error;
}

DuplicateIndex::DuplicateIndex(std::pmr::memory_resource *memory) : m_words(memory), m_keys(memory)
{
}

unsigned DuplicateIndex::CheckDuplicate(bool duplicateCheck, bool vinCheck, QStringView text)
{
    if (!duplicateCheck)
        return kCheckPassed;
    DuplicateKeyWords::Place place = DuplicateKeyWords::Place::Word;
    std::uint64_t word = kExempt;
    if (const unsigned error = placeOf(vinCheck, text, place, word); error != kCheckPassed)
        return error;
    switch (place) {
    case DuplicateKeyWords::Place::Word:
        break;
    case DuplicateKeyWords::Place::Added:
        return kCheckPassed;
    case DuplicateKeyWords::Place::Held:
        return kErrorDuplicate;
    case DuplicateKeyWords::Place::NoMemory:
        return kErrorDuplicateMemory;
    }
    if (word == kExempt)
        return kCheckPassed;
    switch (m_keys.insert(word)) {
    case DuplicateKeySet::Insertion::Added:
        return kCheckPassed;
    case DuplicateKeySet::Insertion::Held:
        return kErrorDuplicate;
    case DuplicateKeySet::Insertion::NoMemory:
        break;
    }
    return kErrorDuplicateMemory;
}

// The place of the key of `text` (see DuplicateKeyWords::place), its word into `word`; a text
// that repeats freely is the word kExempt. The error of a text without a key.
unsigned DuplicateIndex::placeOf(bool vinCheck, QStringView text, DuplicateKeyWords::Place &place, std::uint64_t &word)
{
    place = DuplicateKeyWords::Place::Word;
    word = kExempt;
    if (vinCheck && IsExemptVin(text))
        return kCheckPassed;
    char16_t vinPrefix[kVinPrefixLength];
    QStringView prefix;
    int number = 0;
    if (const unsigned error = KeyOf(vinCheck, text, vinPrefix, prefix, number))
        return error;
    place = m_words.place(prefix, number, word);
    return kCheckPassed;
}

void DuplicateIndex::Gather(bool vinCheck, QStringView text)
{
    DuplicateKeyWords::Place place = DuplicateKeyWords::Place::Word;
    std::uint64_t word = kExempt;
    if (placeOf(vinCheck, text, place, word) != kCheckPassed || place != DuplicateKeyWords::Place::Word
        || word == kExempt)
        return;
    try {
        m_gathered.push_back(word);
    } catch (const std::bad_alloc &) {
        // Registered now instead, as CheckDuplicate would.
        m_keys.insert(word);
    }
}

void DuplicateIndex::RegisterGathered()
{
    // Far enough ahead that a place has come by the time its word is registered.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < m_gathered.size(); ++i) {
        if (i + kAhead < m_gathered.size())
            m_keys.prefetch(m_gathered[i + kAhead]);
        m_keys.insert(m_gathered[i]);
    }
    std::pmr::vector<std::uint64_t>(m_gathered.get_allocator()).swap(m_gathered);
}

void DuplicateIndex::Reserve(std::size_t keys)
{
    m_keys.reserve(keys);
    try {
        m_gathered.reserve(keys);
    } catch (const std::bad_alloc &) {
        // Gathering then grows the list as keys come.
    }
}

void DuplicateIndex::FreeDuplicateIndex()
{
    m_words.clear();
    m_keys.clear();
    std::pmr::vector<std::uint64_t>(m_gathered.get_allocator()).swap(m_gathered);
}

} // namespace datasources
