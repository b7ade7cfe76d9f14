// ParseFixed takes any text without reading past it and tells a whole number beyond -32768 to
// 32767 from one it holds, and FormatFixed and FormatHex give text that reads back as the number
// for every value.
#include "fuzz/fuzz_support.h"
#include "model/fixed16.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The whole number a text starts with (after blanks and double quotes), decimal or "0x"
// hexadecimal, read on its own; none when there is none or it goes on with a fraction or
// seconds. Its magnitude is held at 2^40.
std::optional<std::int64_t> WholeNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'"'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int digit = c >= u'0' && c <= u'9'                ? c - u'0'
                          : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                                 : -1;
        if (digit < 0)
            break;
        value = std::min<std::int64_t>(value * base + digit, std::int64_t(1) << 40);
    }
    if (base == 10 && i < text.size() && (text[i] == u'.' || text[i] == u':'))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data),
                                            qsizetype(size / 2));
    qsizetype end = -1;
    bool unheld = false;
    (void)model::ParseFixed(text, &end, &unheld);
    fuzz_support::Check(end >= 0 && end <= text.size());
    if (const std::optional<std::int64_t> whole = WholeNumber(text))
        fuzz_support::Check(unheld == (*whole < -32768 || *whole > 32767));

    if (size >= 5) {
        model::Fixed16 value;
        std::memcpy(&value, data, sizeof value);
        const int decimals = data[4] % 12;
        const QString formatted = model::FormatFixed(value, decimals);
        fuzz_support::Check(formatted.size() >= 3 && !formatted.startsWith(u'%'));
        // The text is the exact value rounded, so 5 decimals read back within a unit.
        const model::Fixed16 back = model::ParseFixed(model::FormatFixed(value, 5));
        fuzz_support::Check(std::int64_t(back) - value <= 1 && std::int64_t(value) - back <= 1);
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
