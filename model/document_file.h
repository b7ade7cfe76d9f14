#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace model {

class BufferLink;
class CKavelTree;

inline constexpr std::uint32_t DOCUMENT_MAGIC = 0x87654321;
// The fixed header before the tree, in little-endian words: the magic, the node count, 7
// reserved words (0), the buffer flag (1: a buffer file's path follows the tree), the path's
// length, 14 reserved words (0) and the magic again.
struct DocumentHeader {
    static constexpr int kReservedWords = 7;
    static constexpr int kReservedWords2 = 14;

    std::uint32_t count = 0;
    std::uint32_t bufferOpen = 0;
    std::uint32_t bufferPathLength = 0;
};
inline constexpr int kDocumentHeaderSize = 4 * (5 + DocumentHeader::kReservedWords + DocumentHeader::kReservedWords2);

// The whole document file of the tree: header, node records, separator, the buffer file's
// path when `buffer` has one open, trailer. `buffer` may be null.
QByteArray WriteDocument(const CKavelTree &tree, const BufferLink *buffer);

// Empties the tree, reads a document file into it and reopens the file's buffer file through
// `buffer` (may be null) when that file exists. A file that ends early leaves the tree empty and
// returns false. A wrong separator after the tree shows language text 302; the tree read so
// far is kept and nothing after the separator is read.
bool ReadDocument(QByteArrayView bytes, CKavelTree &tree, BufferLink *buffer);

// Writes the document file to `path` through a temporary file, so that a failed save leaves
// any old file in place. Reports a failure in a message box; true on success.
bool SaveDocumentFile(const QString &path, const CKavelTree &tree, const BufferLink *buffer);

// Empties the tree and reads the document file at `path` into it. Reports a failure in a
// message box (the tree then stays empty); true on success.
bool LoadDocumentFile(const QString &path, CKavelTree &tree, BufferLink *buffer);

} // namespace model
