#include "datasources/vin_check.h"

#include "datasources/check_errors.h"

#include <array>

namespace datasources {

namespace {

constexpr qsizetype kCheckDigitIndex = 8;
constexpr std::array<int, kVinLength> kWeights{8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};

// The transliterated value of a VIN character, or -1 for a character a VIN cannot contain.
int VinCharacterValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u < u'A' || u > u'Z')
        return -1;
    // A..Z; 0 marks I, O and Q, which are never used in a VIN.
    static constexpr std::array<int, 26> kLetters{1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4,
                                                  5, 0, 7, 0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    const int value = kLetters[u - u'A'];
    return value == 0 ? -1 : value;
}

} // namespace

unsigned CheckVinDigit(bool vinCheck, QStringView text)
{
    if (!vinCheck)
        return kCheckPassed;
    if (text.size() != kVinLength)
        return kErrorVinLength;
    int sum = 0;
    for (qsizetype i = 0; i < kVinLength; ++i) {
        const int value = VinCharacterValue(text[i]);
        if (value < 0)
            return kErrorVinCharacter;
        sum += kWeights[i] * value;
    }
    const int remainder = sum % 11;
    const QChar expected = remainder == 10 ? QChar(u'X') : QChar(char16_t(u'0' + remainder));
    return text[kCheckDigitIndex] == expected ? kCheckPassed : kErrorCheckDigit;
}

} // namespace datasources
