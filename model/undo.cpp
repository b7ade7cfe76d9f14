/*
 * Records one undoable step as a kind plus a list of undo records and reverses it on a CKavelTree.
 * Begin clears the list and sets the kind, Add and RecordDeletion append records, and Undo replays
 * them: modifications and insertions newest first, deletions through restoreDeleted in dependency
 * order. Undo ends with an empty list and kind UNDO_NONE, whether or not a tree was given.
 */
#include "model/undo.h"

#include "model/item.h"
#include "model/kavel_tree.h"

#include <functional>
#include <queue>
#include <unordered_map>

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
    // The last sibling seen before the item becomes its predecessor. A first child keeps
    // TreeItem::First(); deleting the third child records the second as its predecessor.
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
    if (tree && m_nKind == UNDO_DELETE)
        restoreDeleted(*tree);
    // Newest record first, each popped once handled; a null tree or a deletion step skips the
    // loop.
    for (std::size_t i = m_list.size(); tree && m_nKind != UNDO_DELETE && i-- > 0;) {
        const undo &record = m_list[i];
        switch (m_nKind) {
        case UNDO_MODIFY:
            // A record whose item no longer has a sequence node is skipped.
            if (CSeq *node = tree->GetSeqNode(record.m_hItem))
                node->SetText(record.m_def);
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

void CUndo::restoreDeleted(CKavelTree &tree)
{
    // A deletion is recorded children first, each list in order. An item can only be
    // restored once its parent and its previous sibling are back when they were deleted in the
    // same step, so the records are restored in that dependency order (the oldest first among
    // those ready), each under the new entries of those restored before it.
    std::unordered_map<quint64, std::size_t> recordOf;
    for (std::size_t i = 0; i < m_list.size(); ++i)
        recordOf.emplace(m_list[i].m_hItem.Id(), i);
    // dependents[j] lists the records waiting on record j; waitingFor[i] counts how many of i's
    // parent and predecessor are still to be restored.
    std::vector<std::vector<std::size_t>> dependents(m_list.size());
    std::vector<int> waitingFor(m_list.size(), 0);
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        for (const TreeItem needed : {m_list[i].m_hParent, m_list[i].m_hAfter}) {
            const auto found = recordOf.find(needed.Id());
            // Only references to another record of this step count; any other item is taken to be
            // in the tree already.
            if (needed.IsEntry() && found != recordOf.end() && found->second != i) {
                dependents[found->second].push_back(i);
                ++waitingFor[i];
            }
        }
    }
    // A min-heap, so among the ready records the lowest index, the oldest, goes first.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < m_list.size(); ++i)
        if (waitingFor[i] == 0)
            ready.push(i);
    std::unordered_map<quint64, TreeItem> restoredAs;
    const auto current = [&](TreeItem item) {
        const auto found = restoredAs.find(item.Id());
        return found == restoredAs.end() ? item : found->second;
    };
    while (!ready.empty()) {
        const std::size_t index = ready.top();
        ready.pop();
        const undo &record = m_list[index];
        // A parent or predecessor restored earlier is replaced by its new handle, since a restored
        // entry gets a new TreeItem.
        tree.SetCurrentContainer(current(record.m_hParent));
        const TreeItem after = current(record.m_hAfter);
        const TreeItem restored = tree.AddNode(after, record.m_type, record.m_def);
        // A record is mapped only when AddNode gave a node other than the predecessor; otherwise
        // its dependents keep the old handle.
        if (tree.GetItemNode(restored) && restored != after)
            restoredAs.emplace(record.m_hItem.Id(), restored);
        // Each restored record releases its dependents, and one whose count reaches zero becomes
        // ready.
        for (const std::size_t dependent : dependents[index])
            if (--waitingFor[dependent] == 0)
                ready.push(dependent);
    }
}

void CUndo::DeleteRecordedEntries(CKavelTree *tree)
{
    if (!tree)
        return;
    // Deletes each recorded item in recording order; the list itself is kept.
    for (const undo &record : m_list)
        tree->DeleteEntry(record.m_hItem);
}

} // namespace model
