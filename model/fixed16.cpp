#include "model/fixed16.h"

#include "platform/format.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace model {

namespace {

// Beyond 16 decimals a 16.16 value has nothing left to show; the cap keeps the text within
// what the formatter can print.
constexpr int kMaxDecimals = 100;
// The decimals printf gives for a negative count.
constexpr int kDefaultDecimals = 6;

std::optional<std::uint32_t> digitInBase(QChar c, std::uint32_t base)
{
    const char16_t u = c.unicode();
    std::uint32_t value = 0;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    else
        return std::nullopt;
    if (value >= base)
        return std::nullopt;
    return value;
}

// Reads digits of `base` from `pos` on into a number kept modulo 65536; `beyond` is set when
// the number written is 65536 or more.
std::uint32_t readDigits(QStringView text, qsizetype &pos, std::uint32_t base, bool &beyond)
{
    std::uint32_t value = 0;
    while (pos < text.size()) {
        const auto digit = digitInBase(text[pos], base);
        if (!digit)
            break;
        const std::uint32_t whole = value * base + *digit;
        beyond = beyond || whole > 0xFFFFu;
        value = whole & 0xFFFFu;
        ++pos;
    }
    return value;
}

// The decimal fraction from `pos` on in units of 1/65536, computed from the last digit back to
// the first and truncated at every step, so '.1' gives 6553 and '.5' gives 32768.
std::uint32_t readFraction(QStringView text, qsizetype &pos)
{
    const qsizetype first = pos;
    while (pos < text.size() && digitInBase(text[pos], 10))
        ++pos;
    std::uint32_t fraction = 0;
    for (qsizetype i = pos; i > first; --i)
        fraction = (*digitInBase(text[i - 1], 10) * 65536u + fraction) / 10u;
    return fraction;
}

} // namespace

Fixed16 ParseFixed(QStringView text, qsizetype *end, bool *unheld)
{
    qsizetype pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'"'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) {
        negative = text[pos] == u'-';
        ++pos;
    }

    std::uint32_t integer = 0;
    std::uint32_t fraction = 0;
    bool beyond = false;
    if (pos + 1 < text.size() && text[pos] == u'0' && (text[pos + 1] == u'x' || text[pos + 1] == u'X')) {
        pos += 2;
        integer = readDigits(text, pos, 16, beyond);
    } else {
        integer = readDigits(text, pos, 10, beyond);
        if (pos < text.size() && text[pos] == u'.') {
            ++pos;
            fraction = readFraction(text, pos);
        } else if (pos < text.size() && text[pos] == u':') {
            ++pos;
            const std::uint32_t seconds = readDigits(text, pos, 10, beyond);
            const std::uint32_t whole = integer * 60u + seconds;
            beyond = beyond || whole > 0xFFFFu;
            integer = whole & 0xFFFFu;
        }
    }
    if (unheld) {
        // -32768.0 is the one value whose integer part needs the sign bit.
        *unheld = beyond || (negative ? integer > 0x8000u || (integer == 0x8000u && fraction != 0)
                                      : integer > 0x7FFFu);
    }

    std::uint32_t value = (integer << 16) | fraction;
    if (negative)
        value = 0u - value;
    if (end)
        *end = pos;
    return static_cast<Fixed16>(value);
}

std::optional<Fixed16> ParseWholeFixed(QStringView text, bool *unheld)
{
    static const QRegularExpression wholeNumber(QStringLiteral(
        "^[+-]?(?:0[xX][0-9A-Fa-f]+|[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+|[0-9]*:[0-9]+)$"));
    const QStringView number = text.trimmed();
    if (!wholeNumber.match(number).hasMatch())
        return std::nullopt;
    return ParseFixed(number, nullptr, unheld);
}

QString FormatFixed(Fixed16 value, int decimals)
{
    const int places = decimals < 0 ? kDefaultDecimals : std::min(decimals, kMaxDecimals);
    // A double holds every 16.16 value exactly, and the formatter rounds the exact value.
    const double units = static_cast<double>(value) / 65536.0;
    const QString text = platform::Format(u"%3.*f", places, units);
    // Rounding carries the values nearest +-32768 to a magnitude of 32768, which reads back as
    // -32768: the one value that is has that text, the others the nearest text of that many
    // decimals below that magnitude, with their own sign.
    if (value == std::numeric_limits<Fixed16>::min() || ParseFixed(text) != std::numeric_limits<Fixed16>::min())
        return text;
    const QString largest = places > 0 ? QStringLiteral("32767.") + QString(places, u'9') : QStringLiteral("32767");
    return value < 0 ? u'-' + largest : largest;
}

QString FormatHex(int value)
{
    if (value >= 0)
        return platform::Format(u"0x%X", value);
    return platform::Format(u"-0x%X", 0u - static_cast<unsigned>(value));
}

} // namespace model
