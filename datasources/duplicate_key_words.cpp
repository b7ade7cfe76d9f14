#include "datasources/duplicate_key_words.h"

#include <algorithm>
#include <array>
#include <new>

namespace datasources {

namespace {

// A word: the number in the low 14 bits; above it either a packed prefix of up to eight 6-bit
// character codes (bit 62 clear), or, with bit 62 set, a numbered head over a packed tail of up
// to five codes (bit 61 clear) or a prefix numbered whole (bit 61 set).
constexpr int kNumberBits = 14;
constexpr int kCodeBits = 6;
constexpr qsizetype kPackedPrefixLength = 8;
constexpr qsizetype kTailLength = 5;
constexpr int kHeadShift = kNumberBits + kCodeBits * int(kTailLength);
constexpr std::uint64_t kNumbered = std::uint64_t(1) << 62;
constexpr std::uint64_t kNumberedWhole = std::uint64_t(1) << 61;
static_assert(std::uint64_t(DuplicateKeyWords::kMaxHeads) << kHeadShift == kNumberedWhole);

// 1 to 63 for the characters packed (digits, letters, the dash), 0 for others.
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

std::uint8_t CodeOf(QChar c)
{
    return c.unicode() < kCharacterCodes.size() ? kCharacterCodes[c.unicode()] : 0;
}

// The codes of `text`, whose characters all have one, the first in the lowest bits: a shorter
// text leaves the high codes 0, so no two texts give one value.
std::uint64_t Packed(QStringView text)
{
    std::uint64_t packed = 0;
    for (qsizetype i = text.size(); i-- > 0;)
        packed = packed << kCodeBits | CodeOf(text[i]);
    return packed;
}

bool Packs(QStringView text)
{
    for (const QChar c : text) {
        if (CodeOf(c) == 0)
            return false;
    }
    return true;
}

std::u16string_view View(QStringView text)
{
    return {text.utf16(), std::size_t(text.size())};
}

} // namespace

std::size_t DuplicateKeyWords::Hash::operator()(std::u16string_view text) const
{
    return std::hash<std::u16string_view>{}(text);
}

DuplicateKeyWords::DuplicateKeyWords(std::pmr::memory_resource *memory)
    : m_memory(memory), m_heads(memory), m_wholePrefixes(memory)
{
}

// The number of `text` in `numbers`, the next one when it has none yet; false without memory.
bool DuplicateKeyWords::numberOf(Numbers &numbers, std::u16string_view text, std::uint64_t &number)
{
    auto found = numbers.find(text);
    if (found == numbers.end()) {
        try {
            found = numbers.emplace(text, std::uint64_t(numbers.size())).first;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    number = found->second;
    return true;
}

bool DuplicateKeyWords::wordOf(QStringView prefix, int number, std::uint64_t &word)
{
    if (prefix.size() <= kPackedPrefixLength && Packs(prefix)) {
        word = Packed(prefix) << kNumberBits | std::uint64_t(number);
        return true;
    }
    qsizetype tailLength = 0;
    while (tailLength < std::min(kTailLength, prefix.size()) && CodeOf(prefix[prefix.size() - 1 - tailLength]) != 0)
        ++tailLength;
    const QStringView head = prefix.first(prefix.size() - tailLength);
    std::uint64_t numbered = 0;
    // A head numbered once keeps its number, so its prefixes keep their words.
    if (m_heads.size() < kMaxHeads || m_heads.contains(View(head))) {
        if (!numberOf(m_heads, View(head), numbered))
            return false;
        word = kNumbered | numbered << kHeadShift | Packed(prefix.last(tailLength)) << kNumberBits
               | std::uint64_t(number);
        return true;
    }
    if (!numberOf(m_wholePrefixes, View(prefix), numbered))
        return false;
    word = kNumbered | kNumberedWhole | numbered << kNumberBits | std::uint64_t(number);
    return true;
}

void DuplicateKeyWords::clear()
{
    Numbers(m_memory).swap(m_heads);
    Numbers(m_memory).swap(m_wholePrefixes);
}

} // namespace datasources
