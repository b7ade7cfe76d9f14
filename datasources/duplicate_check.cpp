#include "datasources/duplicate_check.h"

#include "datasources/check_errors.h"
#include "datasources/vin_check.h"

#include <algorithm>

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

DuplicateIndex::DuplicateIndex(std::pmr::memory_resource *memory) : m_words(memory), m_keys(memory)
{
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
    std::uint64_t word = 0;
    if (!m_words.wordOf(prefix, number, word))
        return kErrorDuplicateMemory;
    if (m_keys.contains(word))
        return kErrorDuplicate;
    return m_keys.insert(word) ? kCheckPassed : kErrorDuplicateMemory;
}

void DuplicateIndex::Reserve(std::size_t keys)
{
    m_keys.reserve(keys);
}

void DuplicateIndex::FreeDuplicateIndex()
{
    m_words.clear();
    m_keys.clear();
}

} // namespace datasources
