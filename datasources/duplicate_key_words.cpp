#include "datasources/duplicate_key_words.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace datasources {

namespace {

using Cell = unsigned __int128;

// A word: the number in the low 14 bits; above it either a packed prefix of up to eight 6-bit
// character codes (bit 62 clear), or, with bit 62 set, a head's number over a packed tail of up
// to five codes.
constexpr int kNumberBits = 14;
constexpr int kCodeBits = 6;
constexpr qsizetype kPackedPrefixLength = 8;
constexpr qsizetype kTailLength = 5;
constexpr int kHeadNumberShift = kNumberBits + kCodeBits * int(kTailLength);
constexpr std::uint64_t kNumbered = std::uint64_t(1) << 62;
static_assert(std::uint64_t(DuplicateKeyWords::kMaxHeads) << kHeadNumberShift < kNumbered);

// A head's cell: the first key (its number, then its tail, as in a word) in the low 44 bits;
// the head's number (0 for none) in the next 17; then a bit set for a head held as a text;
// above it the head packed, eleven codes at most, or, for a text, the text's reference at bit
// 64 and its hash at bit 96.
constexpr Cell kKeyMask = (Cell(1) << kHeadNumberShift) - 1;
constexpr int kTextHeadBit = kHeadNumberShift + 17;
constexpr Cell kTextHead = Cell(1) << kTextHeadBit;
constexpr int kPackedHeadShift = kTextHeadBit + 1;
constexpr qsizetype kPackedHeadLength = 11;
static_assert(kPackedHeadShift + kCodeBits * kPackedHeadLength == 128);
constexpr int kReferenceShift = 64;
constexpr int kTextHashShift = 96;
constexpr Cell kReferenceMask = Cell(0xffffffffU) << kReferenceShift;
// What tells a head from another before its text is compared.
constexpr Cell kTextProbeMask = kTextHead | Cell(0xffffffffU) << kTextHashShift;

// A prefix held whole: up to sixteen 7-bit codes of printable ASCII over the number.
constexpr qsizetype kAsciiPrefixLength = 16;
constexpr int kAsciiCodeBits = 7;
static_assert(kNumberBits + kAsciiCodeBits * kAsciiPrefixLength < 128);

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

bool IsPrintableAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// The 7-bit codes of `text`, printable ASCII, 1 to 95, the first in the lowest bits.
Cell PackedAscii(QStringView text)
{
    Cell packed = 0;
    for (qsizetype i = text.size(); i-- > 0;)
        packed = packed << kAsciiCodeBits | (text[i].unicode() - 0x1f);
    return packed;
}

// A hash of the two words of `cell`, every bit of it depending on all of theirs.
std::uint64_t MixCell(Cell cell)
{
    return MixBits(std::uint64_t(cell) ^ std::uint64_t(cell >> 64) * 0x9e3779b97f4a7c15ULL);
}

// One pass over a prefix: whether it is at most sixteen characters that all pack, and then
// their codes packed.
struct PrefixCodes {
    bool packs = false;
    Cell codes = 0;
};

PrefixCodes CodesOf(QStringView prefix)
{
    PrefixCodes codes;
    if (prefix.size() > kAsciiPrefixLength)
        return codes;
    // Ten codes to a word, in words rather than in one wide value: a shift of a word is cheap.
    constexpr qsizetype kCodesInLow = 10;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint8_t all = 0xff;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const std::uint8_t code = CodeOf(prefix[i]);
        all &= code != 0 ? 0xff : 0;
        if (i < kCodesInLow)
            low |= std::uint64_t(code) << (kCodeBits * i);
        else
            high |= std::uint64_t(code) << (kCodeBits * (i - kCodesInLow));
    }
    codes.packs = all != 0;
    codes.codes = Cell(high) << (kCodeBits * kCodesInLow) | low;
    return codes;
}

DuplicateKeyWords::Place PlaceOf(KeyInsertion insertion)
{
    switch (insertion) {
    case KeyInsertion::Added:
        return DuplicateKeyWords::Place::Added;
    case KeyInsertion::Held:
        return DuplicateKeyWords::Place::Held;
    case KeyInsertion::NoMemory:
        break;
    }
    return DuplicateKeyWords::Place::NoMemory;
}

} // namespace

// A head's cell is found by what stands for the head in it: the packed head, or the text bit
// and the text's hash (not its reference, which a head looked for has none of yet).
inline std::uint64_t DuplicateKeyWords::Heads::hashOf(const Cell &cell)
{
    Cell head = cell >> kTextHeadBit << kTextHeadBit;
    if (head & kTextHead)
        head &= ~kReferenceMask;
    return MixCell(head);
}

inline std::uint64_t DuplicateKeyWords::WholeKeys::hashOf(const Cell &cell)
{
    return MixCell(cell);
}

DuplicateKeyWords::DuplicateKeyWords(std::pmr::memory_resource *memory)
    : m_asciiKeys(memory), m_heads(memory), m_keysBesideHeads(memory), m_texts(memory)
{
}

DuplicateKeyWords::Place DuplicateKeyWords::place(QStringView prefix, int number, std::uint64_t &word)
{
    const PrefixCodes codes = CodesOf(prefix);
    if (codes.packs && prefix.size() <= kPackedPrefixLength) {
        word = std::uint64_t(codes.codes) << kNumberBits | std::uint64_t(number);
        return Place::Word;
    }
    if (!codes.packs) {
        if (prefix.size() <= kAsciiPrefixLength && IsPrintableAscii(prefix))
            return placeWhole(m_asciiKeys, PackedAscii(prefix) << kNumberBits | Cell(number));
        return placeTextHead(prefix, number, word);
    }
    // Nine to sixteen characters: the head is all but the last five, its codes the low ones.
    const int headBits = kCodeBits * int(prefix.size() - kTailLength);
    const Cell key = codes.codes >> headBits << kNumberBits | Cell(number);
    const Cell packedHead = (codes.codes & ((Cell(1) << headBits) - 1)) << kPackedHeadShift;
    Cell *cell = nullptr;
    const auto sameHead = [packedHead](const Cell &held) { return held >> kTextHeadBit == packedHead >> kTextHeadBit; };
    const KeyInsertion insertion = m_heads.insert(Heads::hashOf(packedHead), sameHead, packedHead | key, cell);
    if (insertion != KeyInsertion::Held)
        return PlaceOf(insertion);
    return placeBeside(*cell, key, word);
}

// The place of the key when the prefix's head is held as a text: the prefix is cut before its
// last (up to five) digits, letters and dashes, the head is looked for by its hash and then its
// text, and a new one's text is kept before its cell is added.
DuplicateKeyWords::Place DuplicateKeyWords::placeTextHead(QStringView prefix, int number, std::uint64_t &word)
{
    qsizetype tailLength = 0;
    while (tailLength < std::min(kTailLength, prefix.size()) && CodeOf(prefix[prefix.size() - 1 - tailLength]) != 0)
        ++tailLength;
    const QStringView head = prefix.first(prefix.size() - tailLength);
    const Cell key = Cell(Packed(prefix.last(tailLength))) << kNumberBits | Cell(number);
    const std::u16string_view text(head.utf16(), std::size_t(head.size()));
    const Cell probe = kTextHead | Cell(std::hash<std::u16string_view>{}(text) >> 32) << kTextHashShift;
    const std::uint64_t hash = Heads::hashOf(probe);
    const auto sameHead = [&](const Cell &held) {
        return (held & kTextProbeMask) == probe && m_texts.at(std::uint32_t(held >> kReferenceShift)) == text;
    };
    if (Cell *cell = m_heads.find(hash, sameHead))
        return placeBeside(*cell, key, word);
    std::uint32_t reference = 0;
    if (!m_texts.add(text, reference))
        return Place::NoMemory;
    Cell *cell = nullptr;
    const auto none = [](const Cell &) { return false; };
    if (m_heads.insert(hash, none, probe | Cell(reference) << kReferenceShift | key, cell) == KeyInsertion::NoMemory) {
        m_texts.removeLast(reference);
        return Place::NoMemory;
    }
    return Place::Added;
}

// The place of `key` beside the cell of its head, which holds another key already: the head
// is numbered now if it has no number and one is left, so that the key is a word; without a
// number the key is held whole.
DuplicateKeyWords::Place DuplicateKeyWords::placeBeside(Cell &head, Cell key, std::uint64_t &word)
{
    if ((head & kKeyMask) == key)
        return Place::Held;
    std::uint32_t headNumber = std::uint32_t(head >> kHeadNumberShift) & kMaxHeads;
    if (headNumber == 0 && m_numberedHeads < kMaxHeads) {
        // The number does not take part in the head's hash: the cell may change in place.
        headNumber = ++m_numberedHeads;
        head |= Cell(headNumber) << kHeadNumberShift;
    }
    if (headNumber != 0) {
        word = kNumbered | std::uint64_t(headNumber) << kHeadNumberShift | std::uint64_t(key);
        return Place::Word;
    }
    return placeWhole(m_keysBesideHeads, (head & ~kKeyMask) | key);
}

DuplicateKeyWords::Place DuplicateKeyWords::placeWhole(SegmentedTable<WholeKeys> &keys, Cell key)
{
    Cell *at = nullptr;
    return PlaceOf(keys.insert(WholeKeys::hashOf(key), [key](const Cell &held) { return held == key; }, key, at));
}

void DuplicateKeyWords::clear()
{
    m_asciiKeys.clear();
    m_heads.clear();
    m_keysBesideHeads.clear();
    m_texts.clear();
    m_numberedHeads = 0;
}

} // namespace datasources
