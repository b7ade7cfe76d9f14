#pragma once

#include <QStringView>

namespace datasources {

// The characters of a vehicle identification number.
inline constexpr qsizetype kVinLength = 17;

// The check digit test of a vehicle identification number: with `vinCheck` off every text
// passes (0); otherwise a text of other than 17 characters gives kErrorVinLength, a character
// a VIN cannot hold (I, O, Q, lower case, anything outside 0-9 and A-Z) kErrorVinCharacter,
// and a ninth character other than the weighted sum's remainder kErrorCheckDigit.
unsigned CheckVinDigit(bool vinCheck, QStringView text);

} // namespace datasources
