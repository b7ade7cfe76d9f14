#include "datasources/duplicate_check.h"

#include "datasources/check_errors.h"

#include <new>

namespace datasources {

namespace {

constexpr qsizetype kVinLength = 17;
constexpr qsizetype kNumberDigits = 4;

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

} // namespace

unsigned BuildDuplicateKey(bool vinCheck, QStringView text, QString &prefix, int &number)
{
    QStringView digits;
    if (vinCheck) {
        if (text.size() != kVinLength)
            return kErrorVinLength;
        prefix = text.mid(2, 3).toString();
        prefix.append(text.mid(9, 4));
        digits = text.mid(13, kNumberDigits);
    } else {
        if (text.size() < kNumberDigits)
            return kErrorKeyDigits;
        prefix = text.first(text.size() - kNumberDigits).toString();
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

unsigned DuplicateIndex::CheckDuplicate(bool duplicateCheck, bool vinCheck, QStringView text)
{
    if (!duplicateCheck)
        return kCheckPassed;
    if (vinCheck && IsExemptVin(text))
        return kCheckPassed;
    QString prefix;
    int number = 0;
    if (const unsigned error = BuildDuplicateKey(vinCheck, text, prefix, number))
        return error;
    // The number always has four digits, so prefix and digits together identify the key.
    QString key = prefix;
    key.append(text.last(kNumberDigits));
    try {
        const qsizetype before = m_keys.size();
        m_keys.insert(key);
        return m_keys.size() == before ? kErrorDuplicate : kCheckPassed;
    } catch (const std::bad_alloc &) {
        return kErrorDuplicateMemory;
    }
}

void DuplicateIndex::Reserve(qsizetype keys)
{
    m_keys.reserve(keys);
}

void DuplicateIndex::FreeDuplicateIndex()
{
    m_keys = QSet<QString>();
}

} // namespace datasources
