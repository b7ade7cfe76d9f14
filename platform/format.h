#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <cstdint>
#include <span>

namespace platform {

// One argument of a printf-style format, remembering what kind of value it is so that every
// conversion can be checked against it.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Real, Text, Char };

    template <std::integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, char16_t> && !std::same_as<T, bool>)
    FormatArg(T value)
        : m_kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned),
          m_bits(sizeof(T) > 4 ? 64 : 32),
          m_int(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)))
    {
        if constexpr (!std::is_signed_v<T>)
            m_int = static_cast<std::uint64_t>(value);
    }
    FormatArg(bool value) : m_kind(Kind::Signed), m_int(value ? 1 : 0) {}
    FormatArg(double value) : m_kind(Kind::Real), m_real(value) {}
    FormatArg(const QString &text) : m_kind(Kind::Text), m_text(text) {}
    FormatArg(QStringView text) : m_kind(Kind::Text), m_text(text.toString()) {}
    // 8-bit texts are taken as UTF-8; a null pointer prints as "(null)".
    FormatArg(const char *text)
        : m_kind(Kind::Text), m_text(text ? QString::fromUtf8(text) : QStringLiteral("(null)")) {}
    FormatArg(const char16_t *text)
        : m_kind(Kind::Text), m_text(text ? QString::fromUtf16(text) : QStringLiteral("(null)")) {}
    FormatArg(QChar c) : m_kind(Kind::Char), m_int(c.unicode()) {}
    FormatArg(char16_t c) : m_kind(Kind::Char), m_int(c) {}
    FormatArg(char c) : m_kind(Kind::Char), m_int(static_cast<unsigned char>(c)) {}

    Kind kind() const { return m_kind; }
    // The integer as the argument's own width reads it, signed or unsigned.
    std::int64_t asSigned() const;
    std::uint64_t asUnsigned() const;
    double real() const { return m_real; }
    const QString &text() const { return m_text; }

private:
    Kind m_kind;
    int m_bits = 32;
    std::uint64_t m_int = 0;
    double m_real = 0.0;
    QString m_text;
};

// Formats like the C library's printf, for UTF-16 texts and always in the C locale.
// Supports %d %i %u %x %X %o %c %s %f %e %g (and upper-case forms) and %% with the flags
// "-+ #0", widths, precisions and '*'. Length modifiers are accepted and ignored: each
// argument knows its own width. When a conversion does not fit its argument, an argument
// is missing or the conversion is unknown, the format text itself is returned unchanged.
QString FormatList(QStringView format, std::span<const FormatArg> args);

template <typename... Args>
QString Format(QStringView format, const Args &...args)
{
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatList(format, list);
}

} // namespace platform
