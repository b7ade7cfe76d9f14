/*
 * Turns a check result id into the program's fixed English text, one case per error constant;
 * other ids fall through to an empty text.
 */
#include "datasources/check_errors.h"

namespace datasources {

QString CheckErrorText(unsigned id)
{
    switch (id) {
    case kErrorVinLength:
        return QStringLiteral("Incorret length of VIN");
    case kErrorKeyDigits:
        return QStringLiteral("Invalid charactes in String. String must end with a minimum of 4 "
                              "numeric characters for duplicate checking.");
    case kErrorDuplicateMemory:
        return QStringLiteral("Out of memory for duplicate storage");
    case kErrorNotAnError:
        return QStringLiteral("Not an Error");
    case kErrorDuplicate:
        return QStringLiteral("Duplicate VIN");
    case kErrorCheckDigit:
        return QStringLiteral("Invalid Check Digit");
    case kErrorVinCharacter:
        return QStringLiteral("Invalid character in VIN");
    // kCheckPassed (0) also lands here, so a passed check gives an empty text, not "Not an Error".
    default:
        return {};
    }
}

} // namespace datasources
