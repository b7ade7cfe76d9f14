/*
 * Encodes text the way DecodeTextFile would read the original bytes, then checks the result by
 * decoding it again. encodeLike picks the encoding. EncodeTextFileLike rejects any bytes that do
 * not decode back to the same text.
 */
#include "platform/text_file_encoding.h"

#include "platform/text_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

namespace {

constexpr QByteArrayView kUtf16LeBom("\xFF\xFE");
constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");

bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless keeps no partial character for a later call, so a sequence cut off at the end
    // counts as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes); // the decoding runs on this conversion
    return !utf8.hasError();
}

// The same decisions as DecodeTextFile, applied to the encoding side.
QByteArray encodeLike(QStringView text, QByteArrayView original)
{
    if (original.startsWith(kUtf16LeBom)) {
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        return kUtf16LeBom.toByteArray() + QByteArray(utf16.encode(text));
    }
    QByteArray bytes;
    if (original.startsWith(kUtf8Bom)) {
        bytes = kUtf8Bom.toByteArray();
        // The rest after the mark is judged as DecodeTextFile judges it; an empty rest is valid
        // UTF-8.
        original = original.sliced(kUtf8Bom.size());
    }
    if (isValidUtf8(original))
        return bytes + text.toUtf8();
    return bytes + EncodeWindows1252(text);
}

} // namespace

std::optional<QByteArray> EncodeTextFileLike(QStringView text, QByteArrayView original)
{
    QByteArray bytes = encodeLike(text, original);
    // Ω in a Windows-1252 file becomes '?', which decodes to "?", so nothing is returned.
    if (DecodeTextFile(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace platform
