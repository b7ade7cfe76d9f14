#pragma once

#include <QString>

namespace datasources {

// Results of the VIN and duplicate checks that guard a buffer. The numbers are the program's
// string resource ids, which the Buffer node and the field language pass on unchanged.
enum CheckError : unsigned {
    kCheckPassed = 0,
    kErrorVinLength = 32796,
    kErrorKeyDigits = 32797,
    kErrorDuplicateMemory = 32798,
    kErrorNotAnError = 32799,
    kErrorDuplicate = 32800,
    kErrorCheckDigit = 32801,
    kErrorVinCharacter = 32802,
};

// The program's own text of a check result (English; these are not language-table texts).
// Any other id gives an empty text.
QString CheckErrorText(unsigned id);

} // namespace datasources
