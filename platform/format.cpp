/*
 * Formats a printf-style pattern with typed arguments into a QString. FormatList copies plain
 * text, and for each conversion reads flags, width, precision, skipped size modifiers and the
 * letter into a Conversion. It then takes the next argument through ArgCursor and hands both to
 * the converter for that letter. A converter returns nothing when the argument's kind does not
 * fit. That, a missing argument or a pattern ending mid-conversion makes FormatList return the
 * pattern unchanged, dropping what it had built.
 */
#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace platform {

std::int64_t FormatArg::asSigned() const
{
    // Only the low 32 bits count, read as two's complement: a 32-bit value with all bits set gives
    // -1.
    if (m_bits == 32)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_int));
    return static_cast<std::int64_t>(m_int);
}

std::uint64_t FormatArg::asUnsigned() const
{
    // Only the low 32 bits count, so a 32-bit -1 reads as 4294967295.
    if (m_bits == 32)
        return static_cast<std::uint32_t>(m_int);
    return m_int;
}

namespace {

struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    char16_t letter = 0;
};

// Walks the arguments in order and refuses to go past the end.
class ArgCursor {
public:
    explicit ArgCursor(std::span<const FormatArg> args) : m_args(args) {}
    // Returns null once the span is used up, so running out of arguments is seen by the caller
    // instead of reading past the end.
    const FormatArg *next() { return m_next < m_args.size() ? &m_args[m_next++] : nullptr; }

private:
    std::span<const FormatArg> m_args;
    std::size_t m_next = 0;
};

bool isInteger(const FormatArg &arg)
{
    using K = FormatArg::Kind;
    return arg.kind() == K::Signed || arg.kind() == K::Unsigned || arg.kind() == K::Char;
}

// Pads a converted value to the width. Zero padding goes between the sign or radix prefix
// and the digits.
QString pad(const Conversion &conv, const QString &prefix, const QString &body, bool zeroAllowed)
{
    // Example: width 6, prefix "-", body "42" gives "-00042" with '0', "-42   " with '-', and "
    // -42" otherwise.
    const int length = int(prefix.size() + body.size());
    if (length >= conv.width)
        return prefix + body;
    const int fill = conv.width - length;
    if (conv.left)
        return prefix + body + QString(fill, u' ');
    if (conv.zero && zeroAllowed)
        return prefix + QString(fill, u'0') + body;
    return QString(fill, u' ') + prefix + body;
}

QString signPrefix(const Conversion &conv, bool negative)
{
    if (negative)
        return QStringLiteral("-");
    if (conv.plus)
        return QStringLiteral("+");
    if (conv.space)
        return QStringLiteral(" ");
    return {};
}

QString digitsOf(std::uint64_t magnitude, int base, bool upper, int precision)
{
    // Large enough for every digit of the largest 64-bit value in base 2, and so in bases 8, 10
    // and 16.
    char buffer[72];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    QString digits = QString::fromLatin1(buffer, int(end - buffer));
    if (upper)
        digits = digits.toUpper();
    // A zero with precision 0 prints no digits at all, as in printf.
    if (precision == 0 && magnitude == 0)
        return {};
    // Precision is a minimum digit count: 42 with precision 5 gives "00042".
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), u'0'));
    return digits;
}

std::optional<QString> convertInteger(const Conversion &conv, const FormatArg &arg)
{
    if (!isInteger(arg))
        return std::nullopt;
    // Any precision turns the '0' flag off for integers.
    const bool zeroAllowed = conv.precision < 0;
    switch (conv.letter) {
    case u'd':
    case u'i': {
        const std::int64_t value = arg.kind() == FormatArg::Kind::Unsigned
            ? static_cast<std::int64_t>(arg.asUnsigned())
            : arg.asSigned();
        // Negated in unsigned arithmetic, so INT64_MIN gives 9223372036854775808 without signed
        // overflow.
        const std::uint64_t magnitude =
            value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
        return pad(conv, signPrefix(conv, value < 0), digitsOf(magnitude, 10, false, conv.precision),
                   zeroAllowed);
    }
    case u'u':
        return pad(conv, {}, digitsOf(arg.asUnsigned(), 10, false, conv.precision), zeroAllowed);
    case u'x':
    case u'X': {
        const std::uint64_t value = arg.asUnsigned();
        const bool upper = conv.letter == u'X';
        QString prefix;
        // Zero gets no radix prefix, so "%#x" of 0 prints "0".
        if (conv.alternate && value != 0)
            prefix = upper ? QStringLiteral("0X") : QStringLiteral("0x");
        return pad(conv, prefix, digitsOf(value, 16, upper, conv.precision), zeroAllowed);
    }
    case u'o': {
        QString digits = digitsOf(arg.asUnsigned(), 8, false, conv.precision);
        // The alternate form only guarantees a leading zero: 8 gives "010". A zero hidden by
        // precision 0 comes back as "0".
        if (conv.alternate && !digits.startsWith(u'0'))
            digits.prepend(u'0');
        return pad(conv, {}, digits, zeroAllowed);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> convertReal(const Conversion &conv, const FormatArg &arg)
{
    if (arg.kind() != FormatArg::Kind::Real)
        return std::nullopt;
    const double value = arg.real();
    const char16_t lower = QChar::toLower(conv.letter);
    const auto format = lower == u'f'   ? std::chars_format::fixed
                        : lower == u'e' ? std::chars_format::scientific
                                        : std::chars_format::general;
    // Default precision is 6; "%.0g" is treated as precision 1.
    int precision = conv.precision < 0 ? 6 : conv.precision;
    if (lower == u'g' && precision == 0)
        precision = 1;
    char buffer[400];
    // A result longer than the buffer, such as a huge value with a large fixed precision, fails
    // here and makes the whole pattern come back unformatted.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (ec != std::errc())
        return std::nullopt;
    QString body = QString::fromLatin1(buffer, int(end - buffer));
    // The sign is taken off so that pad can put zero padding after it; signPrefix puts it back or
    // adds '+' or ' '.
    const bool negative = body.startsWith(u'-');
    if (negative)
        body.remove(0, 1);
    if (QChar::isUpper(conv.letter))
        body = body.toUpper();
    // Infinity and NaN start with a letter and are never zero-padded.
    const bool finite = body.front().isDigit();
    return pad(conv, signPrefix(conv, negative), body, finite);
}

std::optional<QString> convertText(const Conversion &conv, const FormatArg &arg)
{
    if (arg.kind() != FormatArg::Kind::Text)
        return std::nullopt;
    QString text = arg.text();
    // Precision caps the length: "%.3s" of "abcdef" gives "abc".
    if (conv.precision >= 0 && conv.precision < text.size())
        text.truncate(conv.precision);
    return pad(conv, {}, text, false);
}

std::optional<QString> convertChar(const Conversion &conv, const FormatArg &arg)
{
    if (!isInteger(arg))
        return std::nullopt;
    // The character is the UTF-16 code unit in the value's low 16 bits.
    return pad(conv, {}, QString(QChar(char16_t(arg.asUnsigned()))), false);
}

bool isLengthModifier(char16_t c)
{
    // Size modifiers are skipped: each argument already carries its own kind and width.
    return c == u'h' || c == u'l' || c == u'L' || c == u'q' || c == u'j' || c == u'z'
        || c == u't' || c == u'w';
}

// Reads a width or precision: digits, or '*' taking the next argument.
bool readCount(QStringView format, qsizetype &i, ArgCursor &args, int &count, bool &fromArg)
{
    fromArg = false;
    if (i < format.size() && format[i] == u'*') {
        ++i;
        const FormatArg *arg = args.next();
        if (!arg || !isInteger(*arg))
            return false;
        const std::int64_t value = arg->asSigned();
        // A count taken from an argument is clamped to ±65536; one written as digits is capped at
        // 65536 too.
        count = int(std::clamp<std::int64_t>(value, -65536, 65536));
        fromArg = true;
        return true;
    }
    count = 0;
    while (i < format.size() && format[i].isDigit()) {
        count = std::min(count * 10 + format[i].digitValue(), 65536);
        ++i;
    }
    return true;
}

} // namespace

QString FormatList(QStringView format, std::span<const FormatArg> args)
{
    ArgCursor cursor(args);
    QString out;
    out.reserve(format.size() + 16);
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i++];
        if (c != u'%') {
            out += c;
            continue;
        }
        // "%%" gives a literal percent and uses no argument.
        if (i < format.size() && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }

        Conversion conv;
        for (; i < format.size(); ++i) {
            const char16_t f = format[i].unicode();
            if (f == u'-') conv.left = true;
            else if (f == u'+') conv.plus = true;
            else if (f == u' ') conv.space = true;
            else if (f == u'#') conv.alternate = true;
            else if (f == u'0') conv.zero = true;
            else break;
        }
        bool fromArg = false;
        if (!readCount(format, i, cursor, conv.width, fromArg))
            return format.toString();
        // A negative width from '*' means left-justified: "%*d" with -4 and 3 gives "3   ".
        if (conv.width < 0) {
            conv.left = true;
            conv.width = -conv.width;
        }
        if (i < format.size() && format[i] == u'.') {
            ++i;
            if (!readCount(format, i, cursor, conv.precision, fromArg))
                return format.toString();
            // A negative precision from '*' counts as no precision.
            if (conv.precision < 0)
                conv.precision = -1;
        }
        while (i < format.size() && isLengthModifier(format[i].unicode()))
            ++i;
        // The I64 and I32 size prefixes are skipped like the other size modifiers.
        if (format.mid(i).startsWith(u"I64") || format.mid(i).startsWith(u"I32"))
            i += 3;
        if (i >= format.size())
            return format.toString();
        conv.letter = format[i++].unicode();

        // Arguments taken by '*' for width and precision come before the value's own.
        const FormatArg *arg = cursor.next();
        if (!arg)
            return format.toString();
        std::optional<QString> piece;
        switch (conv.letter) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
            piece = convertInteger(conv, *arg);
            break;
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
            piece = convertReal(conv, *arg);
            break;
        case u's': case u'S':
            piece = convertText(conv, *arg);
            break;
        case u'c': case u'C':
            piece = convertChar(conv, *arg);
            break;
        default:
            break;
        }
        // An unknown letter or an argument of the wrong kind returns the pattern itself, not the
        // partial output.
        if (!piece)
            return format.toString();
        out += *piece;
    }
    // Arguments left over once the pattern is used up are ignored.
    return out;
}

} // namespace platform
