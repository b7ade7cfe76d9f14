#pragma once

#include "model/atom_table.h"
#include "model/dde_key.h"
#include "model/item.h"
#include "model/tree_item.h"
#include "model/variable_lookup.h"
#include "platform/service.h"
#include "platform/ui_bridge.h"

#include <QAbstractItemModel>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace model {

class CItem;
class CKavelDoc;
class CSeq;
class CVar;
class PreviewContext;
class PreviewPainter;

// Told about every item the deletion of a list destroys and about a cleared tree, so that undo
// can record them.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    // `item` is about to be destroyed; it was in the list under `parent`.
    virtual void OnItemDeleted(TreeItem parent, const CItem &item) = 0;
    virtual void OnTreeCleared() = 0;
};

// The job tree: the only store of a job. Every item lives as the item data of one entry; the
// factory creates them, variables are found by name through it, and the preview walks it. The
// entries are offered to views as a one-column item model.
//
// The tree belongs to the thread that created it (the UI thread). Other threads reach it only
// through its VariableLookup, by entry handles, which the tree serves on its own thread while
// the caller waits.
class CKavelTree : public QAbstractItemModel, public VariableLookup {
    Q_OBJECT

public:
    // Item model roles besides the display text.
    enum Role {
        ImageRole = Qt::UserRole + 1, // int: index into the tree's image list
        SelectedImageRole,
        ExpandedRole,                 // bool
        SelectedMarkRole,             // bool: part of the multi-selection
        TypeRole,                     // int: the item's type code
    };

    explicit CKavelTree(QObject *parent = nullptr);
    ~CKavelTree() override;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // An entry's text can be edited in place when its item takes a label and the user has the
    // Edit right; the view hands the edited text to OnEndLabelEdit.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndex IndexOf(TreeItem item) const;
    TreeItem ItemOf(const QModelIndex &index) const;

    // How deep containers nest at most: the walks of the tree descend into every list, so no
    // file, clipboard or command may nest deeper.
    static constexpr int kMaxNesting = 256;
    // False for a container that would nest deeper than kMaxNesting under the current one.
    bool AcceptsNode(int type) const;
    // Creates a node of `type` with `parameters` under the current container after `after`
    // and returns its entry; a node the tree does not accept is not created (`after`). A list end (type 0) makes the current container's parent current
    // and returns it; a code without a class creates nothing and returns `after`; a variables
    // root when there is one already returns that one.
    TreeItem AddNode(TreeItem after, int type, QString parameters);
    // Inserts `item` under `parent` after `after` (appended when `after` names no child of
    // `parent`) with its name and image, and returns the new entry.
    TreeItem InsertNode(TreeItem parent, TreeItem after, std::unique_ptr<CItem> item);
    // Adds a variable of that name in alphabetical order, creating the variables root first
    // when there is none.
    TreeItem CreateVariable(const QString &name);
    // VariableLookup, callable from any thread: a worker's call is served on the tree's thread
    // while the worker waits, and gives up when the worker's machine closes.
    TreeItem FindVariable(const QString &name, bool create) override;
    std::optional<QString> GetValue(TreeItem variable) override;
    bool SetValue(TreeItem variable, const QString &value) override;
    // The variable of that entry, or nullptr. For the tree's thread.
    CVar *GetVariable(TreeItem variable) const;
    // The variable whose name has that atom; when none has, a variable of the atom's name (its
    // first 128 characters) is created when that is a variable name. nullptr for an atom not in
    // use.
    CVar *FindVariableByAtom(Atom atom);
    // The variable published or linked under both DDE keys, or nullptr.
    CVar *FindVariableByDde(const DdeKey &topic, const DdeKey &item) const;

    // Entries.
    CItem *GetItemNode(TreeItem item, bool *selected = nullptr) const;
    CSeq *GetSeqNode(TreeItem item, bool *selected = nullptr) const;
    CItem *GetVarNode(TreeItem item, bool *selected = nullptr) const;
    bool IsValid(TreeItem item) const; // an existing entry
    TreeItem GetParentItem(TreeItem item) const; // TopLevel for a top-level entry
    TreeItem GetChildItem(TreeItem item) const;  // the first child; TopLevel gives the first entry
    TreeItem GetNextSiblingItem(TreeItem item) const;
    QString GetItemText(TreeItem item) const;
    void SetItemText(TreeItem item, const QString &text);
    int GetItemImage(TreeItem item) const;
    bool IsExpanded(TreeItem item) const;
    // Expands or collapses the entry; its image follows (the folder kinds open and close).
    void SetExpanded(TreeItem item, bool expanded);
    TreeItem FindTopLevelItem(int type) const;
    void SetItemSelected(TreeItem item, bool selected);
    bool IsItemSelected(TreeItem item) const;
    void RefreshItemImage(TreeItem item, const CItem &node, bool expanded);
    // Removes the entry and everything under it; items still held are destroyed.
    void DeleteEntry(TreeItem item);

    // Calls `callback` for every entry of the list starting at `first`, each entry's children
    // before the entry itself; the next entry is read first, so the callback may delete the
    // entry it is given. Returns the OR of the results.
    bool ForEachNode(const std::function<bool(TreeItem)> &callback, TreeItem first);
    // The number of records the document file holds for the tree: one per entry from the Root
    // on, plus one end record per list (the top level's and every container's).
    int CountNodes() const;
    // Destroys the items of the list starting at `first` and of all lists below it, telling the
    // observer about each; the entries stay.
    void DeleteItems(TreeItem first);
    // Destroys the items below the entry and then its own, telling the observer about each;
    // the entries stay.
    void DeleteItemTree(TreeItem item);
    // Destroys every item and entry and makes the top level current again.
    void ClearTree();
    // Makes the Root current and selected (after a document was loaded).
    void SelectRoot();
    // Gives the entry's item a text received for it; false when the entry has no item.
    bool SetNodeDataText(TreeItem item, const QString &text);
    // The Label texts that a Goto at `item` can jump to: its own list and each enclosing list
    // up to the Root's children. Empty without a Root.
    QStringList ListLabels(TreeItem item) const;
    // The names of all variables in tree order.
    QStringList ListVariables() const;

    // Draws the list of the selected entry (the Root's children when nothing is selected).
    // With a document, the toolbar then shows the font and height of the selected marks drawn
    // (CKavelDoc::BeginToolbarState, ApplyToolbarState).
    void DrawJob(PreviewPainter &painter, CKavelDoc *doc);
    // Draws the list starting at `first` with the children the nodes let the walk descend
    // into: of an If chain the branch a run would take (the first whose condition holds, the
    // Else when none did), of any other node all of them; a node is drawn again (with its
    // children) while its NextIteration asks for it. One walk draws at most
    // kPreviewDrawLimit nodes, so that no document can hold the preview up; past it the
    // walk ends the repeats under way and draws nothing more.
    static constexpr int kPreviewDrawLimit = 50000;
    void DrawList(PreviewPainter &painter, CKavelDoc *doc, TreeItem first);

    // The preview's mouse (points in the view's client coordinates, the view's document
    // supplies the scroll position). UI thread.
    // A left press: the marks whose tracker is under the point are recorded for undo and
    // marked (with Ctrl only added); without Ctrl the others lose their mark and a hit mark is
    // tracked, or a rubber band selects the marks wholly inside it. True when a mark was
    // tracked. Nothing without right 108.
    bool OnViewLButton(PreviewContext &view, bool ctrl, QPoint point);
    // A double-click: the caret's node handles it (right 2022); true when it changed the node.
    bool OnViewDblClk(QPoint point);
    // A right click: the point becomes the document's insert point; the entry of the first node
    // of the shown list hit there (nothing when none), for its context menu.
    TreeItem OnViewRButton(PreviewContext &view, QPoint point);
    // The cursor for a point: true when a marked node set it.
    bool OnViewSetCursor(PreviewContext &view, QPoint point, unsigned hitTest);
    // A tracker's group feedback for every marked node; Move draws their outlines on `painter`.
    void OnViewTrackFeedback(PreviewPainter &painter, CKavelDoc *doc, CSeq::TrackPhase phase, QRect rect);

    // The toolbar's commands on the job nodes that carry the selected mark (UI thread). Each
    // begins an undo step of their parameter strings, marks the document modified and updates
    // the views. ApplyFont and ApplyHeight give them the face or character height of text marks;
    // RotateSelected turns them by 15 degrees (-15 with `backward`).
    void ApplyFont(CKavelDoc &doc, const QString &face);
    void ApplyHeight(CKavelDoc &doc, const QString &height);
    void RotateSelected(CKavelDoc &doc, bool backward);
    // Moves them onto the line through the reference point (see AlignedPoint) with the
    // justification 1 left, 0 centre or -1 right. The reference is the caret's node, whose
    // position becomes the reference point (language text 307 when it has none: the previous
    // point stays); without a caret node, the previous reference or the last left click in the
    // preview, whichever came last.
    void AlignSelected(CKavelDoc &doc, int justification);
    // The reference point of an alignment without a caret node, in machine steps.
    QPoint ClickPoint() const { return m_ptClick; }
    // "Take W position" and "Take Z position": every marked job node takes the machine's last
    // reported W (Z) position as one modification step; the document is modified.
    enum class Axis { W, Z };
    void TakePosition(CKavelDoc &doc, Axis axis);

    // The container that AddNode inserts under, and where the insert commands insert.
    TreeItem CurrentContainer() const { return m_hCurrent; }
    void SetCurrentContainer(TreeItem item) { m_hCurrent = item; }
    TreeItem InsertAfter() const { return m_hInsertAfter; }
    void SetInsertAfter(TreeItem item) { m_hInsertAfter = item; }
    // The entry the last selection, click or deletion left selected, and its node.
    TreeItem SelectedItem() const { return m_hSelected; }
    void SetSelectedItem(TreeItem item) { m_hSelected = item; }
    // Makes `item` the selected entry and has the view put its caret there (caretMoved): a
    // click in the preview chose it. The selected marks stay as they are.
    void MoveCaret(TreeItem item);
    CItem *SelectedNode() const { return GetItemNode(m_hSelected); }

    void SetObserver(TreeObserver *observer) { m_observer = observer; }

signals:
    // The Root was made current and selected: the view moves its caret there.
    void rootSelected(const QModelIndex &root);
    // The selected entry changed outside the view (MoveCaret): the view moves its caret there
    // without changing the selected marks.
    void caretMoved(const QModelIndex &entry);

private:
    struct Entry {
        quint64 id = 0;
        quint64 parent = 0;
        std::vector<quint64> children;
        std::unique_ptr<CItem> item;
        QString text;
        int image = 0;
        int selectedImage = 0;
        bool expanded = false;
        bool selectedMark = false;
    };

    Entry *entry(TreeItem item);
    const Entry *entry(TreeItem item) const;
    Entry *entryOrTop(TreeItem item);
    int rowOf(const Entry &e) const;
    QModelIndex indexOf(const Entry &e) const;
    void changed(const Entry &e);
    void destroySubtree(quint64 id);
    // DrawList with what is left of the walk's allowance of nodes to draw.
    void drawList(PreviewPainter &painter, CKavelDoc *doc, TreeItem first, int &allowance);
    int countList(const Entry &parent, std::size_t from) const;
    TreeItem findVariableHere(const QString &name, bool create);
    template <typename R>
    std::optional<R> onTreeThread(std::function<R()> call);
    // Records every job node with the selected mark in a new modification step, calls `change`
    // on it, marks the document modified and updates the views.
    void changeMarkedNodes(CKavelDoc &doc, const std::function<void(CSeq &)> &change);

    platform::UiBridge m_bridge; // lookups from worker threads
    std::unordered_map<quint64, std::unique_ptr<Entry>> m_entries;
    Entry m_top; // the top level: its children are the top-level entries
    quint64 m_nextId = 1;
    TreeItem m_hSelected;
    TreeItem m_hCurrent = TreeItem::TopLevel();
    TreeItem m_hInsertAfter = TreeItem::Last();
    QPoint m_ptClick; // the alignment's reference point, machine steps
    TreeObserver *m_observer = nullptr;
    platform::ServiceRegistration m_installedLookup; // the variables of every thread
    platform::ServiceRegistration m_registered;      // as the program's job tree
};

// The job tree of the process (the latest one made that still exists), held for the caller's
// use; nullptr before it is made and after it is gone. For the UI thread.
std::shared_ptr<CKavelTree> ActiveTree();

} // namespace model
