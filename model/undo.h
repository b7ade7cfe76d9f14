#pragma once

#include "model/tree_item.h"

#include <QString>

#include <vector>

namespace model {

class CItem;
class CKavelTree;

// The one undo step of the document: the records of the last editing operation, enough to
// take it back once. There is no redo and no history beyond the last step.
class CUndo {
public:
    enum Kind : unsigned {
        UNDO_NONE = 0,
        UNDO_MODIFY = 1,
        UNDO_DELETE = 2,
        UNDO_INSERT = 3,
    };

    // One recorded item.
    struct undo {
        QString m_def;     // the parameter string when recorded
        int m_type = 0;
        TreeItem m_hItem;  // the item's entry when recorded
        TreeItem m_hAfter; // deletion: the entry to restore after (previous sibling or First)
        TreeItem m_hParent; // deletion: the parent entry or the top level; paste: the new entry
    };

    virtual ~CUndo() = default;

    // Drops every record and starts a step of `kind`; the previous step is lost.
    void Begin(unsigned kind);
    // Appends a record of the item's parameter string, type code and entry with the two
    // given entries.
    void Add(const CItem &item, TreeItem parent, TreeItem after);
    // Records an item about to be deleted from the list under `parent`, with its previous
    // sibling (or First) as the place to restore it.
    void RecordDeletion(const CKavelTree &tree, TreeItem parent, const CItem &item);
    void Clear();
    // Applies the step newest record first and empties it: restores the recorded parameter
    // strings (modification), rebuilds deleted items in place (deletion), or removes inserted
    // job nodes (insertion). Records whose entry no longer holds an item are skipped.
    void Undo(CKavelTree *tree);
    int GetCount() const { return int(m_list.size()); }
    unsigned GetKind() const { return m_nKind; }
    // Deletes the tree entries of every record, oldest first: a deletion does this once its
    // items were recorded and destroyed.
    void DeleteRecordedEntries(CKavelTree *tree);

private:
    void restoreDeleted(CKavelTree &tree);

    std::vector<undo> m_list;
    unsigned m_nKind = UNDO_NONE;
};

} // namespace model
