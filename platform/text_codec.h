#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// The Windows-1252 code page, used wherever the program reads or writes 8-bit text.
// Decoding maps every byte; the five bytes the code page leaves unassigned map to the
// control characters of the same value. Encoding writes '?' for a character the code
// page cannot hold.
QString DecodeWindows1252(QByteArrayView bytes);
QByteArray EncodeWindows1252(QStringView text);

// Decodes a text file of unknown encoding: UTF-16LE or UTF-8 when it starts with the byte
// order mark, UTF-8 when the bytes are valid UTF-8, else Windows-1252. Never fails.
QString DecodeTextFile(QByteArrayView bytes);

} // namespace platform
