#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QString>

#include <optional>
#include <vector>

namespace model {

class CKavelDoc;
class CKavelTree;

// The MIME type under which the "Kavel97" block goes on the system clipboard.
inline constexpr char kClipboardMimeType[] = "application/x-kavel97";

// One node of a clipboard block: its type code and parameter string.
struct ClipboardRecord {
    int type = 0;
    QString text;
    friend bool operator==(const ClipboardRecord &, const ClipboardRecord &) = default;
};

// The block: the record count (u32), then per record the type code (u32), the text size in
// bytes (u32), the text as UTF-16LE, a NUL character and two zero bytes; little-endian.
QByteArray EncodeClipboardBlock(const std::vector<ClipboardRecord> &records);

// The records of a block, or nothing for a block that is not well-formed (too short for its
// count, a text size beyond the bytes or odd). Nothing is allocated beyond the block's size.
std::optional<std::vector<ClipboardRecord>> DecodeClipboardBlock(QByteArrayView block);

// The system clipboard as far as the nodes need it. The user interface installs the real one
// as platform::Service<ClipboardStore>; tests use fakes. Without one no clipboard can be used.
class ClipboardStore {
public:
    virtual ~ClipboardStore() = default;
    // Replaces the clipboard's contents with the block; false when the clipboard cannot be used.
    virtual bool WriteBlock(const QByteArray &block) = 0;
    // The block on the clipboard, empty when it holds none; false when it cannot be used.
    virtual bool ReadBlock(std::optional<QByteArray> &block) = 0;
    // True when the clipboard holds a block.
    virtual bool HasBlock() const = 0;
};


// A pasted mark's position: moved by `offset` and wrapped into the field, the remainder
// taking the sign of the dividend. An axis whose field has 0 steps is left unchanged.
QPoint ShiftPastePosition(QPoint position, QPoint offset, int stepsX, int stepsY);

// Puts every node that carries the selected mark (never the Root) on the clipboard, in the
// order of ForEachNode from the Root: children before their container, then the Background
// block and the variables.
void CopySelection(CKavelTree &tree);

// Inserts the clipboard's records after the tree's insert position, each later record before
// the earlier ones, shifting the marks by the insert point's last step, as one undo step.
// A second Root, Background or variables root is never created; variables go under the
// variables root. The document is marked modified.
void PasteNodes(CKavelDoc &doc);

} // namespace model
