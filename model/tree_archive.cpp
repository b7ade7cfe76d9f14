#include "model/tree_archive.h"

#include "model/archive_stream.h"
#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"

namespace model {

unsigned WriteTree(const CKavelTree &tree, TreeItem first, ArchiveWriter &archive)
{
    unsigned count = 0;
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        const CItem *node = tree.GetItemNode(item);
        if (!node)
            continue;
        archive.WriteU32(std::uint32_t(node->Type()));
        archive.WriteString(node->GetText());
        if (CanHaveChildren(node))
            count += WriteTree(tree, tree.GetChildItem(item), archive);
        ++count;
    }
    archive.WriteU32(NODE_END);
    archive.WriteString(QString());
    return count + 1;
}

bool SerializeTree(CKavelTree &tree, ArchiveReader &archive, std::uint32_t count)
{
    bool complete = true;
    // The count is only what the file claims: every record is read from the bytes that are
    // there, and the loop ends with them.
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t type = archive.ReadU32();
        const QString text = archive.ReadString();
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
