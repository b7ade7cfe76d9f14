// Language texts are formats: a text of any content formats any arguments without crashing,
// stays within the widths it asks for, and a text without '%' comes out as it is.
#include "fuzz/fuzz_support.h"
#include "platform/format.h"

#include <QString>

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString format = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    // Arguments as the program passes them to its texts: numbers at their limits, a text,
    // a character and reals.
    const platform::FormatArg lists[][6] = {
        {INT_MIN, QStringLiteral("name"), u'x', 1e300, -4511111111LL, 0u},
        {QStringLiteral("path"), INT_MAX, 2147483648LL, -0.5, 'c', UINT_MAX},
        {-1, -1, -1, -1, -1, -1},
        {u'%', QString(), 0.0, LLONG_MIN, ULLONG_MAX, true},
    };
    // Each conversion adds at most its width or precision (65536) and a real's digits.
    const qsizetype limit = format.size() + (format.size() / 2 + 1) * (65536 + 400);
    for (const auto &args : lists) {
        for (std::size_t count = 0; count <= 6; count += 3) {
            const QString out = platform::FormatList(format, std::span(args, count));
            fuzz_support::Check(out.size() <= limit);
            if (!format.contains(u'%'))
                fuzz_support::Check(out == format);
        }
    }
    return 0;
}
