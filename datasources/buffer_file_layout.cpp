/*
 * Converts between QString and the buffer file's UTF-16LE text fields: reads stop at the first
 * zero unit or at the field's end, and writes cut the text with CutText, then pad the field with
 * zeros.
 */
#include "datasources/buffer_file_layout.h"

#include <QtEndian>

#include <cstring>

namespace datasources {

int DecodeUtf16Text(const std::uint8_t *bytes, int units, char16_t *out)
{
    int length = 0;
    for (; length < units; ++length) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes + 2 * length);
        if (unit == 0)
            break;
        out[length] = unit;
    }
    return length;
}

QString ReadUtf16Text(const std::uint8_t *bytes, int units)
{
    int length = 0;
    // Measures the text first so the QString gets its final size once, before DecodeUtf16Text
    // fills it.
    while (length < units && qFromLittleEndian<quint16>(bytes + 2 * length) != 0)
        ++length;
    QString text(length, Qt::Uninitialized);
    DecodeUtf16Text(bytes, length, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QStringView CutText(QStringView text, qsizetype maxLength)
{
    if (const qsizetype end = text.indexOf(QChar(0)); end >= 0)
        text = text.first(end);
    if (text.size() <= maxLength)
        return text;
    qsizetype length = maxLength;
    // Example: a maxLength of 254 with a high surrogate at index 253 keeps 253 units, so no half
    // pair is stored.
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.first(length);
}

void WriteUtf16Text(std::uint8_t *bytes, int units, QStringView text)
{
    // One unit stays for the terminating zero: a 255-unit slot holds at most 254 characters.
    text = CutText(text, units - 1);
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i)
        qToLittleEndian<quint16>(text[i].unicode(), bytes + 2 * i);
    // Zeros run to the field's end, so no bytes of an earlier, longer text remain after the new
    // one.
    std::memset(bytes + 2 * length, 0, 2 * (units - length));
}

} // namespace datasources
