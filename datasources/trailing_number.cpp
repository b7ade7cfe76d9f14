/*
 * Adds a step to the last run of digits in a text and writes the sum back, zero-padded to the old
 * width. When that run follows "digits.", the digits before the point are used instead. The step
 * is read the way strtoll would read it. All arithmetic saturates at the 64-bit limits instead of
 * overflowing.
 */
#include "datasources/trailing_number.h"

#include "platform/format.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace datasources {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? Limits::max() : Limits::min();
    return sum;
}

// Decimal digits as a 64-bit value, saturating at the largest one.
std::int64_t digitsValue(QStringView digits)
{
    std::int64_t value = 0;
    for (QChar c : digits) {
        const int digit = c.unicode() - u'0';
        // Checked before multiplying, so value * 10 + digit never exceeds Limits::max().
        if (value > (Limits::max() - digit) / 10)
            return Limits::max();
        value = value * 10 + digit;
    }
    return value;
}

// The C library's reading of a decimal integer: blanks, a sign, digits; saturating.
std::int64_t readInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qsizetype end = i;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    const std::int64_t magnitude = digitsValue(text.sliced(i, end - i));
    return negative ? -magnitude : magnitude;
}

} // namespace

void IncrementTrailingNumber(QString &text, QStringView step)
{
    const std::int64_t stepValue = step.isEmpty() ? 1 : readInteger(step);

    qsizetype end = text.size();
    while (end > 0 && !isDigit(text[end - 1]))
        --end;
    if (end == 0) {
        // With no digit, readInteger(text) finds none and gives 0, so the text becomes the step:
        // "abc" with step 5 gives "5".
        text = platform::Format(u"%lld", saturatingAdd(stepValue, readInteger(text)));
        return;
    }
    qsizetype begin = end;
    while (begin > 0 && isDigit(text[begin - 1]))
        --begin;
    // The digits after a decimal point stay as they are; the whole part is the number.
    while (begin >= 2 && text[begin - 1] == u'.' && isDigit(text[begin - 2])) {
        // Example: in "v1.2.3" the run "3" moves to "2", then to "1", so step 1 gives "v2.2.3".
        end = begin - 1;
        begin = end;
        while (begin > 0 && isDigit(text[begin - 1]))
            --begin;
    }
    const QStringView digits = QStringView(text).sliced(begin, end - begin);
    const std::int64_t number = saturatingAdd(stepValue, digitsValue(digits));
    // Padding never cuts: 0099 plus 1 gives 0100, and 99 plus 1 gives 100.
    text = text.first(begin) + platform::Format(u"%0*lld", int(digits.size()), number)
         + text.sliced(end);
}

} // namespace datasources
