#include "model/scaled_number.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace model {

namespace {

int decimalsOf(int scale)
{
    int decimals = 0; // a scale below 1 counts as 1
    for (int s = scale; s > 1; s /= 10)
        ++decimals;
    return decimals;
}

// Beyond this the value no longer fits in an int after the rounding division.
constexpr std::int64_t kSaturation = std::int64_t(std::numeric_limits<int>::max()) * 10;

} // namespace

int ParseScaled(QStringView text, int scale)
{
    const int wanted = decimalsOf(scale) + 1;
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';

    std::int64_t value = 0;
    int decimals = -1; // -1 until the decimal point
    const auto append = [&](int digit) { value = std::min(value * 10 + digit, kSaturation); };
    for (; i < text.size() && decimals < wanted; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            append(c - u'0');
            if (decimals >= 0)
                ++decimals;
        } else if (decimals < 0 && c >= u'A' && c <= u'F') {
            append(c - u'A' + 10);
        } else if (decimals < 0 && c >= u'a' && c <= u'f') {
            append(c - u'a' + 10);
        } else if (decimals < 0 && (c == u',' || c == u'.')) {
            decimals = 0;
        } else {
            break;
        }
    }
    for (decimals = std::max(decimals, 0); decimals < wanted; ++decimals)
        append(0);
    const std::int64_t result = (value + 5) / 10;
    return int(negative ? -result : result);
}

QString FormatScaled(int value, int scale)
{
    scale = std::max(scale, 1);
    const int decimals = decimalsOf(scale);
    const std::int64_t whole = std::int64_t(value) / scale;
    const std::int64_t rest = std::llabs(std::int64_t(value) % scale);
    QString text = value < 0 && whole == 0 ? QStringLiteral("-0") : QString::number(whole);
    return text + u'.' + QString::number(rest).rightJustified(decimals, u'0');
}

} // namespace model
