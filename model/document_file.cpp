/*
 * Saves and loads a job document as a single block of bytes. The layout is a header of words, the
 * tree records written by WriteTree, four magic separator words, the buffer path as an archived
 * string when a buffer was open, and seven magic trailer words. Loading reads the whole file up to
 * a size cap, reads the header and then the number of records it states, and trusts the path only
 * after the separator checks out. Only an existing path is reopened through BufferLink. Both
 * directions show their failures to the operator.
 */
#include "model/document_file.h"

#include "model/archive_stream.h"
#include "model/buffer_link.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/node_types.h"
#include "model/tree_archive.h"

#include "platform/atomic_save.h"
#include "platform/bounded_file.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <QFile>
#include <QFileInfo>

namespace model {

namespace {

constexpr int kTextCountMismatch = 301;
constexpr int kTextBadSeparator = 302;

constexpr int kSeparatorWords = 4;
constexpr int kTrailerWords = 7;

// A document file is read whole; this bounds what a load takes into memory, far beyond the
// largest job.
constexpr qint64 kMaxDocumentSize = 64 * 1024 * 1024;

void writeMagic(ArchiveWriter &archive, int words)
{
    for (int i = 0; i < words; ++i)
        archive.WriteU32(DOCUMENT_MAGIC);
}

void writeZeros(ArchiveWriter &archive, int words)
{
    for (int i = 0; i < words; ++i)
        archive.WriteU32(0);
}

// readHeader must skip exactly as many words as are written here: two magic words, the count, the
// reserved words, the buffer flag and the path length.
void writeHeader(ArchiveWriter &archive, const DocumentHeader &header)
{
    archive.WriteU32(DOCUMENT_MAGIC);
    archive.WriteU32(header.count);
    writeZeros(archive, DocumentHeader::kReservedWords);
    archive.WriteU32(header.bufferOpen);
    archive.WriteU32(header.bufferPathLength);
    writeZeros(archive, DocumentHeader::kReservedWords2);
    archive.WriteU32(DOCUMENT_MAGIC);
}

// The header of a document being read; its two magic words are passed over unread.
DocumentHeader readHeader(ArchiveReader &archive)
{
    DocumentHeader header;
    archive.Skip(4);
    header.count = archive.ReadU32();
    archive.Skip(4 * DocumentHeader::kReservedWords);
    header.bufferOpen = archive.ReadU32();
    header.bufferPathLength = archive.ReadU32();
    // The +1 skips the closing magic word of the header.
    archive.Skip(4 * (DocumentHeader::kReservedWords2 + 1));
    return header;
}

} // namespace

QByteArray WriteDocument(const CKavelTree &tree, const BufferLink *buffer)
{
    const bool bufferOpen = buffer && buffer->IsBufferOpen();
    const QString bufferPath = bufferOpen ? buffer->BufferPath() : QString();
    // The count is taken before writing, so a tree that writes a different number of records can
    // be reported.
    const unsigned count = unsigned(tree.CountNodes());

    ArchiveWriter archive;
    writeHeader(archive, {count, bufferOpen ? 1u : 0u, std::uint32_t(bufferPath.size())});

    const unsigned written = WriteTree(tree, tree.FindTopLevelItem(NODE_ROOT), archive);
    // A mismatch is only shown; the file is written with the header's count anyway.
    if (written != count)
        platform::ShowMessage(platform::Format(g_language.GetString(kTextCountMismatch), int(written), int(count)));

    writeMagic(archive, kSeparatorWords);
    if (bufferOpen)
        archive.WriteString(bufferPath);
    writeMagic(archive, kTrailerWords);
    return archive.Bytes();
}

bool ReadDocument(QByteArrayView bytes, CKavelTree &tree, BufferLink *buffer)
{
    // Cleared first, so each failure below leaves an empty tree.
    tree.ClearTree();
    ArchiveReader archive(bytes);
    // The header's path length is not used: the path carries its own.
    const DocumentHeader header = readHeader(archive);
    // Only a stored 1 means a buffer was open.
    const bool bufferOpen = header.bufferOpen == 1;
    // Data too short for the header fails here, before any record is read.
    if (!archive.Ok())
        return false;
    if (!SerializeTree(tree, archive, header.count)) {
        tree.ClearTree();
        return false;
    }
    tree.SelectRoot();

    const std::uint32_t separator = archive.ReadU32();
    if (!archive.Ok()) {
        tree.ClearTree();
        return false;
    }
    if (separator != DOCUMENT_MAGIC) {
        // The records did not end where the count said, so whatever follows is not where it
        // belongs: a path read from here could name any file.
        platform::ShowMessage(g_language.GetString(kTextBadSeparator));
        // The loaded tree is kept, but no buffer path is read or opened.
        return true;
    }
    // The first separator word has already been read.
    archive.Skip(4 * (kSeparatorWords - 1));
    QString path;
    if (bufferOpen)
        path = archive.ReadString();
    archive.Skip(4 * kTrailerWords);
    // A missing trailer or a cut-off path makes the reader fail, and the whole load is then
    // refused.
    if (!archive.Ok()) {
        tree.ClearTree();
        return false;
    }
    // A path that no longer names an existing file is skipped without a message; a null buffer
    // link skips it too.
    if (buffer && !path.isEmpty() && QFileInfo::exists(path))
        buffer->OpenBuffer(path);
    return true;
}

bool SaveDocumentFile(const QString &path, const CKavelTree &tree, const BufferLink *buffer)
{
    QString reason;
    if (!platform::SaveFileAtomically(path, WriteDocument(tree, buffer), &reason)) {
        platform::ShowMessage(platform::Format(u"Unable to save the document %s:\n%s", path, reason),
                              platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    return true;
}

bool LoadDocumentFile(const QString &path, CKavelTree &tree, BufferLink *buffer)
{
    tree.ClearTree();
    platform::RemoveSaveLeftovers(path);
    const platform::BoundedRead file = platform::ReadBoundedFile(path, kMaxDocumentSize);
    if (file.status != platform::BoundedRead::Status::Ok) {
        // The size message is shown only for a regular file larger than the cap; every other
        // failure shows the read's reason.
        const QString message = S_ISREG(file.info.st_mode) && file.info.st_size > kMaxDocumentSize
                                    ? platform::Format(u"The document %s is too large to be a job.", path)
                                    : platform::Format(u"Unable to open the document %s:\n%s", path, file.reason);
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    if (!ReadDocument(file.bytes, tree, buffer)) {
        platform::ShowMessage(platform::Format(u"The document %s is damaged or is not a job file; it was not opened.",
                                               path),
                              platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    return true;
}

} // namespace model
