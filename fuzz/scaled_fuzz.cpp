// ParseScaled reads any text at any scale without overflowing, and at the program's scales
// (powers of ten) FormatScaled text reads back as the value it was made from.
//
// Input: four bytes of value, one byte choosing the scale, then the text (UTF-16).
#include "fuzz/fuzz_support.h"
#include "model/scaled_number.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    const int scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 0, -1, 7, 2147483647, -2147483647 - 1};
    const int scale = scales[data[4] % std::size(scales)];
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data + 5), qsizetype((size - 5) / 2));

    (void)model::ParseScaled(text, scale);
    (void)model::SpinEditValue(text, value, -(value / 2), value / 7, scale);
    // The program's scales are powers of ten; at those the text reads back exactly.
    if (scale >= 1 && scale <= 1000000 && 1000000 % scale == 0) {
        const QString formatted = model::FormatScaled(value, scale);
        fuzz_support::Check(model::ParseScaled(formatted, scale) == value);
    }
    return 0;
}
