/*
 * Converts between decimal text and integers counted in units of 1/scale, and steps a spin edit's
 * value with the two conversions. Parsing collects one digit more than the scale's decimals in a
 * saturating 64-bit accumulator, then rounds that digit away. Formatting splits the value by scale
 * into a whole part and a zero-padded remainder.
 */
#include "model/scaled_number.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace model {

namespace {

// Far above any int, far below the point where one more digit overflows 64 bits.
constexpr std::int64_t kSaturation = std::int64_t(1) << 50;

int decimalsOf(int scale)
{
    int decimals = 0;
    // For scale 1000 the loop sees s = 100, 10, 1 and returns 3; any scale from 1 to 9 gives 0.
    for (int s = scale / 10; s != 0; s /= 10)
        ++decimals;
    return decimals;
}

int digitValue(QChar c, bool letters)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (letters && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (letters && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

std::int64_t appendDigit(std::int64_t value, int digit)
{
    // The cap keeps value * 10 + 9 well inside 64 bits, so a long run of digits can never
    // overflow.
    return std::min(value * 10 + digit, kSaturation);
}

int clampToInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
}

} // namespace

int ParseScaled(QStringView text, int scale)
{
    const int decimals = decimalsOf(scale);
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';

    std::int64_t value = 0;
    bool point = false;
    int fraction = 0;
    // Reads d + 1 fraction digits at most. '1.23456' with scale 1000 collects 1, 2, 3, 4, 5 into
    // 12345 and stops before '6'.
    for (; i < text.size() && fraction <= decimals; ++i) {
        if (!point && (text[i] == u',' || text[i] == u'.')) {
            point = true;
            continue;
        }
        const int digit = digitValue(text[i], !point);
        if (digit < 0)
            break;
        value = appendDigit(value, digit);
        if (point)
            ++fraction;
    }
    for (; fraction <= decimals; ++fraction)
        value = appendDigit(value, 0);
    // Rounds the extra digit on the magnitude before the sign is applied: 12345 becomes 1235, and
    // '-0.5' gives 5000 -> 500 -> -500.
    value = (value + 5) / 10;
    return clampToInt(negative ? -value : value);
}

QString FormatScaled(int value, int scale)
{
    scale = std::max(scale, 1);
    const std::int64_t whole = std::int64_t(value) / scale;
    const std::int64_t remainder = std::int64_t(value) % scale;
    // With -500 and scale 1000 the whole part is 0 and carries no sign, so the '-' is added here.
    // For -1500 the whole part -1 already has it.
    QString text = value < 0 && whole == 0 ? QStringLiteral("-") : QString();
    text += QString::number(whole);
    text += u'.';
    text += QString::number(remainder < 0 ? -remainder : remainder).rightJustified(decimalsOf(scale), u'0');
    return text;
}

QString SpinEditValue(QStringView text, int max, int min, int step, int scale)
{
    // The sum is formed in 64 bits, so a step added to a value near the int limits cannot overflow
    // before clamping. Example: '3.990' gives 3990; adding 25 gives 4015, which is limited to
    // 4000.
    std::int64_t value = std::int64_t(ParseScaled(text.left(9), scale)) + step;
    if (value > max)
        value = max;
    if (value < min)
        value = min;
    return FormatScaled(clampToInt(value), scale);
}

} // namespace model
