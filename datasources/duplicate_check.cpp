#include "datasources/duplicate_check.h"

#include "datasources/check_errors.h"

#include <algorithm>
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

QStringView DuplicateIndex::Entry::text() const
{
    return length > 0 || longPrefix.isEmpty() ? QStringView(prefix, length) : QStringView(longPrefix);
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

    // Entries are taken in order and never freed one by one, so only the last block has free
    // entries and every taken entry comes before them.
    for (Block *block = m_first.get(); block; block = block->next.get()) {
        for (int p = 0; p < block->used; ++p) {
            if (block->entries[p].text() != prefix)
                continue;
            const std::uint8_t bit = std::uint8_t(1u << p);
            if (block->presence[number] & bit)
                return kErrorDuplicate;
            block->presence[number] |= bit;
            return kCheckPassed;
        }
    }
    try {
        if (!m_last || m_last->used == kEntriesPerBlock) {
            auto block = std::make_unique<Block>();
            Block *added = block.get();
            (m_last ? m_last->next : m_first) = std::move(block);
            m_last = added;
        }
        const int p = m_last->used;
        Entry &entry = m_last->entries[p];
        if (prefix.size() <= kEntryPrefixLength) {
            std::copy_n(prefix.utf16(), prefix.size(), entry.prefix);
            entry.length = std::uint8_t(prefix.size());
        } else {
            entry.longPrefix = prefix.toString();
        }
        m_last->presence[number] |= std::uint8_t(1u << p);
        ++m_last->used;
        return kCheckPassed;
    } catch (const std::bad_alloc &) {
        return kErrorDuplicateMemory;
    }
}

void DuplicateIndex::FreeDuplicateIndex()
{
    // One block at a time: a long chain is not freed by recursion.
    while (m_first)
        m_first = std::move(m_first->next);
    m_last = nullptr;
}

} // namespace datasources
