#include "model/tree_archive.h"

#include "model/archive_stream.h"
#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"

namespace model {

namespace {

// One node's record: its type code as a 32-bit word, then its parameter string as an
// archived string.
struct NodeRecord {
    std::uint32_t type = 0;
    QString text;

    void Write(ArchiveWriter &archive) const
    {
        archive.WriteU32(type);
        archive.WriteString(text);
    }

    static NodeRecord Read(ArchiveReader &archive)
    {
        NodeRecord record;
        record.type = archive.ReadU32();
        record.text = archive.ReadString();
        return record;
    }
};

} // namespace

unsigned WriteTree(const CKavelTree &tree, TreeItem first, ArchiveWriter &archive)
{
    unsigned count = 0;
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        const CItem *node = tree.GetItemNode(item);
        if (!node)
            continue;
        NodeRecord{std::uint32_t(node->Type()), node->GetText()}.Write(archive);
        if (CanHaveChildren(node))
            count += WriteTree(tree, tree.GetChildItem(item), archive);
        ++count;
    }
    NodeRecord{NODE_END, QString()}.Write(archive);
    return count + 1;
}

bool SerializeTree(CKavelTree &tree, ArchiveReader &archive, std::uint32_t count)
{
    bool complete = true;
    // The count is only what the file claims: every record is read from the bytes that are
    // there, and the loop ends with them.
    for (std::uint32_t n = 0; n < count; ++n) {
        const auto [type, text] = NodeRecord::Read(archive);
        // A file nesting deeper than the tree takes is damaged (or made to exhaust the stack).
        if (!archive.Ok() || (type <= std::uint32_t(NODE_TASK) && !tree.AcceptsNode(int(type)))) {
            complete = false;
            break;
        }
        if (type <= std::uint32_t(NODE_TASK))
            tree.AddNode(TreeItem(), int(type), text);
    }
    if (tree.FindTopLevelItem(NODE_ROOT).IsNull())
        tree.AddNode(TreeItem::First(), NODE_ROOT, QString::fromUtf16(kDefaultRootText));
    return complete;
}

} // namespace model
