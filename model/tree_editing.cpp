/*
 * Carries out the tree view's editing commands on a document. These prepare the context menu,
 * insert nodes and new variables, delete or cut the marked entries, edit a node or its label, copy
 * the machine's W or Z position into marked sequence nodes, and edit the Root's counter.
 * PrepareContextMenu sets the tree's selection, current container and insert-after entry. The
 * insert and delete commands then read that state, and deletion resets it. Insertion, deletion and
 * EditSelected open an undo record with BeginUndo before they change anything. Commands are gated
 * by IsAccessAllowed with their command ids.
 */
#include "model/tree_editing.h"

#include "model/access_rights.h"
#include "model/item.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/mark_nodes.h"
#include "model/node_clipboard.h"
#include "model/node_kinds.h"
#include "model/undo.h"
#include "model/variables.h"

#include "platform/service.h"
#include "platform/user_dialogs.h"

namespace model {

namespace {

bool isContainerKind(int type)
{
    // The node kinds that hold other nodes; right-clicking one makes it the current container.
    return type == NODE_ROOT || type == NODE_IF || type == NODE_MATRIX || type == NODE_BACKGROUND;
}

bool clipboardHasBlock()
{
    const std::shared_ptr<ClipboardStore> store = platform::Service<ClipboardStore>::Get();
    // Without an installed clipboard store there is no block, so Paste stays disabled.
    return store && store->HasBlock();
}

void showText(int id)
{
    platform::ShowMessage(g_language.GetString(id));
}

// The entry before `item` in its list, or null for the first.
TreeItem previousSibling(const CKavelTree &tree, TreeItem item)
{
    TreeItem previous;
    // Walks the parent's children from the first one and keeps the last one seen before `item`. It
    // returns null when `item` is the first child.
    for (TreeItem sibling = tree.GetChildItem(tree.GetParentItem(item)); !sibling.IsNull() && sibling != item;
         sibling = tree.GetNextSiblingItem(sibling))
        previous = sibling;
    return previous;
}

// True when a container above `item` (the Root aside, which is never deleted) carries the mark:
// the entry then goes with that container.
bool goesWithMarkedContainer(const CKavelTree &tree, TreeItem item, TreeItem root)
{
    // The climb stops at an invalid parent or at the top level, so the walk always ends.
    for (TreeItem parent = tree.GetParentItem(item); tree.IsValid(parent) && parent != TreeItem::TopLevel();
         parent = tree.GetParentItem(parent))
        if (parent != root && tree.IsItemSelected(parent))
            return true;
    return false;
}

// Shows the item's name and image on its entry again.
void refreshEntry(CKavelTree &tree, TreeItem item, CItem &node)
{
    tree.SetItemText(item, node.GetName());
    tree.RefreshItemImage(item, node, tree.IsExpanded(item));
}

// Whether the label edit's name part is well-formed: 0, or the language text that refuses it.
int checkLabelName(QStringView name)
{
    if (name.isEmpty())
        return TEXT_EMPTY_LABEL;
    // Each character is checked before the length. A bad character is reported even past the
    // limit, and a name of exactly kMaxLabelName allowed characters passes.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'.';
        if (!allowed)
            return TEXT_LABEL_CHARACTER;
        if (i >= kMaxLabelName)
            return TEXT_LABEL_TOO_LONG;
    }
    return 0;
}

} // namespace

// --- context menu -------------------------------------------------------------------------------

bool ContextMenuState::IsEnabled(int id) const
{
    // The first insert command also needs the tree to have no top-level Background yet (see
    // state.background).
    if (id == ID_TREE_INSERT_FIRST)
        return newFunction && background;
    if (id > ID_TREE_INSERT_FIRST && id <= ID_TREE_INSERT_LAST)
        return newFunction;
    switch (id) {
    case ID_TREE_NEW_FUNCTION: return newFunction;
    case ID_TREE_NEW_VARIABLE: return newVariable;
    case ID_TREE_ALIGN: return align;
    case ID_TREE_COPY: return copy;
    case ID_TREE_CUT: return cut;
    case ID_TREE_EDIT: return edit;
    case ID_TREE_DELETE: return remove;
    case ID_TREE_TAKE_W:
    case ID_TREE_TAKE_Z: return takePosition;
    case ID_TREE_PASTE: return paste;
    default: return false;
    }
}

ContextMenuState PrepareContextMenu(CKavelTree &tree, TreeItem item, bool shift)
{
    ContextMenuState state;
    const CItem *node = tree.GetItemNode(item);
    bool alignByKind = false;
    if (node) {
        tree.SetSelectedItem(item);
        // A container becomes the current container itself, and a sequence node makes its parent
        // current. For any other kind the current container stays as it was.
        if (isContainerKind(node->Type()))
            tree.SetCurrentContainer(item);
        else if (IsSeqNode(node))
            tree.SetCurrentContainer(tree.GetParentItem(item));
        // With Shift the new node goes before the clicked entry: after its previous sibling, or at
        // First when the entry leads its list.
        if (shift) {
            const TreeItem previous = previousSibling(tree, item);
            tree.SetInsertAfter(previous.IsNull() ? TreeItem::First() : previous);
        } else {
            tree.SetInsertAfter(item);
        }
        const ContextMenuChoice choice = node->UpdateContextMenu();
        state.popup = choice.popup;
        alignByKind = choice.alignEnabled;
        state.clicked = true;
    } else {
        // A click on empty space targets the Root, or the top level when the tree has no Root.
        const TreeItem root = tree.FindTopLevelItem(NODE_ROOT);
        tree.SetCurrentContainer(root.IsNull() ? TreeItem::TopLevel() : root);
    }
    state.newFunction = IsAccessAllowed(ID_TREE_NEW_FUNCTION);
    state.newVariable = IsAccessAllowed(ID_TREE_NEW_VARIABLE);
    // True only while the tree has no top-level Background.
    state.background = tree.FindTopLevelItem(NODE_BACKGROUND).IsNull();
    state.align = state.clicked && alignByKind && IsAccessAllowed(ID_TREE_ALIGN);
    state.copy = state.clicked && IsAccessAllowed(ID_EDIT_COPY);
    state.cut = state.clicked && IsAccessAllowed(ID_EDIT_CUT);
    state.edit = state.clicked && IsAccessAllowed(ID_EDIT_EDIT);
    // Deleting needs both the cut and the delete right.
    state.remove = state.clicked && IsAccessAllowed(ID_EDIT_CUT) && IsAccessAllowed(ID_EDIT_DELETE);
    // Unlike the other item commands, taking a position does not need a clicked entry; it acts on
    // the marked nodes.
    state.takePosition = IsAccessAllowed(ID_EDIT_CUT);
    state.paste = clipboardHasBlock() && IsAccessAllowed(ID_EDIT_PASTE);
    return state;
}

// --- insert commands ----------------------------------------------------------------------------

int InsertCommandType(int id)
{
    // The call command is accepted even though its id lies outside the insert range; any other id
    // outside the range maps to 0.
    if (id != ID_TREE_INSERT_CALL && (id < ID_TREE_INSERT_FIRST || id > ID_TREE_INSERT_LAST))
        return 0;
    for (const NodeKindInfo &kind : NodeKinds())
        if (kind.insertCommand == id)
            return kind.type;
    return 0;
}

TreeItem InsertNodeCommand(CKavelDoc &doc, int type, TreeItem after, const std::function<QString()> &importLogo)
{
    const NodeKindInfo *kind = FindNodeKind(type);
    if (!kind)
        return {};
    QString parameters;
    switch (type) {
    case NODE_MARK_TEXT:
        // The insert point is advanced before the defaults are taken from the document.
        doc.NextInsertPoint();
        parameters = CMarkText::GetDefaultParams(doc);
        break;
    case NODE_PATH_THRU:
        doc.NextInsertPoint();
        parameters = CPathThru::GetDefaultParams(doc);
        break;
    case NODE_MARK_LOGO:
        parameters = importLogo ? importLogo() : QString();
        // A cancelled or empty logo import inserts nothing, and the insert point is not advanced.
        if (parameters.isEmpty())
            return {};
        doc.NextInsertPoint();
        break;
    default:
        parameters = kind->defaultText ? QString::fromUtf16(kind->defaultText) : QString();
        break;
    }
    CKavelTree &tree = *doc.GetTreeView();
    // A Background always goes to the top level, whatever `after` is.
    const TreeItem added = tree.AddNode(type == NODE_BACKGROUND ? TreeItem::TopLevel() : after, type, parameters);
    // Null is returned when the tree added no node. Even then the views are refreshed and the
    // document is marked modified.
    const bool inserted = tree.GetItemNode(added) && added != after;
    doc.UpdateAllViews();
    doc.SetModifiedFlag(true);
    return inserted ? added : TreeItem();
}

TreeItem RunInsertCommand(CKavelDoc &doc, int id, const std::function<QString()> &importLogo)
{
    const int type = InsertCommandType(id);
    if (type == 0)
        return {};
    // Unknown ids return before an undo record is opened; known ones insert after the entry that
    // PrepareContextMenu chose.
    doc.BeginUndo(CUndo::UNDO_INSERT);
    return InsertNodeCommand(doc, type, doc.GetTreeView()->InsertAfter(), importLogo);
}

TreeItem NewVariableCommand(CKavelDoc &doc)
{
    const TreeItem added = doc.GetTreeView()->CreateVariable(QStringLiteral("NewVar"));
    doc.UpdateAllViews();
    doc.SetModifiedFlag(true);
    return added;
}

// --- deletion -----------------------------------------------------------------------------------

void DeleteSelection(CKavelDoc &doc, bool deleteOnly)
{
    CKavelTree &tree = *doc.GetTreeView();
    // The undo record is opened, and on a cut the selection is copied, before the checks below. A
    // refused delete therefore still leaves both behind.
    doc.BeginUndo(CUndo::UNDO_DELETE);
    if (!deleteOnly)
        CopySelection(tree);
    const TreeItem root = tree.FindTopLevelItem(NODE_ROOT);
    TreeItem selected = tree.SelectedItem();
    if (!root.IsNull() && selected == root) {
        showText(TEXT_CANNOT_DELETE_ROOT);
        return;
    }
    if (!selected.IsEntry() || !tree.IsValid(selected)) {
        tree.SetSelectedItem(TreeItem());
        showText(TEXT_NOTHING_TO_DELETE);
        return;
    }

    tree.ForEachNode(
        [&](TreeItem item) {
            // Skips the Root, unmarked entries, entries without a node, and entries inside a
            // marked container, which go with that container.
            if (item == root || !tree.IsItemSelected(item) || !tree.GetItemNode(item)
                || goesWithMarkedContainer(tree, item, root))
                return false;
            // The entries stay until every item is gone, so that each record keeps the
            // neighbours the entry had when it was deleted.
            tree.DeleteItemTree(item);
            // The selection moves to the deleted entry's next sibling, or to the previous one when
            // it was last.
            selected = tree.GetNextSiblingItem(item);
            if (selected.IsNull())
                selected = previousSibling(tree, item);
            return false;
        },
        root.IsNull() ? tree.GetChildItem(TreeItem::TopLevel()) : root);

    doc.UpdateAllViews();
    doc.SetModifiedFlag(true);
    // Only now are the deleted entries removed, after every deletion has been recorded.
    doc.Undo().DeleteRecordedEntries(&tree);

    // Deletion leaves the Root current and clears the insert point, so the next insert needs a
    // fresh context menu.
    tree.SetCurrentContainer(root.IsNull() ? TreeItem::TopLevel() : root);
    tree.SetSelectedItem(tree.IsValid(selected) ? selected : TreeItem());
    if (!tree.SelectedItem().IsNull())
        tree.SetItemSelected(tree.SelectedItem(), true);
    tree.SetInsertAfter(TreeItem());
}

void Cut(CKavelDoc &doc)
{
    // The insert point before the cut is remembered on the document.
    doc.SetPrevInsertPoint(doc.InsertPoint());
    DeleteSelection(doc, false);
}

// --- editing ------------------------------------------------------------------------------------

void EditSelected(CKavelDoc &doc)
{
    CKavelTree &tree = *doc.GetTreeView();
    const TreeItem selected = tree.SelectedItem();
    CItem *node = tree.GetItemNode(selected);
    // The undo record is opened even when nothing is selected.
    doc.BeginUndo(CUndo::UNDO_MODIFY);
    if (!node)
        return;
    // The node is recorded with its parent before Edit can change it.
    doc.RecordUndo(*node, tree.GetParentItem(selected), TreeItem());
    const bool changed = node->Edit(&tree);
    // The entry is refreshed even when the edit changed nothing.
    refreshEntry(tree, selected, *node);
    if (changed)
        doc.SetModifiedFlag(true);
    doc.UpdateAllViews();
}

bool EditOnDoubleClick(CKavelDoc &doc, TreeItem item)
{
    CKavelTree &tree = *doc.GetTreeView();
    CItem *node = tree.GetItemNode(item);
    if (!node || !IsAccessAllowed(ID_EDIT_EDIT))
        return false;
    tree.SetSelectedItem(item);
    if (node->Edit(&tree))
        doc.SetModifiedFlag(true);
    refreshEntry(tree, item, *node);
    doc.UpdateAllViews();
    return true;
}

bool CanEditLabel(const CKavelTree &tree, TreeItem item)
{
    const CItem *node = tree.GetItemNode(item);
    return node && node->CanEditLabel() && IsAccessAllowed(ID_EDIT_EDIT);
}

int OnEndLabelEdit(CKavelDoc &doc, TreeItem item, const QString &text)
{
    CKavelTree &tree = *doc.GetTreeView();
    CItem *node = tree.GetItemNode(item);
    if (!node)
        return 0;
    // Text is split at the first '='. 'Count=5' gives the name 'Count' and, for a variable, the
    // value '5'; other nodes ignore the value part.
    const qsizetype equals = text.indexOf(u'=');
    const QString name = equals < 0 ? text : text.left(equals);
    // A refused name returns the language text id and leaves the node unchanged.
    if (const int refused = checkLabelName(name))
        return refused;
    node->SetLabel(name);
    if (CVar *variable = dynamic_cast<CVar *>(node); variable && equals >= 0)
        variable->SetValue(text.mid(equals + 1), true, true);
    refreshEntry(tree, item, *node);
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews();
    return 0;
}

void CKavelTree::TakePosition(CKavelDoc &doc, Axis axis)
{
    // The position is read once and converted to text for the chosen axis, then written into every
    // marked sequence node.
    const QString position = axis == Axis::W ? doc.MachineToTextW(doc.PosW()) : doc.MachineToTextZ(doc.PosZ());
    changeMarkedNodes(doc, [&](CSeq &node) {
        if (axis == Axis::W)
            node.SetW(position);
        else
            node.SetZ(position);
    });
}

bool CanEditCounter(const CKavelDoc &doc)
{
    // The counter lives on the Root, so the command needs one.
    return IsAccessAllowed(ID_EDIT_COUNTER) && !doc.GetTreeView()->FindTopLevelItem(NODE_ROOT).IsNull();
}

void EditCounter(CKavelDoc &doc)
{
    CKavelTree &tree = *doc.GetTreeView();
    const TreeItem root = tree.FindTopLevelItem(NODE_ROOT);
    CItem *node = tree.GetItemNode(root);
    if (!node || !IsAccessAllowed(ID_EDIT_COUNTER))
        return;
    // The entry is refreshed and the document marked modified only when the dialog reports a
    // change.
    if (node->Edit(&tree)) {
        refreshEntry(tree, root, *node);
        doc.SetModifiedFlag(true);
        doc.UpdateAllViews();
    }
}

} // namespace model
