/*
 * Sends a shape font to a controller as a series of records: its name, a checksum query and, when
 * the controller's checksum differs from the file's, the header, one entry record per shape with
 * that shape's stroke data in pieces, and an end record. DownloadFont picks the font from field 0
 * of the parameter string, loads it and compares checksums. sendEntries does the transfer and
 * reports a percentage to the progress window. DownloadFont opens that window before the transfer
 * and closes it on both the success and the failure path.
 */
#include "geometry/font_download.h"

#include "geometry/shape_cache.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace geometry {

namespace {

// The typeCode values that carry a font. DownloadFont returns true at once for any other, since
// nothing has to be sent.
constexpr int kNodeMarkText = 2;
constexpr int kNodeMarkLogo = 3;

// Bytes 0-7 of an entry record are the sender's own; the controller ignores them.
constexpr int kEntryRecordSize = 32;
constexpr int kEntryRecordReserved = 8;

// Field 0 of a parameter string: up to the first comma, TAB or line feed outside double
// quotes, quotes included.
QString firstField(const QString &parameters)
{
    // A double quote toggles the quoted state, so a separator between two quotes stays in the
    // field; an unmatched quote keeps everything after it. Example: "a,b",c gives "a,b" with its
    // quotes.
    bool quoted = false;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const QChar c = parameters[i];
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u',' || c == u'\t' || c == u'\n'))
            return parameters.left(i);
    }
    // No separator outside quotes: the whole string, possibly empty, is field 0.
    return parameters;
}

// The name as 16-bit little-endian code units, then a two-byte zero terminator. Example: "AB"
// gives the bytes 41 00 42 00 00 00, and DownloadFont passes the length 3, counting characters
// with the terminator.
QByteArray nameRecord(const QString &name)
{
    QByteArray bytes;
    bytes.reserve((name.size() + 1) * 2);
    for (const QChar c : name) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// The header goes first, then each entry record followed by its data pieces. The first refused
// record ends the loop with false.
bool sendEntries(FontDownloadMachine &machine, const ShapeFile &font, DownloadProgress &progress)
{
    if (!machine.AddNode(DOWNLOAD_FONT_HEADER, font.header, unsigned(font.header.size())))
        return false;
    const std::uint64_t total = font.TotalDataSize();
    std::uint64_t sent = 0;
    for (const ShapeEntry &entry : font.entries) {
        // The record is kEntryRecordReserved zero bytes followed by the entry's own bytes; AddNode
        // is always told kEntryRecordSize.
        const QByteArray record = QByteArray(kEntryRecordReserved, '\0') + entry.RecordBytes();
        if (!machine.AddNode(DOWNLOAD_FONT_ENTRY, record, kEntryRecordSize))
            return false;
        // Pieces of at most DOWNLOAD_FONT_PIECE bytes. Example: 300 bytes go as 128, 128 and 44.
        // An entry with no data sends no data record.
        for (qsizetype offset = 0; offset < entry.data.size(); offset += DOWNLOAD_FONT_PIECE) {
            const QByteArrayView piece =
                QByteArrayView(entry.data).sliced(offset, std::min<qsizetype>(DOWNLOAD_FONT_PIECE,
                                                                             entry.data.size() - offset));
            if (!machine.AddNode(DOWNLOAD_FONT_DATA, piece, unsigned(piece.size())))
                return false;
            sent += std::uint64_t(piece.size());
            // The header's total comes from the file; never show more than all of it.
            if (total != 0)
                progress.SetPos(int(std::min<std::uint64_t>(sent * 100 / total, 100)));
        }
    }
    return true;
}

} // namespace

bool DownloadFont(FontDownloadMachine &machine, const QString &parameters, int typeCode,
                  DownloadProgress &progress)
{
    if (typeCode != kNodeMarkText && typeCode != kNodeMarkLogo)
        return true;
    const QString name = firstField(parameters);
    const std::shared_ptr<const ShapeFile> font = LoadShapeFile(name, SHAPE_KIND_FONT);
    if (!font)
        return false;
    if (!machine.AddNode(DOWNLOAD_FONT_NAME, nameRecord(name), unsigned(name.size() + 1)))
        return false;
    std::array<std::byte, 4> answer{};
    if (!machine.QueryValue(DOWNLOAD_FONT_CHECKSUM, answer))
        return false;
    // The answer is read as a little-endian 32-bit value. A match means the controller's copy is
    // current: no window opens and nothing more is sent.
    if (qFromLittleEndian<std::uint32_t>(answer.data()) == ShapeChecksum(*font))
        return true;

    progress.Open(name);
    if (!sendEntries(machine, *font, progress)) {
        progress.Close();
        return false;
    }
    progress.Close();
    // The end record has no data, and its acceptance is the result of the whole download.
    return machine.AddNode(DOWNLOAD_FONT_END, {}, 0);
}

} // namespace geometry
