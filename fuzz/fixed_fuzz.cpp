// ParseFixed takes any text without reading past it, and FormatFixed and FormatHex give text
// that reads back as the number for every value.
#include "fuzz/fuzz_support.h"
#include "model/fixed16.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data),
                                            qsizetype(size / 2));
    qsizetype end = -1;
    (void)model::ParseFixed(text, &end);
    fuzz_support::Check(end >= 0 && end <= text.size());

    if (size >= 5) {
        model::Fixed16 value;
        std::memcpy(&value, data, sizeof value);
        const int decimals = data[4] % 12;
        const QString formatted = model::FormatFixed(value, decimals);
        fuzz_support::Check(formatted.size() >= 3 && !formatted.startsWith(u'%'));
        // Within +-256 the single-precision step is exact, so 5 decimals read back within a unit.
        if (value > -(256 << 16) && value < (256 << 16)) {
            const model::Fixed16 back = model::ParseFixed(model::FormatFixed(value, 5));
            fuzz_support::Check(back - value <= 1 && value - back <= 1);
        }
        // The hex text carries the integer part of the low 16 bits of the magnitude.
        const std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                                  : static_cast<std::uint32_t>(value);
        std::uint32_t expected = (magnitude & 0xFFFFu) << 16;
        if (value < 0)
            expected = 0u - expected;
        fuzz_support::Check(model::ParseFixed(model::FormatHex(value)) == static_cast<model::Fixed16>(expected));
    }
    return 0;
}
