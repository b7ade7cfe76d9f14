/*
 * Keeps the job tree as a map of entries keyed by id, each holding its parent's id, its ordered
 * child ids and the item it owns. A top entry stands for the top level without being in the map.
 * The Qt item-model methods turn an index into an entry through its internal id. AddNode picks a
 * parent for each node type, and InsertNode places the node in a row inside begin/end insert
 * calls. Variable lookups reach the tree from any thread through onTreeThread. The preview walk
 * draws each list, going into children as PreviewBranches decides, with one draw allowance shared
 * across the whole recursion.
 */
#include "model/kavel_tree.h"

#include "model/item.h"
#include "model/kavel_doc.h"
#include "model/node_kinds.h"
#include "model/tree_editing.h"
#include "model/variables.h"
#include "platform/worker_stop.h"

#include <algorithm>

namespace model {

namespace {

// The parameter string of the Root that the factory creates for a tree without one.
constexpr char16_t kDefaultRootText[] = u"Root,S,,0,0.00";

// The longest name that FindVariableByAtom reads from an atom.
constexpr qsizetype kMaxAtomLookupName = 128;

// These are the types after which AddNode makes the new entry current. Background is in this set
// but is placed at the top level and skips the nesting check.
bool isContainerType(int type)
{
    return type == NODE_ROOT || type == NODE_IF || type == NODE_MATRIX || type == NODE_BACKGROUND;
}

// Which children of one list the preview descends into. Of the If chains it takes the branches
// a run takes: an If when its condition holds; an Else If only after a branch of its chain
// that did not hold, and when its own holds; an Else only after one that did not hold. Any
// other node is descended into when it has children and its Evaluate agrees.
class PreviewBranches {
public:
    // A node that is not an If leaves the chain state as it is. An Else If falls through so that
    // its own condition is evaluated and recorded. For example, If false (NotTaken), then Else If
    // true (Taken, descends), then Else gives false because the chain was taken.
    bool Descends(CSeq &node, bool hasChildren, CKavelDoc *doc)
    {
        auto *branch = dynamic_cast<CIfNode *>(&node);
        if (!branch)
            return hasChildren && node.Evaluate(doc);
        switch (branch->GetBranch()) {
        case CIfNode::Branch::ElseIf:
            if (m_chain != Chain::NotTaken)
                return false;
            [[fallthrough]];
        case CIfNode::Branch::If:
            m_chain = branch->Evaluate(doc) ? Chain::Taken : Chain::NotTaken;
            return hasChildren && m_chain == Chain::Taken;
        case CIfNode::Branch::Else:
            if (m_chain != Chain::NotTaken)
                return false;
            m_chain = Chain::None;
            return hasChildren;
        }
        // Reached only for a branch value that none of the cases names.
        return false;
    }

private:
    // The chain's state so far: no If before, a branch taken, or every branch so far passed.
    enum class Chain { None, Taken, NotTaken };
    // drawList makes one PreviewBranches per list, so a chain never reaches into another list.
    Chain m_chain = Chain::None;
};

} // namespace

std::shared_ptr<CKavelTree> ActiveTree()
{
    return platform::Service<CKavelTree>::Get();
}

CKavelTree::CKavelTree(QObject *parent) : QAbstractItemModel(parent)
{
    // Entries whose parent id equals this id are top-level entries, and entry() finds no entry for
    // it.
    m_top.id = TreeItem::TopLevel().Id();
    // Both registrations are held until the destructor resets them, which also ends the two
    // services.
    m_installedLookup = platform::Service<VariableLookup>::Lend(*this);
    m_registered = platform::Service<CKavelTree>::Lend(*this);
}

CKavelTree::~CKavelTree()
{
    // Workers still inside a lookup finish it (or give up, their machine closing) first.
    m_registered.Reset();
    m_installedLookup.Reset();
}

// --- item model ---------------------------------------------------------------------------

QModelIndex CKavelTree::index(int row, int column, const QModelIndex &parent) const
{
    // The index's internal id is the entry id, not a pointer, so an index to a removed entry finds
    // nothing here and yields an invalid index.
    const Entry *p = parent.isValid() ? entry(ItemOf(parent)) : &m_top;
    if (!p || column != 0 || row < 0 || std::size_t(row) >= p->children.size())
        return {};
    return createIndex(row, 0, quintptr(p->children[std::size_t(row)]));
}

QModelIndex CKavelTree::parent(const QModelIndex &child) const
{
    const Entry *e = entry(ItemOf(child));
    // Top-level entries get the invalid parent index that Qt uses for the root.
    if (!e || e->parent == m_top.id)
        return {};
    const Entry *p = entry(TreeItem(e->parent));
    return p ? indexOf(*p) : QModelIndex();
}

int CKavelTree::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const Entry *p = parent.isValid() ? entry(ItemOf(parent)) : &m_top;
    return p ? int(p->children.size()) : 0;
}

int CKavelTree::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant CKavelTree::data(const QModelIndex &index, int role) const
{
    const Entry *e = entry(ItemOf(index));
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return e->text;
    case ImageRole: return e->image;
    case SelectedImageRole: return e->selectedImage;
    case ExpandedRole: return e->expanded;
    case SelectedMarkRole: return e->selectedMark;
    // DeleteItems keeps entries whose items it destroyed, so the type can be missing.
    case TypeRole: return e->item ? QVariant(e->item->Type()) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags CKavelTree::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (CanEditLabel(*this, ItemOf(index)))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QModelIndex CKavelTree::IndexOf(TreeItem item) const
{
    const Entry *e = entry(item);
    return e ? indexOf(*e) : QModelIndex();
}

TreeItem CKavelTree::ItemOf(const QModelIndex &index) const
{
    // An index from another model, or an invalid one, gives a null handle, which entry() and
    // CanEditLabel then see as no entry.
    return index.isValid() && index.model() == this ? TreeItem(index.internalId()) : TreeItem();
}

// --- factory --------------------------------------------------------------------------------

bool CKavelTree::AcceptsNode(int type) const
{
    // Depth counts the current container and each of its ancestors. With the current container 255
    // entries deep, the loop ends at 255 and the new container becomes the 256th level. At 256
    // deep it is refused.
    if (!isContainerType(type) || type == NODE_BACKGROUND)
        return true;
    int depth = 0;
    for (const Entry *e = entry(m_hCurrent); e; e = entry(TreeItem(e->parent)))
        if (++depth >= kMaxNesting)
            return false;
    return true;
}

TreeItem CKavelTree::AddNode(TreeItem after, int type, QString parameters)
{
    // A current container that has been deleted falls back to the top level.
    if (!IsValid(m_hCurrent))
        m_hCurrent = TreeItem::TopLevel();
    if (type == NODE_END) {
        // At the top level there is no item, so a surplus list end leaves the top level current.
        if (GetItemNode(m_hCurrent))
            m_hCurrent = GetParentItem(m_hCurrent);
        return m_hCurrent;
    }
    if (!AcceptsNode(type))
        return after;
    // CreateNode gives nothing for a type code without a class.
    std::unique_ptr<CItem> node = CreateNode(type, parameters);
    if (!node)
        return after;
    // The Root is added as the first child of the current container and becomes current. Because
    // m_hCurrent is read only after this call, the node being added lands under that new Root. The
    // Root's own call skips this test, so the recursion ends.
    if (type != NODE_ROOT && FindTopLevelItem(NODE_ROOT).IsNull())
        AddNode(TreeItem::First(), NODE_ROOT, QString::fromUtf16(kDefaultRootText));

    TreeItem parent = m_hCurrent;
    switch (type) {
    case NODE_BACKGROUND:
        parent = TreeItem::TopLevel();
        // The Background entry sits at the top level, but its item records the container that was
        // current as its parent item.
        node->SetParentItem(m_hCurrent);
        break;
    case NODE_VAR_ROOT:
        // There is only ever one: a second one (a file that holds two) is the first again.
        if (const TreeItem existing = FindTopLevelItem(NODE_VAR_ROOT); !existing.IsNull())
            return existing;
        parent = TreeItem::TopLevel();
        break;
    case NODE_VAR:
        // A variable always goes under the variables root, which is made when it is missing.
        parent = FindTopLevelItem(NODE_VAR_ROOT);
        if (parent.IsNull())
            parent = AddNode(TreeItem::Last(), NODE_VAR_ROOT, QStringLiteral("Variable"));
        node->SetParentItem(parent);
        break;
    default:
        if (isContainerType(type))
            node->SetParentItem(m_hCurrent);
        break;
    }
    // A null position appends.
    if (after.IsNull())
        after = TreeItem::Last();

    const TreeItem added = InsertNode(parent, after, std::move(node));
    // The parent is opened so the new child shows, except under the top level or when adding the
    // Root itself.
    if (type != NODE_ROOT && parent != TreeItem::TopLevel())
        SetExpanded(parent, true);
    // Following nodes go inside this container until a list end pops it.
    if (isContainerType(type))
        m_hCurrent = added;
    return added;
}

TreeItem CKavelTree::InsertNode(TreeItem parent, TreeItem after, std::unique_ptr<CItem> item)
{
    Entry *p = entryOrTop(parent);
    // An unknown parent puts the item at the top level.
    if (!p)
        p = &m_top;
    auto fresh = std::make_unique<Entry>();
    // m_nextId only grows, and ClearTree does not reset it, so ids are not given out again while
    // this tree lives.
    fresh->id = m_nextId++;
    fresh->parent = p->id;
    fresh->text = item->GetName();
    fresh->image = fresh->selectedImage = item->GetImage(false);

    // First gives row 0. Sort inserts before the first child whose text is greater ignoring case,
    // so equal names go after the existing ones. For example, children "a" and "c" with a new "B"
    // give row 1. An entry handle inserts after that child. Anything else, or a handle not found
    // among the children, appends.
    std::size_t row = p->children.size();
    if (after == TreeItem::First()) {
        row = 0;
    } else if (after == TreeItem::Sort()) {
        const auto it = std::find_if(p->children.begin(), p->children.end(), [&](quint64 id) {
            return m_entries.at(id)->text.compare(fresh->text, Qt::CaseInsensitive) > 0;
        });
        row = std::size_t(it - p->children.begin());
    } else if (after.IsEntry()) {
        const auto it = std::find(p->children.begin(), p->children.end(), after.Id());
        if (it != p->children.end())
            row = std::size_t(it - p->children.begin()) + 1;
    }

    const TreeItem handle(fresh->id);
    // The item learns its handle before the views hear about the new row.
    item->SetTreeItem(handle);
    fresh->item = std::move(item);
    // Qt needs beginInsertRows before the child list changes and endInsertRows after the entry can
    // be found.
    beginInsertRows(p == &m_top ? QModelIndex() : indexOf(*p), int(row), int(row));
    p->children.insert(p->children.begin() + std::ptrdiff_t(row), fresh->id);
    m_entries.emplace(fresh->id, std::move(fresh));
    endInsertRows();
    return handle;
}

TreeItem CKavelTree::CreateVariable(const QString &name)
{
    // The root is made first so that the variable, which AddNode always places under the variables
    // root, is sorted in among the other variables.
    if (FindTopLevelItem(NODE_VAR_ROOT).IsNull())
        AddNode(TreeItem::TopLevel(), NODE_VAR_ROOT, QStringLiteral("Variable"));
    return AddNode(TreeItem::Sort(), NODE_VAR, name);
}

template <typename R>
std::optional<R> CKavelTree::onTreeThread(std::function<R()> call)
{
    // On the tree's thread the call runs directly and always has a result. From a worker it is
    // empty when the stop token ends the wait, and each caller maps that to a null handle, no
    // value or false.
    if (m_bridge.OnUiThread())
        return call();
    // A worker waits for the tree's thread, but gives up with no answer when its machine
    // closes, so closing never waits on a worker stuck here.
    return m_bridge.Send<R>(platform::WorkerStopToken(), std::move(call));
}

TreeItem CKavelTree::FindVariable(const QString &name, bool create)
{
    return onTreeThread<TreeItem>([this, name, create] { return findVariableHere(name, create); })
        .value_or(TreeItem());
}

std::optional<QString> CKavelTree::GetValue(TreeItem variable)
{
    // The inner optional tells a non-variable entry apart. The outer empty case, a worker that
    // gave up, is folded into the same nullopt.
    return onTreeThread<std::optional<QString>>([this, variable]() -> std::optional<QString> {
               const CVar *found = GetVariable(variable);
               return found ? std::optional<QString>(found->GetValue()) : std::nullopt;
           })
        .value_or(std::nullopt);
}

bool CKavelTree::SetValue(TreeItem variable, const QString &value)
{
    return onTreeThread<bool>([this, variable, value] {
               CVar *found = GetVariable(variable);
               if (found)
                   found->SetValue(value);
               // False for an entry that is missing or is not a variable.
               return found != nullptr;
           })
        .value_or(false);
}

CVar *CKavelTree::GetVariable(TreeItem variable) const
{
    return dynamic_cast<CVar *>(GetVarNode(variable));
}

TreeItem CKavelTree::findVariableHere(const QString &name, bool create)
{
    // Only direct children of the variables root are searched. The name must match ignoring case,
    // and the entry must still hold a variable.
    if (const Entry *root = entry(FindTopLevelItem(NODE_VAR_ROOT))) {
        for (const quint64 id : root->children) {
            const Entry &child = *m_entries.at(id);
            if (child.text.compare(name, Qt::CaseInsensitive) == 0 && dynamic_cast<CVar *>(child.item.get()))
                return TreeItem(id);
        }
    }
    // Only a variable name makes a variable: anything else would make one that no lookup
    // finds again (a comma starts its value) or one without a name.
    if (!create || !IsVariableName(name))
        return {};
    const TreeItem created = CreateVariable(name);
    // AddNode can return another entry or refuse, so only an entry that really holds a variable is
    // returned.
    return GetVariable(created) ? created : TreeItem();
}

CVar *CKavelTree::FindVariableByAtom(Atom atom)
{
    // A match by atom wins, and a new variable is made only when no variable carries that atom.
    if (const Entry *root = entry(FindTopLevelItem(NODE_VAR_ROOT))) {
        for (const quint64 id : root->children) {
            CVar *variable = dynamic_cast<CVar *>(m_entries.at(id)->item.get());
            if (variable && variable->GetAtom() == atom)
                return variable;
        }
    }
    const QString name = GetAtomName(atom).left(kMaxAtomLookupName);
    return IsVariableName(name) ? GetVariable(CreateVariable(name)) : nullptr;
}

CVar *CKavelTree::FindVariableByDde(const DdeKey &topic, const DdeKey &item) const
{
    const Entry *root = entry(FindTopLevelItem(NODE_VAR_ROOT));
    if (!root)
        return nullptr;
    // A linear scan that returns the first variable matching both keys.
    for (const quint64 id : root->children) {
        CVar *variable = dynamic_cast<CVar *>(m_entries.at(id)->item.get());
        if (variable && variable->DdeTopic() == topic && variable->DdeItem() == item)
            return variable;
    }
    return nullptr;
}

// --- entries --------------------------------------------------------------------------------

CItem *CKavelTree::GetItemNode(TreeItem item, bool *selected) const
{
    const Entry *e = entry(item);
    // selected is false for an unknown entry.
    if (selected)
        *selected = e && e->selectedMark;
    return e ? e->item.get() : nullptr;
}

CSeq *CKavelTree::GetSeqNode(TreeItem item, bool *selected) const
{
    return AsSeqNode(GetItemNode(item, selected));
}

CItem *CKavelTree::GetVarNode(TreeItem item, bool *selected) const
{
    return AsVarNode(GetItemNode(item, selected));
}

bool CKavelTree::IsValid(TreeItem item) const
{
    // The top level counts as valid although it has no entry.
    return item == TreeItem::TopLevel() || entry(item) != nullptr;
}

TreeItem CKavelTree::GetParentItem(TreeItem item) const
{
    const Entry *e = entry(item);
    // A top-level entry's parent is the top level's own id.
    return e ? TreeItem(e->parent) : TreeItem();
}

TreeItem CKavelTree::GetChildItem(TreeItem item) const
{
    const Entry *e = item == TreeItem::TopLevel() ? &m_top : entry(item);
    return e && !e->children.empty() ? TreeItem(e->children.front()) : TreeItem();
}

TreeItem CKavelTree::GetNextSiblingItem(TreeItem item) const
{
    const Entry *e = entry(item);
    if (!e)
        return {};
    // rowOf searches the parent's children linearly, so this step costs the number of siblings.
    const Entry *p = e->parent == m_top.id ? &m_top : entry(TreeItem(e->parent));
    const std::size_t row = std::size_t(rowOf(*e)) + 1;
    return row < p->children.size() ? TreeItem(p->children[row]) : TreeItem();
}

QString CKavelTree::GetItemText(TreeItem item) const
{
    const Entry *e = entry(item);
    return e ? e->text : QString();
}

void CKavelTree::SetItemText(TreeItem item, const QString &text)
{
    if (Entry *e = entry(item)) {
        e->text = text;
        changed(*e);
    }
}

int CKavelTree::GetItemImage(TreeItem item) const
{
    const Entry *e = entry(item);
    return e ? e->image : 0;
}

bool CKavelTree::IsExpanded(TreeItem item) const
{
    const Entry *e = entry(item);
    return e && e->expanded;
}

void CKavelTree::SetExpanded(TreeItem item, bool expanded)
{
    Entry *e = entry(item);
    if (!e)
        return;
    e->expanded = expanded;
    // An entry whose item was destroyed has no image to recompute, so only the change is
    // signalled.
    if (e->item)
        RefreshItemImage(item, *e->item, expanded);
    else
        changed(*e);
}

TreeItem CKavelTree::FindTopLevelItem(int type) const
{
    // Gives the first match in row order. Entries whose items were destroyed are passed over.
    for (const quint64 id : m_top.children) {
        const CItem *item = m_entries.at(id)->item.get();
        if (item && item->Type() == type)
            return TreeItem(id);
    }
    return {};
}

void CKavelTree::SetItemSelected(TreeItem item, bool selected)
{
    if (Entry *e = entry(item)) {
        e->selectedMark = selected;
        changed(*e);
    }
}

bool CKavelTree::IsItemSelected(TreeItem item) const
{
    const Entry *e = entry(item);
    return e && e->selectedMark;
}

void CKavelTree::RefreshItemImage(TreeItem item, const CItem &node, bool expanded)
{
    if (Entry *e = entry(item)) {
        e->image = e->selectedImage = node.GetImage(expanded);
        changed(*e);
    }
}

void CKavelTree::DeleteEntry(TreeItem item)
{
    Entry *e = entry(item);
    if (!e)
        return;
    Entry *p = e->parent == m_top.id ? &m_top : entry(TreeItem(e->parent));
    const int row = rowOf(*e);
    // Only the entry's own row is announced. The entries nested under it leave with it, without
    // signals of their own.
    beginRemoveRows(p == &m_top ? QModelIndex() : indexOf(*p), row, row);
    p->children.erase(p->children.begin() + row);
    destroySubtree(item.Id());
    endRemoveRows();
}

// --- walks ----------------------------------------------------------------------------------

bool CKavelTree::ForEachNode(const std::function<bool(TreeItem)> &callback, TreeItem first)
{
    bool result = false;
    for (TreeItem item = first; entry(item);) {
        const TreeItem next = GetNextSiblingItem(item);
        const TreeItem child = GetChildItem(item);
        if (!child.IsNull())
            result = ForEachNode(callback, child) || result;
        // The callback stands first in the OR, so it runs for every entry even after an earlier
        // true.
        result = callback(item) || result;
        item = next;
    }
    return result;
}

int CKavelTree::CountNodes() const
{
    // Without a Root the file holds only the top level's end record. Entries before the Root are
    // not counted.
    const TreeItem root = FindTopLevelItem(NODE_ROOT);
    if (root.IsNull())
        return 1;
    return countList(m_top, std::size_t(rowOf(*entry(root))));
}

// For example, a top level holding only a Root, whose list holds a Label and an If with one child:
// the If's list gives 1+1=2, the Root's list gives 1+2+2=5, and the top level gives 1+1+5=7.
int CKavelTree::countList(const Entry &parent, std::size_t from) const
{
    int count = 1; // the list's end record
    for (std::size_t row = from; row < parent.children.size(); ++row) {
        const Entry &e = *m_entries.at(parent.children[row]);
        ++count;
        if (CanHaveChildren(e.item.get()))
            count += countList(e, 0);
    }
    return count;
}

void CKavelTree::DeleteItems(TreeItem first)
{
    const Entry *e = entry(first);
    if (!e)
        return;
    const TreeItem parent(e->parent);
    // Entries are not removed here, so sibling and child links still work after each item is
    // reset.
    for (TreeItem item = first; Entry *current = entry(item); item = GetNextSiblingItem(item)) {
        const TreeItem child = GetChildItem(item);
        if (!child.IsNull())
            DeleteItems(child);
        if (current->item) {
            // The observer sees the item before it is destroyed, together with the list's parent.
            if (m_observer)
                m_observer->OnItemDeleted(parent, *current->item);
            current->item.reset();
        }
    }
}

void CKavelTree::DeleteItemTree(TreeItem item)
{
    Entry *e = entry(item);
    if (!e)
        return;
    const TreeItem child = GetChildItem(item);
    if (!child.IsNull())
        DeleteItems(child);
    if (e->item) {
        if (m_observer)
            m_observer->OnItemDeleted(TreeItem(e->parent), *e->item);
        e->item.reset();
    }
}

void CKavelTree::ClearTree()
{
    // Items are destroyed first so the observer is told of each one before the entries disappear
    // in the model reset.
    DeleteItems(GetChildItem(TreeItem::TopLevel()));
    beginResetModel();
    m_entries.clear();
    m_top.children.clear();
    endResetModel();
    if (m_observer)
        m_observer->OnTreeCleared();
    // The caret and insert state go back to their defaults, because their handles no longer name
    // entries.
    m_hCurrent = TreeItem::TopLevel();
    m_hInsertAfter = TreeItem::Last();
    m_hSelected = TreeItem();
}

void CKavelTree::SelectRoot()
{
    const TreeItem root = FindTopLevelItem(NODE_ROOT);
    if (root.IsNull())
        return;
    m_hCurrent = root;
    m_hSelected = root;
    SetItemSelected(root, true);
    emit rootSelected(IndexOf(root));
}

void CKavelTree::MoveCaret(TreeItem item)
{
    m_hSelected = item;
    emit caretMoved(IndexOf(item));
}

bool CKavelTree::SetNodeDataText(TreeItem item, const QString &text)
{
    CItem *node = GetItemNode(item);
    if (!node)
        return false;
    node->SetDataText(text);
    return true;
}

QStringList CKavelTree::ListLabels(TreeItem item) const
{
    QStringList labels;
    // Each pass collects the Labels among the children of the current entry's parent, then climbs
    // one level. It stops after the Root's own list or the top level. For an entry directly under
    // the Root, only one list is read.
    const TreeItem root = FindTopLevelItem(NODE_ROOT);
    if (root.IsNull() || !entry(item))
        return labels;
    for (TreeItem current = item;;) {
        const TreeItem parent = GetParentItem(current);
        for (TreeItem sibling = GetChildItem(parent); !sibling.IsNull(); sibling = GetNextSiblingItem(sibling)) {
            const CItem *node = GetItemNode(sibling);
            if (node && node->Type() == NODE_LABEL)
                labels << GetItemText(sibling);
        }
        if (parent == root || parent == TreeItem::TopLevel())
            break;
        current = parent;
    }
    return labels;
}

QStringList CKavelTree::ListVariables() const
{
    QStringList names;
    const TreeItem root = FindTopLevelItem(NODE_VAR_ROOT);
    // Without a variables root, GetChildItem of a null handle is null and the list stays empty.
    for (TreeItem item = GetChildItem(root); !item.IsNull(); item = GetNextSiblingItem(item))
        names << GetItemText(item);
    return names;
}

void CKavelTree::DrawJob(PreviewPainter &painter, CKavelDoc *doc)
{
    // The selected marks drawn below merge their font and height into the toolbar's state,
    // which the toolbar then shows.
    if (doc)
        doc->BeginToolbarState();
    TreeItem first;
    // The walk starts at the first sibling of the selected entry, so its whole list is drawn, not
    // only what follows it.
    if (entry(m_hSelected))
        first = GetChildItem(GetParentItem(m_hSelected));
    else
        first = GetChildItem(FindTopLevelItem(NODE_ROOT));
    if (!first.IsNull())
        DrawList(painter, doc, first);
    if (doc)
        doc->ApplyToolbarState();
}

void CKavelTree::DrawList(PreviewPainter &painter, CKavelDoc *doc, TreeItem first)
{
    // One allowance per walk, passed by reference, so nested lists draw from the same budget.
    int allowance = kPreviewDrawLimit;
    drawList(painter, doc, first, allowance);
}

// --- private --------------------------------------------------------------------------------

CKavelTree::Entry *CKavelTree::entry(TreeItem item)
{
    const auto it = m_entries.find(item.Id());
    return it == m_entries.end() ? nullptr : it->second.get();
}

const CKavelTree::Entry *CKavelTree::entry(TreeItem item) const
{
    const auto it = m_entries.find(item.Id());
    return it == m_entries.end() ? nullptr : it->second.get();
}

CKavelTree::Entry *CKavelTree::entryOrTop(TreeItem item)
{
    return item == TreeItem::TopLevel() ? &m_top : entry(item);
}

int CKavelTree::rowOf(const Entry &e) const
{
    // The parent is found by id, and the row by a linear search of its children.
    const Entry *p = e.parent == m_top.id ? &m_top : entry(TreeItem(e.parent));
    const auto it = std::find(p->children.begin(), p->children.end(), e.id);
    return int(it - p->children.begin());
}

QModelIndex CKavelTree::indexOf(const Entry &e) const
{
    return createIndex(rowOf(e), 0, quintptr(e.id));
}

void CKavelTree::changed(const Entry &e)
{
    const QModelIndex index = indexOf(e);
    emit dataChanged(index, index);
}

void CKavelTree::drawList(PreviewPainter &painter, CKavelDoc *doc, TreeItem first, int &allowance)
{
    PreviewBranches branches;
    // Once the allowance is spent, no further siblings are drawn in this list or in the lists
    // above it.
    for (TreeItem item = first; entry(item) && allowance > 0; item = GetNextSiblingItem(item)) {
        bool selected = false;
        CSeq *node = GetSeqNode(item, &selected);
        if (!node)
            continue;
        bool done = false;
        while (!done) {
            // Each drawing of a node costs one, repeats included.
            --allowance;
            if (!node->Draw(painter, doc, selected))
                RefreshItemImage(item, *node, IsExpanded(item));
            const TreeItem child = GetChildItem(item);
            // Descends is asked on every repeat, so an If chain's state follows the latest pass.
            if (branches.Descends(*node, !child.IsNull(), doc))
                drawList(painter, doc, child, allowance);
            done = node->NextIteration();
            // Out of allowance: the repeats under way end undrawn, so that the node's state
            // (and the item offset a Matrix set) is back at its start.
            while (!done && allowance <= 0)
                done = node->NextIteration();
        }
    }
}

void CKavelTree::destroySubtree(quint64 id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    // The entry is moved out before it is erased, so its child ids are still readable. The entry
    // and its item are destroyed when this pointer goes out of scope. The recursion is as deep as
    // the nesting, which AcceptsNode bounds.
    const std::unique_ptr<Entry> removed = std::move(it->second);
    m_entries.erase(it);
    for (const quint64 child : removed->children)
        destroySubtree(child);
}

} // namespace model
