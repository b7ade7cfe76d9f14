#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

namespace datasources {

// The characters that the bytes received on a TCP/IP link stand for: UTF-8 in ascii mode,
// UTF-16 little-endian otherwise. A character split between two receives is completed by the
// next one. Not thread-safe: one decoder per receiving thread.
class LinkTextDecoder {
public:
    explicit LinkTextDecoder(bool ascii);

    // The characters of one receive up to the first NUL character; the NUL, the rest of the
    // receive and any character left incomplete there are dropped.
    QString Decode(QByteArrayView bytes);

    // Forgets a character left incomplete by the last receive (a new connection starts clean).
    void Reset();

private:
    QStringDecoder m_decoder;
};

// The bytes that `text` is sent as: UTF-8 in ascii mode, UTF-16 little-endian otherwise.
QByteArray EncodeLinkText(QStringView text, bool ascii);

} // namespace datasources
