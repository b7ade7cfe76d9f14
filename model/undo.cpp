#include "model/undo.h"

#include "model/item.h"
#include "model/kavel_tree.h"

namespace model {

void CUndo::Begin(unsigned kind)
{
    Clear();
    m_nKind = kind;
}

void CUndo::Add(const CItem &item, TreeItem parent, TreeItem after)
{
    m_list.push_back({item.GetText(), item.Type(), item.GetTreeItem(), after, parent});
}

void CUndo::RecordDeletion(const CKavelTree &tree, TreeItem parent, const CItem &item)
{
    TreeItem after = TreeItem::First();
    for (TreeItem sibling = tree.GetChildItem(parent); !sibling.IsNull() && sibling != item.GetTreeItem();
         sibling = tree.GetNextSiblingItem(sibling))
        after = sibling;
    Add(item, parent, after);
}

void CUndo::Clear()
{
    m_list.clear();
}

void CUndo::Undo(CKavelTree *tree)
{
    for (std::size_t i = m_list.size(); tree && i-- > 0;) {
        const undo &record = m_list[i];
        switch (m_nKind) {
        case UNDO_MODIFY:
            if (CSeq *node = tree->GetSeqNode(record.m_hItem))
                node->SetText(record.m_def);
            break;
        case UNDO_DELETE:
            restoreDeleted(*tree, i);
            break;
        case UNDO_INSERT:
            if (tree->GetSeqNode(record.m_hItem))
                tree->DeleteEntry(record.m_hItem);
            break;
        default:
            break;
        }
        m_list.pop_back();
    }
    m_list.clear();
    m_nKind = UNDO_NONE;
}

void CUndo::restoreDeleted(CKavelTree &tree, std::size_t index)
{
    const undo &record = m_list[index];
    tree.SetCurrentContainer(record.m_hParent);
    const TreeItem restored = tree.AddNode(record.m_hAfter, record.m_type, record.m_def);
    if (!tree.GetItemNode(restored) || restored == record.m_hAfter)
        return;
    // The older records still to be applied (the restored item's children, its later
    // siblings' neighbours) refer to its old entry.
    for (std::size_t older = 0; older < index; ++older) {
        if (m_list[older].m_hParent == record.m_hItem)
            m_list[older].m_hParent = restored;
        if (m_list[older].m_hAfter == record.m_hItem)
            m_list[older].m_hAfter = restored;
    }
}

void CUndo::DeleteRecordedEntries(CKavelTree *tree)
{
    if (!tree)
        return;
    for (const undo &record : m_list)
        tree->DeleteEntry(record.m_hItem);
}

} // namespace model
