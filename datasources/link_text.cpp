#include "datasources/link_text.h"

#include <QStringEncoder>

namespace datasources {

namespace {

// A byte-order mark at the start of a connection is a character like any other.
constexpr auto kFlags = QStringConverter::Flag::ConvertInitialBom;

} // namespace

LinkTextDecoder::LinkTextDecoder(bool ascii)
    : m_decoder(ascii ? QStringConverter::Utf8 : QStringConverter::Utf16LE, kFlags)
{
}

QString LinkTextDecoder::Decode(QByteArrayView bytes)
{
    QString text = m_decoder.decode(bytes);
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) {
        text.truncate(nul);
        m_decoder.resetState();
    }
    return text;
}

void LinkTextDecoder::Reset()
{
    m_decoder.resetState();
}

QByteArray EncodeLinkText(QStringView text, bool ascii)
{
    QStringEncoder encoder(ascii ? QStringConverter::Utf8 : QStringConverter::Utf16LE);
    return encoder.encode(text);
}

} // namespace datasources
