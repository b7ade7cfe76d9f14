#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace platform {

// Encodes `text` the way the text file whose bytes were `original` is encoded, as
// DecodeTextFile read it: UTF-16LE with its byte order mark, UTF-8 with or without one, or
// Windows-1252. Empty `original` (a new file) gives UTF-8 without a byte order mark.
// Returns nothing when the bytes would not decode to `text` again, for example a character
// that Windows-1252 cannot hold, so that a rewrite never changes text silently.
std::optional<QByteArray> EncodeTextFileLike(QStringView text, QByteArrayView original);

} // namespace platform
