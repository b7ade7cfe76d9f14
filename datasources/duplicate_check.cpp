#include "datasources/duplicate_check.h"

#include "datasources/check_errors.h"

#include <algorithm>
#include <array>
#include <new>

namespace datasources {

namespace {

constexpr qsizetype kVinLength = 17;
constexpr qsizetype kNumberDigits = 4;
constexpr qsizetype kVinPrefixLength = 7;

bool IsDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Texts that stand for "no VIN" on a line that checks VINs and may repeat freely.
bool IsExemptVin(QStringView text)
{
    if (text == u"00000000000000000")
        return true;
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

// An unused slot of the key table; no key has its top bit set.
constexpr std::uint64_t kFree = ~std::uint64_t(0);
constexpr std::size_t kNotFound = ~std::size_t(0);
constexpr std::size_t kFirstSlots = 16;

// A key word: the number in the low 14 bits, above it either a packed prefix of up to eight
// 6-bit character codes (48 bits) or, with bit 62 set, the number given to the prefix.
constexpr int kNumberBits = 14;
constexpr qsizetype kPackedPrefixLength = 8;
constexpr int kCodeBits = 6;
constexpr std::uint64_t kNumberedPrefix = std::uint64_t(1) << 62;

// 1 to 63 for the characters a packed prefix holds (digits, letters, the dash), 0 for others.
constexpr std::array<std::uint8_t, 128> kCharacterCodes = [] {
    std::array<std::uint8_t, 128> codes{};
    std::uint8_t code = 1;
    for (char c = '0'; c <= '9'; ++c)
        codes[std::size_t(c)] = code++;
    for (char c = 'A'; c <= 'Z'; ++c)
        codes[std::size_t(c)] = code++;
    for (char c = 'a'; c <= 'z'; ++c)
        codes[std::size_t(c)] = code++;
    codes[std::size_t('-')] = code;
    return codes;
}();

// Packs the key when its prefix allows: the first character in the lowest bits, so that a
// shorter prefix leaves the high codes 0 and no two prefixes give one word.
bool PackKey(QStringView prefix, int number, std::uint64_t &key)
{
    if (prefix.size() > kPackedPrefixLength)
        return false;
    std::uint64_t packed = 0;
    for (qsizetype i = prefix.size(); i-- > 0;) {
        const char16_t c = prefix[i].unicode();
        const std::uint8_t code = c < kCharacterCodes.size() ? kCharacterCodes[c] : 0;
        if (code == 0)
            return false;
        packed = packed << kCodeBits | code;
    }
    key = packed << kNumberBits | std::uint64_t(number);
    return true;
}

// The slot where the search for `key` begins: its mixed bits scaled onto the table (of fewer
// than 2^32 slots), so that the table may have any size.
std::size_t Home(std::uint64_t key, std::size_t size)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return std::size_t(((key >> 32) * size) >> 32);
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

DuplicateIndex::DuplicateIndex(std::pmr::memory_resource *memory)
    : m_memory(memory), m_slots(memory), m_prefixes(memory)
{
}

std::size_t DuplicateIndex::PrefixHash::operator()(std::u16string_view prefix) const
{
    return std::hash<std::u16string_view>{}(prefix);
}

unsigned DuplicateIndex::CheckDuplicate(bool duplicateCheck, bool vinCheck, QStringView text)
{
    if (!duplicateCheck)
        return kCheckPassed;
    if (vinCheck && IsExemptVin(text))
        return kCheckPassed;
    char16_t vinPrefix[kVinPrefixLength];
    QStringView prefix;
    int number = 0;
    if (const unsigned error = KeyOf(vinCheck, text, vinPrefix, prefix, number))
        return error;

    std::uint64_t key = 0;
    if (!PackKey(prefix, number, key)) {
        const std::u16string_view view(prefix.utf16(), std::size_t(prefix.size()));
        auto numbered = m_prefixes.find(view);
        try {
            // A prefix never seen before: its key is new.
            if (numbered == m_prefixes.end())
                numbered = m_prefixes.emplace(view, std::uint32_t(m_prefixes.size())).first;
        } catch (const std::bad_alloc &) {
            return kErrorDuplicateMemory;
        }
        key = kNumberedPrefix | std::uint64_t(numbered->second) << kNumberBits | std::uint64_t(number);
    }
    if (find(m_slots, key) != kNotFound)
        return kErrorDuplicate;
    if (!makeRoom())
        return kErrorDuplicateMemory;
    place(m_slots, key);
    ++m_keys;
    return kCheckPassed;
}

std::size_t DuplicateIndex::find(const std::pmr::vector<std::uint64_t> &table, std::uint64_t key)
{
    const std::size_t size = table.size();
    if (size == 0)
        return kNotFound;
    // The table always has free slots, so the search ends.
    for (std::size_t i = Home(key, size);; i = i + 1 == size ? 0 : i + 1) {
        if (table[i] == key)
            return i;
        if (table[i] == kFree)
            return kNotFound;
    }
}

void DuplicateIndex::place(std::pmr::vector<std::uint64_t> &table, std::uint64_t key)
{
    const std::size_t size = table.size();
    std::size_t i = Home(key, size);
    while (table[i] != kFree)
        i = i + 1 == size ? 0 : i + 1;
    table[i] = key;
}

// Grows the table by half when one more key would fill it beyond four fifths: it is then at
// least about half full again, and a search meets a free slot within a few words.
bool DuplicateIndex::makeRoom()
{
    if ((m_keys + 1) * 5 <= m_slots.size() * 4)
        return true;
    return resize(std::max(kFirstSlots, m_slots.size() + m_slots.size() / 2));
}

void DuplicateIndex::Reserve(std::size_t keys)
{
    const std::size_t size = keys + keys / 4 + 1;
    if (size > m_slots.size())
        resize(size);
}

// Moves the keys into a table of `size` slots; false, with the table as it was, without memory.
bool DuplicateIndex::resize(std::size_t size)
{
    try {
        std::pmr::vector<std::uint64_t> resized(size, kFree, m_memory);
        for (const std::uint64_t key : m_slots) {
            if (key != kFree)
                place(resized, key);
        }
        m_slots.swap(resized);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void DuplicateIndex::FreeDuplicateIndex()
{
    std::pmr::vector<std::uint64_t>(m_memory).swap(m_slots);
    m_keys = 0;
    Prefixes(m_memory).swap(m_prefixes);
}

} // namespace datasources
