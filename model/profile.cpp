/*
 * Reads and writes typed values of the INI configuration file through the platform ini_file calls,
 * giving each kind of value one text form so that a value stored by a writer is read back by the
 * matching reader. The plain readers cut, wrap or saturate what they find. ProfileRangeReader
 * reads the same keys as text and refuses any value that is not wholly a number or is out of
 * range, keeping the first refusal as a message for its caller. ProfileChanges collects entries in
 * the writers' text forms and hands them all to IniWriteEntries in one call.
 */
#include "model/profile.h"

#include "platform/format.h"
#include "platform/ini_file.h"

#include <QLocale>

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

namespace model {

namespace {

// Read limits in characters: 31 for the text of a 16.16 number and the shown part of a refused
// value, 1023 for a text value, and 1000 for an integer list before it is split.
constexpr qsizetype kMaxFixedText = 31;
constexpr qsizetype kMaxText = 1023;
constexpr qsizetype kMaxIntList = 1000;

// A decimal number at the start of an item: blanks, a sign, digits; its magnitude saturating
// at 2^32, beyond what 32 bits hold.
std::int64_t leadingDecimal(QStringView item)
{
    // Skips the blanks that isspace counts: space, and tab through carriage return.
    qsizetype i = 0;
    while (i < item.size() && (item[i] == u' ' || (item[i] >= u'\t' && item[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < item.size() && (item[i] == u'-' || item[i] == u'+'))
        negative = item[i++] == u'-';
    std::int64_t value = 0;
    for (; i < item.size() && item[i] >= u'0' && item[i] <= u'9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (item[i].unicode() - u'0'), std::int64_t(1) << 32);
    return negative ? -value : value;
}

// One value of an integer list, with the item it was read from (none: the default).
struct ListValue {
    // The item's number as leadingDecimal reads it, at most 2^32 in magnitude.
    std::int64_t value = 0;
    // A null string marks a default-filled entry, so ListEntry skips the whole-number check for
    // it.
    QString item;
};

// `count` values of the comma list `text` as GetProfileIntList reads them, each as written.
std::vector<ListValue> listValues(const QString &text, int count, std::int32_t defaultValue)
{
    // The text is cut to 1000 characters before splitting, so an item that crosses that mark is
    // read only up to it. Empty items, as in "1,,2" or after a trailing comma, are dropped rather
    // than read as 0.
    const QList<QStringView> items = QStringView(text).left(kMaxIntList).split(u',', Qt::SkipEmptyParts);
    std::vector<ListValue> values;
    // A negative count gives an empty vector; max keeps reserve from receiving a huge unsigned
    // size.
    values.reserve(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (i < items.size())
            values.push_back({leadingDecimal(items[i]), items[i].toString()});
        else
            values.push_back(values.empty() ? ListValue{defaultValue, {}} : values.front());
    }
    return values;
}

} // namespace

std::optional<double> ParseWholeReal(const QString &text)
{
    // Trimmed first because from_chars accepts no leading blanks.
    QByteArray bytes = text.trimmed().toLatin1();
    // from_chars accepts no leading '+', so one is dropped. "+-5" keeps its '+' so that the parse
    // fails instead of reading -5.
    if (bytes.startsWith('+') && !bytes.startsWith("+-"))
        bytes.remove(0, 1);
    double value = 0.0;
    const char *end = bytes.constData() + bytes.size();
    const auto [taken, error] = std::from_chars(bytes.constData(), end, value);
    // The whole text must be consumed: "0.5abc" stops at the 'a' and is refused. On a failed parse
    // from_chars points at the start, so only an empty text could pass the first test, and isEmpty
    // catches it.
    if (taken != end || bytes.isEmpty())
        return std::nullopt;
    // Beyond the double range the number is still one; the range check refuses it.
    if (error == std::errc::result_out_of_range)
        return bytes.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    return error == std::errc() ? std::optional(value) : std::nullopt;
}

QString ProfileRealText(double value)
{
    // Example: 0.5 gives "0.50000", which reads back as 0.5 and is kept. 0.000984252 gives
    // "0.00098", which does not, so the shortest fixed-notation text that reads back exactly is
    // used.
    const QString fiveDecimals = platform::Format(u"%3.5f", value);
    if (ParseWholeReal(fiveDecimals) == value)
        return fiveDecimals;
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

namespace {

// Whether the whole text (blanks around it allowed) is one integer as the profile functions read
// it: an optional sign, then decimal digits or "0x" and hexadecimal digits.
bool isWholeInteger(QStringView text)
{
    // Hexadecimal is allowed because the plain integer reader takes it; "12 mm", "1.5" and "0x"
    // alone do not match.
    static const QRegularExpression wholeInteger(QStringLiteral("^[+-]?(?:0[xX][0-9A-Fa-f]+|[0-9]+)$"));
    return wholeInteger.match(text.trimmed()).hasMatch();
}

// Whether the whole item of an integer list (blanks around it allowed) is one decimal integer,
// the only form the list reader takes.
bool isWholeDecimal(QStringView item)
{
    // No "0x" form here, since leadingDecimal would read "0x10" as 0.
    static const QRegularExpression wholeDecimal(QStringLiteral("^[+-]?[0-9]+$"));
    return wholeDecimal.match(item.trimmed()).hasMatch();
}

// The text of a 16.16 value in the file.
QString fixedText(Fixed16 value)
{
    // The one text form of a 16.16 value. GetProfileFixed's default, the writers,
    // ProfileChanges::Fixed and ProfileFixedAsWritten all use it, so they agree on the same 3
    // decimals.
    return FormatFixed(value, 3);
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
    // The default is passed as text so that it is parsed like a value from the file. A default
    // with more decimals therefore comes back as ProfileFixedAsWritten gives it.
    const QString text = platform::IniReadString(section, key, fixedText(defaultValue), file);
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
    // The cast keeps the low 16 bits of the value, so 65535 becomes -1 and 65536 becomes 0.
    return static_cast<std::int16_t>(platform::IniReadInt(section, key, defaultValue, file));
}

std::uint16_t GetProfileWord(const QString &section, const QString &key,
                             std::uint16_t defaultValue, const QString &file)
{
    // The same low 16 bits read unsigned, so -1 becomes 65535.
    return static_cast<std::uint16_t>(platform::IniReadInt(section, key, defaultValue, file));
}

std::uint16_t GetProfileBitCode(const QString &section, const QString &key,
                                IoBitCode defaultValue, const QString &file)
{
    // Narrowed to 16 bits before decoding, so "0xfeff" and "0xfffffeff" reach DecodeBitCode as the
    // same code.
    const auto code = static_cast<std::int16_t>(platform::IniReadInt(section, key, defaultValue, file));
    return static_cast<std::uint16_t>(DecodeBitCode(code));
}

ProfileRangeReader::ProfileRangeReader(QString file) : m_file(std::move(file)) {}

std::int32_t ProfileRangeReader::Long(const QString &section, const QString &key, std::int32_t defaultValue,
                                      std::int32_t min, std::int32_t max)
{
    // With an empty default, a key that is missing or written empty gives the default with no
    // refusal.
    const QString text = platform::IniReadString(section, key, QString(), m_file);
    if (text.isEmpty())
        return defaultValue;
    // Checked as text first, because a number reader would take the leading digits of "12,5".
    if (!isWholeInteger(text)) {
        refuseNumber(section, key, text, QStringLiteral("%1 to %2").arg(min).arg(max));
        return defaultValue;
    }
    const std::int64_t value = platform::ProfileNumberFromText(text);
    // Compared before narrowing to 32 bits, so a number too large for the cast is refused instead
    // of wrapped.
    if (value < min || value > max) {
        refuse(section, key, text, QStringLiteral("%1 to %2").arg(min).arg(max));
        return defaultValue;
    }
    return std::int32_t(value);
}

Fixed16 ProfileRangeReader::Fixed(const QString &section, const QString &key, Fixed16 defaultValue)
{
    const QString text = platform::IniReadString(section, key, QString(), m_file);
    // A missing or empty key goes through the plain reader, so the result matches what the plain
    // reader would give without a range check.
    if (text.isEmpty())
        return GetProfileFixed(section, key, defaultValue, m_file);
    bool unheld = false;
    // `unheld` marks a text that is a number but beyond 16.16. That case gets the range message
    // rather than the not-a-number one.
    const std::optional<Fixed16> value = ParseWholeFixed(text, &unheld);
    if (!value) {
        refuseNumber(section, key, text, QStringLiteral("-32767.99998 to 32767.99998"));
        return defaultValue;
    }
    // -32768.0 is held, but its magnitude, which the conversions take, is not.
    if (unheld || *value == std::numeric_limits<Fixed16>::min()) {
        refuse(section, key, text, QStringLiteral("-32767.99998 to 32767.99998"));
        return defaultValue;
    }
    return *value;
}

double ProfileRangeReader::Real(const QString &section, const QString &key, double defaultValue, double min,
                                double max, const QString &range)
{
    const QString text = platform::IniReadString(section, key, QString(), m_file);
    if (text.isEmpty())
        return defaultValue;
    // A whole number that from_chars reports out of range arrives as an infinity of the text's
    // sign. With a finite range, the check below refuses it as out of range rather than as not a
    // number.
    const std::optional<double> number = ParseWholeReal(text);
    if (!number) {
        refuseNumber(section, key, text, range);
        return defaultValue;
    }
    const double value = *number;
    // The test also refuses NaN, which compares false.
    if (!(value >= min && value <= max)) {
        refuse(section, key, text, range);
        return defaultValue;
    }
    return value;
}

std::int32_t ProfileRangeReader::ListEntry(const QString &section, const QString &key, int count, int index,
                                           std::int32_t defaultValue, std::int32_t min, std::int32_t max)
{
    const QString text = platform::IniReadString(section, key, QString(), m_file);
    // Expanded before the index check so that the entry is the value GetProfileIntList gives at
    // this index.
    const std::vector<ListValue> values = listValues(text, count, defaultValue);
    if (index < 0 || index >= count)
        return defaultValue;
    // The check above keeps index below count, which is the size of values.
    const ListValue &entry = values[std::size_t(index)];
    // Names the entry one-based, with its item trimmed and cut to 31 characters; a default-filled
    // entry shows an empty item.
    const QString range = QStringLiteral("%1 to %2 (entry %3 of the list is %4)")
                              .arg(min)
                              .arg(max)
                              .arg(index + 1)
                              .arg(entry.item.trimmed().left(kMaxFixedText));
    // An entry taken from the list is written there; a repeated default is not.
    if (!entry.item.isNull() && !isWholeDecimal(entry.item)) {
        refuseNumber(section, key, text, range);
        return defaultValue;
    }
    // A saturated item of ±2^32 lies beyond every int32 bound, so a number beyond 32 bits is
    // refused here, where GetProfileIntList would clamp it.
    if (entry.value < min || entry.value > max) {
        refuse(section, key, text, range);
        return defaultValue;
    }
    return std::int32_t(entry.value);
}

void ProfileRangeReader::refuse(const QString &section, const QString &key, const QString &value,
                                const QString &range)
{
    // Only the first refusal is kept, and later ones leave it unchanged, so the caller reports the
    // first bad key it read.
    if (m_message.isEmpty())
        m_message = QStringLiteral("The setting %1=%2 of [%3] in %4 cannot be used: the machine takes %5.")
                        .arg(key, value.left(kMaxFixedText), section, m_file, range);
}

void ProfileRangeReader::refuseNumber(const QString &section, const QString &key, const QString &value,
                                      const QString &range)
{
    // Shares the message with refuse, so whichever refusal of either kind comes first is the one
    // kept.
    if (m_message.isEmpty())
        m_message = QStringLiteral("The setting %1=%2 of [%3] in %4 cannot be used: it is not a number; the "
                                   "machine takes %5, written with a decimal point.")
                        .arg(key, value.left(kMaxFixedText), section, m_file, range);
}

QString GetProfileText(const QString &section, const QString &key, const QString &defaultValue,
                       const QString &file)
{
    // The cut applies to the default as well as to the file's text.
    return platform::IniReadString(section, key, defaultValue, file).left(kMaxText);
}

std::vector<std::int32_t> GetProfileIntList(const QString &section, const QString &key, int count,
                                            std::int32_t defaultValue, const QString &file)
{
    std::vector<std::int32_t> values;
    // A missing key gives an empty text, so every value is the default.
    for (const ListValue &v : listValues(platform::IniReadString(section, key, QString(), file), count, defaultValue))
        values.push_back(std::int32_t(std::clamp<std::int64_t>(v.value, INT32_MIN, INT32_MAX)));
    return values;
}

QStringList GetProfileList(const QString &section, const QString &key, int size,
                           const QString &defaultValue, const QString &file)
{
    const QString text =
        platform::IniReadString(section, key, defaultValue, file).left(std::max(size - 2, 0));
    return text.split(u',');
}

Fixed16 ProfileFixedAsWritten(Fixed16 value)
{
    // Formats and parses again, the same round trip a write and a later GetProfileFixed make,
    // without touching the file.
    return ParseFixed(fixedText(value));
}

bool WriteProfileFixed(const QString &section, const QString &key, Fixed16 value,
                       const QString &file, QString *reason)
{
    return write(section, key, fixedText(value), file, reason);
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
    // Widening through int32 keeps the sign, and the unsigned conversion then takes the value
    // modulo 2^32. So -257 becomes 4294967039 and is printed as fffffeff.
    const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    return write(section, key, QStringLiteral("0x") + QString::number(widened, 16), file, reason);
}

bool WriteProfileIntList(const QString &section, const QString &key,
                         std::span<const std::int32_t> values, const QString &file,
                         QString *reason)
{
    QString text;
    // An empty span writes an empty text. GetProfileIntList skips the trailing empty item when it
    // reads the list back.
    for (const std::int32_t value : values)
        text += QString::number(value) + u',';
    return write(section, key, text, file, reason);
}

bool WriteProfileText(const QString &section, const QString &key, const QString &value,
                      const QString &file, QString *reason)
{
    return write(section, key, value, file, reason);
}

void ProfileChanges::Text(const QString &section, const QString &key, const QString &value)
{
    // Entries are kept in call order and nothing reaches the file until Write.
    m_entries.push_back({section, key, value});
}

void ProfileChanges::Long(const QString &section, const QString &key, std::int32_t value)
{
    Text(section, key, QString::number(value));
}

void ProfileChanges::Fixed(const QString &section, const QString &key, Fixed16 value)
{
    Text(section, key, fixedText(value));
}

void ProfileChanges::Real(const QString &section, const QString &key, double value)
{
    Text(section, key, ProfileRealText(value));
}

bool ProfileChanges::Write(const QString &file, QString *reason) const
{
    // Write is const and keeps the entries, so a failed write can be tried again with the same
    // changes.
    return platform::IniWriteEntries(m_entries, file, reason);
}

} // namespace model
