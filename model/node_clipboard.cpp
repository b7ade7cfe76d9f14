/*
 * Moves job nodes between the tree and the system clipboard as a block of little-endian records,
 * each a type code and a UTF-16 parameter string. CopySelection walks the tree from the Root,
 * collects the selected nodes and hands the encoded block to the installed ClipboardStore.
 * PasteNodes reads the block back and decodes it with bounds checks. It then inserts each record
 * after the tree's insert position inside one undo step, shifting sequence nodes by the insert
 * point's last step. Both show a message and stop when no ClipboardStore is installed or it fails.
 */
#include "model/node_clipboard.h"

#include "model/item.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/node_types.h"
#include "model/undo.h"

#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QtEndian>

#include <cstdint>

namespace model {

namespace {

// Index of the g_language message shown when the selected paste position is reserved.
constexpr int kTextNoPastePosition = 304;

// Type, text size, and the NUL and zero after the text.
constexpr std::size_t kRecordOverhead = 12;

void showUnableToUseClipboard()
{
    platform::ShowMessage(QStringLiteral("Unable to use clipboard"));
}

// Writes the four bytes least significant first, whatever the host order: 2 becomes 02 00 00 00.
void appendU32(QByteArray &bytes, std::uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// Reads four bytes at `offset` without a bounds check, so the caller must first prove that offset
// + 4 fits in the block, as DecodeClipboardBlock does before each read.
std::uint32_t u32At(QByteArrayView bytes, std::size_t offset)
{
    return qFromLittleEndian<std::uint32_t>(bytes.data() + offset);
}

// True for a record that would make a second one of the tree's single top-level items.
bool wouldDuplicate(const CKavelTree &tree, std::uint32_t type)
{
    // FindTopLevelItem gives a null item while no such item exists, so the first of these types is
    // let through; every other type may repeat.
    return (type == NODE_ROOT || type == NODE_BACKGROUND || type == NODE_VAR_ROOT)
        && !tree.FindTopLevelItem(int(type)).IsNull();
}

// Adds the record of `item` to `records` when it is a selected node other than `root`.
void WriteClipboardRecord(CKavelTree &tree, TreeItem item, TreeItem root, std::vector<ClipboardRecord> &records)
{
    bool selected = false;
    const CItem *node = tree.GetItemNode(item, &selected);
    if (node && selected && item != root)
        records.push_back({node->Type(), node->GetText()});
}

} // namespace

// The count comes first, then each record: for the text "AB" a record is the type, the size 4, the
// bytes 41 00 42 00 and four zero bytes, 16 bytes in all.
QByteArray EncodeClipboardBlock(const std::vector<ClipboardRecord> &records)
{
    QByteArray block;
    appendU32(block, std::uint32_t(records.size()));
    for (const ClipboardRecord &record : records) {
        appendU32(block, std::uint32_t(record.type));
        appendU32(block, std::uint32_t(record.text.size() * 2));
        for (const QChar c : record.text) {
            char le[2];
            qToLittleEndian(c.unicode(), le);
            block.append(le, 2);
        }
        block.append(4, '\0');
    }
    return block;
}

std::optional<std::vector<ClipboardRecord>> DecodeClipboardBlock(QByteArrayView block)
{
    const std::size_t size = std::size_t(block.size());
    if (size < 4)
        return std::nullopt;
    const std::uint32_t count = u32At(block, 0);
    // Every record takes at least its overhead, so a count the block cannot hold is refused
    // before anything is reserved for it.
    if (count > (size - 4) / kRecordOverhead)
        return std::nullopt;

    std::vector<ClipboardRecord> records;
    records.reserve(count);
    std::size_t offset = 4;
    for (std::uint32_t n = 0; n < count; ++n) {
        // The checks below keep offset at most size, so this subtraction cannot wrap; a count that
        // promises more records than remain ends here.
        if (size - offset < kRecordOverhead)
            return std::nullopt;
        const std::uint32_t type = u32At(block, offset);
        const std::uint32_t textSize = u32At(block, offset + 4);
        // The text must be whole UTF-16 units and leave room for the overhead: with 16 bytes left,
        // at most 4 text bytes fit. The type and the trailing zero bytes are not checked, and
        // bytes after the last record are ignored.
        if (textSize % 2 != 0 || textSize > size - offset - kRecordOverhead)
            return std::nullopt;
        const char *text = block.data() + offset + 8;
        QString decoded(qsizetype(textSize / 2), Qt::Uninitialized);
        for (qsizetype i = 0; i < decoded.size(); ++i)
            decoded[i] = QChar(qFromLittleEndian<std::uint16_t>(text + 2 * i));
        records.push_back({int(type), decoded});
        offset += kRecordOverhead + textSize;
    }
    return records;
}

// The sum is taken in 64 bits so value plus offset cannot overflow, and C++ % keeps the dividend's
// sign: 95 + 10 in 100 steps gives 5, while -5 - 10 gives -15. Zero steps skip the division.
QPoint ShiftPastePosition(QPoint position, QPoint offset, int stepsX, int stepsY)
{
    const auto shift = [](int value, int by, int steps) {
        return steps == 0 ? value : int((std::int64_t(value) + by) % steps);
    };
    return {shift(position.x(), offset.x(), stepsX), shift(position.y(), offset.y(), stepsY)};
}

void CopySelection(CKavelTree &tree)
{
    const TreeItem root = tree.FindTopLevelItem(NODE_ROOT);
    std::vector<ClipboardRecord> records;
    tree.ForEachNode(
        [&](TreeItem item) {
            WriteClipboardRecord(tree, item, root, records);
            return false;
        },
        root);
    const std::shared_ptr<ClipboardStore> store = platform::Service<ClipboardStore>::Get();
    if (!store || !store->WriteBlock(EncodeClipboardBlock(records)))
        showUnableToUseClipboard();
}

void PasteNodes(CKavelDoc &doc)
{
    CKavelTree &tree = *doc.GetTreeView();
    TreeItem position = tree.SelectedItem();
    // A vanished entry or an empty selection falls back to the Root; with no Root nothing is
    // pasted.
    if (position.IsEntry() && !tree.IsValid(position))
        position = TreeItem(); // the caret's entry is gone
    if (position.IsNull())
        position = tree.FindTopLevelItem(NODE_ROOT);
    if (position.IsNull())
        return;
    tree.SetSelectedItem(position);
    if (position.IsReserved()) {
        platform::ShowMessage(g_language.GetString(kTextNoPastePosition));
        return;
    }
    // The insert point advances before the clipboard is read, so the offset taken below is this
    // step; it advances even when the read fails.
    doc.NextInsertPoint();

    const std::shared_ptr<ClipboardStore> store = platform::Service<ClipboardStore>::Get();
    std::optional<QByteArray> block;
    if (!store || !store->ReadBlock(block)) {
        showUnableToUseClipboard();
        doc.UpdateAllViews();
        return;
    }
    doc.BeginUndo(CUndo::UNDO_INSERT);
    std::optional<std::vector<ClipboardRecord>> records;
    // An empty optional means the clipboard holds no block: nothing is pasted and no message
    // shown, yet the document is still marked modified below.
    if (block) {
        records = DecodeClipboardBlock(*block);
        if (!records)
            platform::ShowMessage(QStringLiteral("The clipboard holds damaged job nodes; nothing was pasted."));
    }
    if (records) {
        const QPoint offset = doc.InsertPoint() - doc.PrevInsertPoint();
        const MachineGeometry &geometry = doc.Geometry();
        for (const ClipboardRecord &record : *records) {
            if (wouldDuplicate(tree, std::uint32_t(record.type)))
                continue;
            if (record.type == NODE_END) { // returns to the container's parent; inserts nothing
                tree.AddNode(tree.InsertAfter(), NODE_END, QString());
                continue;
            }
            const TreeItem added = tree.AddNode(tree.InsertAfter(), record.type, record.text);
            CItem *node = tree.GetItemNode(added);
            // A record whose node was not created, or for which AddNode returned the insert
            // position itself, is neither shifted nor recorded for undo.
            if (!node || node->GetTreeItem() != added || added == tree.InsertAfter())
                continue;
            // Only sequence nodes carry a position: it is read, shifted and written back, so x 95
            // with offset 10 and StepX 100 becomes 5.
            if (CSeq *seq = AsSeqNode(node)) {
                QPoint position;
                seq->GetPosition(&doc, position);
                seq->SetPosition(&doc, ShiftPastePosition(position, offset, geometry.StepX, geometry.StepY));
            }
            doc.RecordUndo(*node, added, TreeItem());
        }
    }
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews();
}

} // namespace model
