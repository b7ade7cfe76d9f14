#pragma once

#include "model/fixed16.h"
#include "model/io_bit_code.h"
#include "platform/ini_file.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace model {

// Readers and writers of the configuration file, each fixing the text form of one kind of
// value. `file` is the full path of the file. Readers give the default when the file,
// section or key is missing. Writers return false, with the reason in `reason` when given,
// when the file could not be changed; the file then stays as it was.

// The first 31 characters of the value read with ParseFixed; the default goes through its
// FormatFixed text with 3 decimals like a value read from the file.
Fixed16 GetProfileFixed(const QString &section, const QString &key, Fixed16 defaultValue,
                        const QString &file);
// The value read as an integer: decimal or "0x" hexadecimal, wrapping into 32 bits.
std::int32_t GetProfileLong(const QString &section, const QString &key,
                            std::int32_t defaultValue, const QString &file);
// The integer kept in 16 bits, so "0xfffffeff" reads as -257 and "65535" as -1.
std::int16_t GetProfileShort(const QString &section, const QString &key,
                             std::int16_t defaultValue, const QString &file);
std::uint16_t GetProfileWord(const QString &section, const QString &key,
                             std::uint16_t defaultValue, const QString &file);
// The integer kept in 16 bits as an I/O bit code ("0xfeff" and "0xfffffeff" are both -0x101),
// decoded with DecodeBitCode; the mask is kept in 16 bits.
std::uint16_t GetProfileBitCode(const QString &section, const QString &key,
                                IoBitCode defaultValue, const QString &file);
// Reads numbers of the configuration file that a machine takes as they are written: a value
// outside the range the machine can use, beyond what the reader would keep (a wrapped integer,
// a 16.16 number beyond its integer range), or not wholly a number (blanks around it allowed;
// "12,5" or "0.5abc", of which the plain readers take the leading digits) is refused instead
// of wrapped or cut. A
// refused key gives its default; the first refusal is kept as a message naming the key, the
// value, the section, the file and the range.
class ProfileRangeReader {
public:
    explicit ProfileRangeReader(QString file);

    // An integer as GetProfileLong reads it (decimal or "0x" hexadecimal), within min..max.
    std::int32_t Long(const QString &section, const QString &key, std::int32_t defaultValue, std::int32_t min,
                      std::int32_t max);
    // A 16.16 number as GetProfileFixed reads it whose magnitude 16.16 holds too: within
    // -32767.99998 to 32767.99998.
    Fixed16 Fixed(const QString &section, const QString &key, Fixed16 defaultValue);
    // A number as the C library's atof reads it (exponents, "inf" and "nan" included), within
    // min..max; `range` says so in the refusal.
    double Real(const QString &section, const QString &key, double defaultValue, double min, double max,
                const QString &range);
    // Entry `index` of the `count` integers GetProfileIntList reads, within min..max as written
    // (a number beyond 32 bits is refused, not saturated). The refusal names the whole list and
    // the entry.
    std::int32_t ListEntry(const QString &section, const QString &key, int count, int index, std::int32_t defaultValue,
                           std::int32_t min, std::int32_t max);

    bool Refused() const { return !m_message.isEmpty(); }
    const QString &Message() const { return m_message; }

private:
    void refuse(const QString &section, const QString &key, const QString &value, const QString &range);
    // A value that is not wholly a number ("12,5", "1e3" for a 16.16 number, "12 mm").
    void refuseNumber(const QString &section, const QString &key, const QString &value, const QString &range);

    QString m_file;
    QString m_message;
};

// The number a whole text writes as the C library's atof reads numbers (exponents, "inf" and
// "nan" included), blanks around it allowed; nullopt for a text that is not wholly a number,
// such as "12,5", "0.5abc" or "1,000", of which atof would take the leading digits alone.
std::optional<double> ParseWholeReal(const QString &text);

// The text of a real number of the file: "%3.5f" when that reads back as the same number, so
// that ordinary values keep the form the file has always had, else the shortest text with a
// decimal point that does ("0.000984252"): what the file keeps is what the machine used.
QString ProfileRealText(double value);

// At most 1023 characters of the value (or of the default).
QString GetProfileText(const QString &section, const QString &key, const QString &defaultValue,
                       const QString &file);

// `count` integers from a comma list of at most 1000 characters. Empty items are skipped;
// each item is read as a decimal number ("12x" is 12, "x" is 0, saturating beyond 32 bits).
// When the items run out, the remaining values repeat the first value, or are the default
// when there is none: '1,2' gives 1, 2, 1, 1, 1 for five values.
std::vector<std::int32_t> GetProfileIntList(const QString &section, const QString &key, int count,
                                            std::int32_t defaultValue, const QString &file);

// The value (or the default) cut to `size` - 2 characters, split at every comma with
// nothing trimmed: 'A,B,C' gives three names, an empty text one empty name.
QStringList GetProfileList(const QString &section, const QString &key, int size,
                           const QString &defaultValue, const QString &file);

// The value as the configuration file keeps it: what GetProfileFixed reads back once
// WriteProfileFixed has written `value`, the nearest value that 3 decimals give.
Fixed16 ProfileFixedAsWritten(Fixed16 value);

// FormatFixed text with 3 decimals.
bool WriteProfileFixed(const QString &section, const QString &key, Fixed16 value,
                       const QString &file, QString *reason = nullptr);
bool WriteProfileLong(const QString &section, const QString &key, std::int32_t value,
                      const QString &file, QString *reason = nullptr);
bool WriteProfileShort(const QString &section, const QString &key, std::int16_t value,
                       const QString &file, QString *reason = nullptr);
bool WriteProfileWord(const QString &section, const QString &key, std::uint16_t value,
                      const QString &file, QString *reason = nullptr);
// "0x" and the hexadecimal digits of the value widened with its sign: 0x101 is written
// "0x101", -0x101 "0xfffffeff" (which GetProfileShort reads back as -257).
bool WriteProfileHex(const QString &section, const QString &key, std::int16_t value,
                     const QString &file, QString *reason = nullptr);
// Each value followed by a comma: 1, 2, 3 is written "1,2,3,".
bool WriteProfileIntList(const QString &section, const QString &key,
                         std::span<const std::int32_t> values, const QString &file,
                         QString *reason = nullptr);
bool WriteProfileText(const QString &section, const QString &key, const QString &value,
                      const QString &file, QString *reason = nullptr);

// Keys of the configuration file written together, each in the text form of its own writer
// above, in one replacement of the file: afterwards it holds all of them or, on failure, none.
class ProfileChanges {
public:
    void Text(const QString &section, const QString &key, const QString &value);
    void Long(const QString &section, const QString &key, std::int32_t value);
    void Fixed(const QString &section, const QString &key, Fixed16 value);
    // ProfileRealText of the value.
    void Real(const QString &section, const QString &key, double value);
    // False with the reason (naming a key that cannot be stored) when the file was not changed.
    bool Write(const QString &file, QString *reason = nullptr) const;

private:
    std::vector<platform::IniEntry> m_entries;
};

} // namespace model
