// The VIN and duplicate checks take any record text: each answers one of its own codes, a key
// has a number 0..9999 and a prefix cut from the text, and a key registered once is a
// duplicate the second time.
#include "fuzz/fuzz_support.h"
#include "datasources/check_errors.h"
#include "datasources/duplicate_check.h"
#include "datasources/vin_check.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    using namespace datasources;
    for (bool vinCheck : {false, true}) {
        const unsigned vin = CheckVinDigit(vinCheck, text);
        fuzz_support::Check(vin == 0 || vin == kErrorVinLength || vin == kErrorVinCharacter
                            || vin == kErrorCheckDigit);
        fuzz_support::Check(vinCheck || vin == 0);

        QString prefix;
        int number = -1;
        const unsigned key = BuildDuplicateKey(vinCheck, text, prefix, number);
        fuzz_support::Check(key == 0 || key == kErrorVinLength || key == kErrorKeyDigits);
        if (key == 0)
            fuzz_support::Check(number >= 0 && number <= 9999 && prefix.size() < text.size());

        DuplicateIndex index;
        const unsigned once = index.CheckDuplicate(true, vinCheck, text);
        const unsigned twice = index.CheckDuplicate(true, vinCheck, text);
        fuzz_support::Check(index.CheckDuplicate(false, vinCheck, text) == 0);
        if (key != 0)
            fuzz_support::Check(once == twice);
        const bool exempt = vinCheck && (text == QString(17, u'0') || text.mid(16, 2) == u"EX");
        if (key == 0 && !exempt)
            fuzz_support::Check(once == 0 && twice == kErrorDuplicate);
    }
    return 0;
}
