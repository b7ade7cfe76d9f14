#include "model/profile.h"

#include "platform/ini_file.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace model {

namespace {

constexpr qsizetype kMaxFixedText = 31;
constexpr qsizetype kMaxText = 1023;
constexpr qsizetype kMaxIntList = 1000;

// A decimal number at the start of an item: blanks, a sign, digits; saturating at 32 bits.
std::int32_t leadingDecimal(QStringView item)
{
    qsizetype i = 0;
    while (i < item.size() && (item[i] == u' ' || (item[i] >= u'\t' && item[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < item.size() && (item[i] == u'-' || item[i] == u'+'))
        negative = item[i++] == u'-';
    std::int64_t value = 0;
    for (; i < item.size() && item[i] >= u'0' && item[i] <= u'9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (item[i].unicode() - u'0'), std::int64_t(1) << 32);
    return std::int32_t(std::clamp<std::int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

bool write(const QString &section, const QString &key, const QString &text, const QString &file,
           QString *reason)
{
    return platform::IniWriteString(section, key, text, file, reason);
}

} // namespace

Fixed16 GetProfileFixed(const QString &section, const QString &key, Fixed16 defaultValue,
                        const QString &file)
{
    const QString text = platform::IniReadString(section, key, FormatFixed(defaultValue, 3), file);
    return ParseFixed(QStringView(text).left(kMaxFixedText));
}

std::int32_t GetProfileLong(const QString &section, const QString &key,
                            std::int32_t defaultValue, const QString &file)
{
    return platform::IniReadInt(section, key, defaultValue, file);
}

std::int16_t GetProfileShort(const QString &section, const QString &key,
                             std::int16_t defaultValue, const QString &file)
{
    return static_cast<std::int16_t>(platform::IniReadInt(section, key, defaultValue, file));
}

std::uint16_t GetProfileWord(const QString &section, const QString &key,
                             std::uint16_t defaultValue, const QString &file)
{
    return static_cast<std::uint16_t>(platform::IniReadInt(section, key, defaultValue, file));
}

std::uint16_t GetProfileBitCode(const QString &section, const QString &key,
                                IoBitCode defaultValue, const QString &file)
{
    const auto code = static_cast<std::int16_t>(platform::IniReadInt(section, key, defaultValue, file));
    return static_cast<std::uint16_t>(DecodeBitCode(code));
}

ProfileRangeReader::ProfileRangeReader(QString file) : m_file(std::move(file)) {}

std::int32_t ProfileRangeReader::Long(const QString &section, const QString &key, std::int32_t defaultValue,
                                      std::int32_t min, std::int32_t max)
{
    const QString text = platform::IniReadString(section, key, QString(), m_file);
    if (text.isEmpty())
        return defaultValue;
    const std::int64_t value = platform::ProfileNumberFromText(text);
    if (value < min || value > max) {
        refuse(section, key, text, QStringLiteral("%1 to %2").arg(min).arg(max));
        return defaultValue;
    }
    return std::int32_t(value);
}

Fixed16 ProfileRangeReader::Fixed(const QString &section, const QString &key, Fixed16 defaultValue)
{
    const QString text = platform::IniReadString(section, key, QString(), m_file);
    if (text.isEmpty())
        return GetProfileFixed(section, key, defaultValue, m_file);
    bool unheld = false;
    const Fixed16 value = ParseFixed(QStringView(text).left(kMaxFixedText), nullptr, &unheld);
    // -32768.0 is held, but its magnitude, which the conversions take, is not.
    if (unheld || value == std::numeric_limits<Fixed16>::min()) {
        refuse(section, key, text, QStringLiteral("-32767.99998 to 32767.99998"));
        return defaultValue;
    }
    return value;
}

void ProfileRangeReader::refuse(const QString &section, const QString &key, const QString &value,
                                const QString &range)
{
    if (m_message.isEmpty())
        m_message = QStringLiteral("The setting %1=%2 of [%3] in %4 cannot be used: the machine takes %5.")
                        .arg(key, value.left(kMaxFixedText), section, m_file, range);
}

QString GetProfileText(const QString &section, const QString &key, const QString &defaultValue,
                       const QString &file)
{
    return platform::IniReadString(section, key, defaultValue, file).left(kMaxText);
}

std::vector<std::int32_t> GetProfileIntList(const QString &section, const QString &key, int count,
                                            std::int32_t defaultValue, const QString &file)
{
    const QString text = platform::IniReadString(section, key, QString(), file).left(kMaxIntList);
    const QList<QStringView> items = QStringView(text).split(u',', Qt::SkipEmptyParts);
    std::vector<std::int32_t> values;
    values.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        const std::int32_t value = i < items.size() ? leadingDecimal(items[i]) : defaultValue;
        if (i == 0)
            defaultValue = value;
        values.push_back(value);
    }
    return values;
}

QStringList GetProfileList(const QString &section, const QString &key, int size,
                           const QString &defaultValue, const QString &file)
{
    const QString text =
        platform::IniReadString(section, key, defaultValue, file).left(std::max(size - 2, 0));
    return text.split(u',');
}

bool WriteProfileFixed(const QString &section, const QString &key, Fixed16 value,
                       const QString &file, QString *reason)
{
    return write(section, key, FormatFixed(value, 3), file, reason);
}

bool WriteProfileLong(const QString &section, const QString &key, std::int32_t value,
                      const QString &file, QString *reason)
{
    return write(section, key, QString::number(value), file, reason);
}

bool WriteProfileShort(const QString &section, const QString &key, std::int16_t value,
                       const QString &file, QString *reason)
{
    return write(section, key, QString::number(value), file, reason);
}

bool WriteProfileWord(const QString &section, const QString &key, std::uint16_t value,
                      const QString &file, QString *reason)
{
    return write(section, key, QString::number(value), file, reason);
}

bool WriteProfileHex(const QString &section, const QString &key, std::int16_t value,
                     const QString &file, QString *reason)
{
    const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    return write(section, key, QStringLiteral("0x") + QString::number(widened, 16), file, reason);
}

bool WriteProfileIntList(const QString &section, const QString &key,
                         std::span<const std::int32_t> values, const QString &file,
                         QString *reason)
{
    QString text;
    for (const std::int32_t value : values)
        text += QString::number(value) + u',';
    return write(section, key, text, file, reason);
}

bool WriteProfileText(const QString &section, const QString &key, const QString &value,
                      const QString &file, QString *reason)
{
    return write(section, key, value, file, reason);
}

} // namespace model
