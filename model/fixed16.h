#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace model {

// A 16.16 fixed-point number: value = number / 65536. Lengths, positions and factors of
// parameter strings are held in this form; the integer part ranges over -32768 to 32767.
using Fixed16 = std::int32_t;

// Reads a number as parameter strings write it: blanks and double quotes first, an optional
// sign, then "0x" hexadecimal digits, or decimal digits with an optional ".fraction" or
// ":seconds" (minutes:seconds). The integer part is kept modulo 65536 and the whole value read
// as a signed 32-bit number, so '40000' is -25536.0. Text without digits gives 0. When `end` is
// given it receives the index of the first character not taken; when `unheld` is given it is
// set when the number written lies outside -32768 to 32767.99998, so that the value given is
// not the number written (true for '40000'), else cleared. Independent of the locale.
Fixed16 ParseFixed(QStringView text, qsizetype *end = nullptr, bool *unheld = nullptr);

// The number a text writes when the whole text is one number of a form ParseFixed reads (an
// optional sign, then "0x" and hexadecimal digits, or decimal digits with an optional
// ".fraction" or ":seconds"), blanks around it allowed; nullopt for anything else, such as
// "12,5", "1e3", "12 mm" or "abc", of which ParseFixed would take the leading digits alone.
// `unheld` as ParseFixed sets it.
std::optional<Fixed16> ParseWholeFixed(QStringView text, bool *unheld = nullptr);

// The value as "%3.*f" text with `decimals` decimals (a negative count means 6, as printf has
// it): the exact value rounded to that many decimals. A value other than -32768 that would
// round to a magnitude of 32768 (which reads back as -32768) is written as the largest
// magnitude below it, with its own sign: 32767.999 or -32767.999 with 3 decimals. Always in
// the C locale.
QString FormatFixed(Fixed16 value, int decimals);

// The integer part of the value: its high 16 bits, with the sign.
constexpr int IntegerPart(Fixed16 value)
{
    return value >> 16;
}

// "0x%X" of the value, or "-0x%X" of its magnitude when negative.
QString FormatHex(int value);

} // namespace model
