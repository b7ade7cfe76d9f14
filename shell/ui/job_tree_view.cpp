/*
 * Ties a QTreeView to the document's job tree model in both directions. Caret moves set the
 * model's selected entry and marks, and the view's expand and collapse are written into the model.
 * The model's own expansions are replayed onto the view by syncExpansion, and the model's signals
 * move the caret back. The context menu is built fresh for each request, relabelled from the
 * language table and grayed from a state the model prepares. Chosen ids, and those the main window
 * hands in, go through RunCommand. m_followCaret is cleared whenever the view moves the caret
 * itself, so those moves leave the marks alone.
 */
#include "shell/ui/job_tree_view.h"

#include "model/access_rights.h"
#include "model/debug_log.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/node_clipboard.h"
#include "model/node_kinds.h"
#include "model/tree_editing.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"
#include "shell/ui/logo_import.h"
#include "shell/ui/tree_images.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace shell {

namespace {

using platform::kIdProperty;

// The first popup counter of the tree's menu: its popups take the texts 50, 51 and 52.
constexpr int kTreeMenuPopupBase = 49;

// The commands of the "Var" popup; they act on a variable edit field, not on the tree, so the
// tree shows them grayed.
constexpr std::pair<int, const char *> kVarCommands[] = {
    {32815, "Select Var..."}, {32816, "Paste"}, {32817, "Cut"}, {32818, "Copy"}};

// Hands the end of an in-place edit to the tree's rules, draws marked entries selected and
// gives each entry the image of the tree's image list that its item names.
class TreeItemDelegate : public QStyledItemDelegate {
public:
    // Fetches every image once, so painting an entry only indexes the array.
    TreeItemDelegate(model::CKavelDoc &doc, QObject *parent) : QStyledItemDelegate(parent), m_doc(doc)
    {
        for (int i = 0; i < kTreeImageCount; ++i)
            m_images[std::size_t(i)] = TreeImage(i);
    }

    // The model argument is ignored: the tree's end-edit rule decides how the text is stored and
    // returns a message id, 0 when the text is accepted.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        const auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit)
            return;
        const int refused = model::OnEndLabelEdit(m_doc, m_doc.GetTreeView()->ItemOf(index), edit->text());
        // Shown once the editor has closed: a message box now would take the editor's focus
        // and end the edit a second time.
        if (refused != 0)
            QTimer::singleShot(0, [refused] { platform::ShowMessage(model::g_language.GetString(refused)); });
    }

protected:
    // The selected mark counts as selection for drawing, so a marked entry also gets the selected
    // image chosen just below.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(model::CKavelTree::SelectedMarkRole).toBool())
            option->state |= QStyle::State_Selected;
        const int role = option->state.testFlag(QStyle::State_Selected) ? model::CKavelTree::SelectedImageRole
                                                                         : model::CKavelTree::ImageRole;
        bool hasImage = false;
        const int image = index.data(role).toInt(&hasImage);
        // An entry with no image data, or an index outside the image list, is drawn without a
        // decoration.
        if (hasImage && image >= 0 && image < kTreeImageCount) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = m_images[std::size_t(image)];
            option->decorationSize = kTreeImageSize;
        }
    }

private:
    model::CKavelDoc &m_doc;
    std::array<QIcon, kTreeImageCount> m_images;
};

// Tags the action with its command id so that commandOf can read it back after exec.
QAction *addCommand(QMenu *menu, int id, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setProperty(platform::kIdProperty, id);
    return action;
}

// 0 means no command: a null action from a dismissed menu, or a separator, popup or action without
// an id.
int commandOf(const QAction *action)
{
    bool hasId = false;
    const int id = action ? action->property(platform::kIdProperty).toInt(&hasId) : 0;
    return hasId ? id : 0;
}

} // namespace

JobTreeView::JobTreeView(model::CKavelDoc &doc, QWidget *parent) : QTreeView(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("jobTree"));
    model::CKavelTree *tree = doc.GetTreeView();
    setModel(tree);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TreeItemDelegate(doc, this));
    setIconSize(kTreeImageSize);
    // Only F2 opens the editor through the view; click-to-edit goes through the timer, so that a
    // double-click can cancel it.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Fires once, a double-click interval after a release on the caret's entry, and edits
    // whichever entry is current at that moment.
    m_labelEditTimer.setSingleShot(true);
    connect(&m_labelEditTimer, &QTimer::timeout, this,
            [this] { EditLabel(m_doc.GetTreeView()->ItemOf(currentIndex())); });

    // The caret carries the selected mark: it leaves the entry the caret leaves.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, tree](const QModelIndex &current, const QModelIndex &previous) {
                // Skipped while a command or the model moves the caret, so the marks the model set
                // stay as they are.
                if (!m_followCaret)
                    return;
                // The mark leaves the previous entry before the current one becomes selected and
                // marked; then every view redraws with the new list.
                tree->SetItemSelected(tree->ItemOf(previous), false);
                tree->SetSelectedItem(tree->ItemOf(current));
                tree->SetItemSelected(tree->ItemOf(current), true);
                m_doc.UpdateAllViews();
            });
    connect(this, &QTreeView::expanded, this, [tree](const QModelIndex &index) {
        // Writes only on a real change, so the view replaying the model's state through
        // syncExpansion does not call SetExpanded again.
        if (!tree->IsExpanded(tree->ItemOf(index)))
            tree->SetExpanded(tree->ItemOf(index), true);
    });
    connect(this, &QTreeView::collapsed, this, [tree](const QModelIndex &index) {
        if (tree->IsExpanded(tree->ItemOf(index)))
            tree->SetExpanded(tree->ItemOf(index), false);
    });
    // The tree expands entries itself (a container gets its first child, a document is read).
    connect(tree, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) { syncExpansion(parent, first, last); });
    // A data change, such as an entry's expanded state, rechecks the changed rows and their
    // subtrees.
    connect(tree, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                syncExpansion(topLeft.parent(), topLeft.row(), bottomRight.row());
            });
    // After a reset the whole tree is replayed from the top-level rows; with no rows the range
    // 0..-1 is empty.
    connect(tree, &QAbstractItemModel::modelReset, this,
            [this, tree] { syncExpansion({}, 0, tree->rowCount() - 1); });
    // Setting the current index runs the caret handler, so the root also becomes selected and
    // marked.
    connect(tree, &model::CKavelTree::rootSelected, this,
            [this](const QModelIndex &root) { setCurrentIndex(root); });
    // A click in the preview chose the entry: the caret goes there, the marks stay as the click
    // left them.
    connect(tree, &model::CKavelTree::caretMoved, this, [this] { showSelection(); });
}

// --- context menu -------------------------------------------------------------------------------

QMenu *JobTreeView::createMenu()
{
    // The popup order matters: ShowContextMenu picks a popup by its position, 0 for Tree and 1 for
    // Var, and takes the first action of Tree to be the New function submenu.
    auto *menu = new QMenu(this);
    QMenu *treePopup = menu->addMenu(QStringLiteral("Tree"));
    QMenu *functions = treePopup->addMenu(QStringLiteral("New function..."));
    functions->menuAction()->setProperty(platform::kIdProperty, int(model::ID_TREE_NEW_FUNCTION));
    // Only kinds with a menu text and an insert id inside the insert range are listed, sorted by
    // id, so the menu order does not depend on the order NodeKinds returns them in.
    std::vector<const model::NodeKindInfo *> kinds;
    for (const model::NodeKindInfo &kind : model::NodeKinds())
        if (kind.insertText && kind.insertCommand >= model::ID_TREE_INSERT_FIRST
            && kind.insertCommand <= model::ID_TREE_INSERT_LAST)
            kinds.push_back(&kind);
    std::ranges::sort(kinds, {}, &model::NodeKindInfo::insertCommand);
    for (const model::NodeKindInfo *kind : kinds)
        addCommand(functions, kind->insertCommand, QString::fromUtf16(kind->insertText));
    addCommand(treePopup, model::ID_TREE_NEW_VARIABLE, QStringLiteral("New Variable..."));
    addCommand(treePopup, model::ID_TREE_ALIGN, QStringLiteral("Align"));
    treePopup->addSeparator();
    addCommand(treePopup, model::ID_TREE_CUT, QStringLiteral("Cut"));
    addCommand(treePopup, model::ID_TREE_COPY, QStringLiteral("Copy"));
    addCommand(treePopup, model::ID_TREE_PASTE, QStringLiteral("Paste"));
    addCommand(treePopup, model::ID_TREE_DELETE, QStringLiteral("Delete"));
    treePopup->addSeparator();
    addCommand(treePopup, model::ID_TREE_EDIT, QStringLiteral("Edit"));
    treePopup->addSeparator();
    addCommand(treePopup, model::ID_TREE_TAKE_W, QStringLiteral("Take W position"));
    addCommand(treePopup, model::ID_TREE_TAKE_Z, QStringLiteral("Take Z position"));

    QMenu *varPopup = menu->addMenu(QStringLiteral("Var"));
    for (const auto &[id, text] : kVarCommands)
        addCommand(varPopup, id, QString::fromLatin1(text))->setEnabled(false);

    int popupCounter = kTreeMenuPopupBase;
    model::TranslateMenu(model::g_language, menu, &popupCounter);
    return menu;
}

bool JobTreeView::ShowContextMenu(model::TreeItem entry, QPoint screen, bool shift)
{
    model::CKavelTree *tree = m_doc.GetTreeView();
    // An entry with a node becomes current first, which through the caret handler also selects and
    // marks it before the menu state is prepared.
    if (tree->GetItemNode(entry))
        setCurrentIndex(tree->IndexOf(entry));
    const model::ContextMenuState state = model::PrepareContextMenu(*tree, entry, shift);

    // The menu lives only for this call; it is deleted with its child popups once exec has
    // returned.
    const std::unique_ptr<QMenu> menu(createMenu());
    const QList<QAction *> popups = menu->actions();
    // A popup index the menu does not have shows nothing and returns false.
    if (state.popup < 0 || state.popup >= popups.size())
        return false;
    QMenu *popup = popups[state.popup]->menu();
    // Only the Tree popup is grayed from the state; the Var commands stay disabled as they were
    // created.
    if (state.popup == 0) {
        // Separators and actions without an id keep their enabled state.
        for (QAction *action : popup->actions())
            if (const int id = commandOf(action))
                action->setEnabled(state.IsEnabled(id));
        // The first action of Tree is the New function submenu, so each of its insert commands is
        // grayed one by one.
        for (QAction *action : popup->actions().front()->menu()->actions())
            action->setEnabled(state.IsEnabled(commandOf(action)));
    }
    // exec blocks until the operator chooses or dismisses; a dismissal gives a null action, which
    // commandOf turns into 0, so nothing runs.
    const int chosen = commandOf(popup->exec(screen));
    if (chosen != 0)
        RunCommand(chosen);
    return true;
}

void JobTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    model::TreeItem entry;
    // A keyboard request leaves the entry null, so the menu is shown for no entry; a mouse request
    // uses the entry under the pointer.
    if (event->reason() == QContextMenuEvent::Mouse) {
        model::DebugLog(u"OnRclick");
        entry = m_doc.GetTreeView()->ItemOf(indexAt(event->pos()));
    }
    ShowContextMenu(entry, event->globalPos(), event->modifiers().testFlag(Qt::ShiftModifier));
    // Accepted even when no popup was shown, so the event does not go on to the parent widget.
    event->accept();
}

// --- commands -----------------------------------------------------------------------------------

void JobTreeView::RunCommand(int id)
{
    model::CKavelTree *tree = m_doc.GetTreeView();
    // Every id that names a node type is an insert command and goes to insertNode before the
    // switch; ids the switch does not know are ignored.
    if (model::InsertCommandType(id) != 0) {
        insertNode(id);
        return;
    }
    switch (id) {
    // A new variable opens its text for editing at once.
    case model::ID_TREE_NEW_VARIABLE: EditLabel(model::NewVariableCommand(m_doc)); break;
    // The tree menu's id and the main window's id share each case, so both paths run the same
    // action.
    case model::ID_TREE_CUT:
    case model::ID_EDIT_CUT:
        deleteSelection(false);
        break;
    case model::ID_TREE_DELETE:
    case model::ID_EDIT_DELETE:
        deleteSelection(true);
        break;
    case model::ID_TREE_COPY: model::CopySelection(*tree); break;
    case model::ID_TREE_PASTE: model::PasteNodes(m_doc); break;
    case model::ID_TREE_EDIT:
    case model::ID_EDIT_EDIT:
        model::EditSelected(m_doc);
        break;
    case model::ID_TREE_EDIT_LABEL: EditLabel(tree->SelectedItem()); break;
    case model::ID_TREE_TAKE_W: tree->TakePosition(m_doc, model::CKavelTree::Axis::W); break;
    case model::ID_TREE_TAKE_Z: tree->TakePosition(m_doc, model::CKavelTree::Axis::Z); break;
    case model::ID_EDIT_COUNTER: model::EditCounter(m_doc); break;
    case model::ID_INSERT_TEXT: model::InsertNodeCommand(m_doc, model::NODE_MARK_TEXT, {}, {}); break;
    case model::ID_INSERT_LOGO:
        // A logo import set through SetLogoImport is used in place of the operator's import
        // dialog.
        model::InsertNodeCommand(m_doc, model::NODE_MARK_LOGO, {}, [this] {
            return m_logoImport ? m_logoImport() : ImportLogoForInsert(this, m_doc);
        });
        break;
    default: break;
    }
}

bool JobTreeView::IsCommandEnabled(int id) const
{
    // Counter editing has its own rule; every other id is decided by the document.
    if (id == model::ID_EDIT_COUNTER)
        return model::CanEditCounter(m_doc);
    return m_doc.IsCommandEnabled(id);
}

void JobTreeView::insertNode(int id)
{
    const model::TreeItem added = model::RunInsertCommand(m_doc, id, [this] {
        return m_logoImport ? m_logoImport() : ImportLogoForInsert(this, m_doc);
    });
    // Only a new label opens its text for editing at once; other node types do not.
    if (model::InsertCommandType(id) == model::NODE_LABEL)
        EditLabel(added);
}

void JobTreeView::deleteSelection(bool deleteOnly)
{
    // The deletion picks the entry that is selected afterwards; the caret the view moves to
    // while rows go away takes no mark.
    m_followCaret = false;
    if (deleteOnly)
        model::DeleteSelection(m_doc, true);
    else
        model::Cut(m_doc);
    // Turned back on before showSelection, which clears it again while it puts the caret on the
    // entry the deletion chose.
    m_followCaret = true;
    showSelection();
}

void JobTreeView::showSelection()
{
    const model::CKavelTree *tree = m_doc.GetTreeView();
    const model::TreeItem selected = tree->SelectedItem();
    // This caret move must not run the mark handler: the selected entry and its marks are already
    // the model's.
    m_followCaret = false;
    setCurrentIndex(tree->IndexOf(selected));
    m_followCaret = true;
}

void JobTreeView::EditLabel(model::TreeItem entry)
{
    const QModelIndex index = m_doc.GetTreeView()->IndexOf(entry);
    // An entry with no index in the view starts no edit; scrolling first makes the editor open
    // where it can be seen.
    if (!index.isValid())
        return;
    scrollTo(index);
    edit(index);
}

// --- mouse --------------------------------------------------------------------------------------

void JobTreeView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Taken before the base class moves the caret: only a left press on the entry that was already
    // current can lead to an in-place edit.
    m_pressedOnCaret = event->button() == Qt::LeftButton && index.isValid() && index == currentIndex();
    QTreeView::mousePressEvent(event);
}

void JobTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler runs first so that the release has finished the selection before the check.
    QTreeView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const model::CKavelTree &tree = *m_doc.GetTreeView();
    // Example: a click on the current entry starts the timer for the double-click interval; a
    // second click within it reaches mouseDoubleClickEvent, which stops the timer, so no edit
    // opens.
    if (m_pressedOnCaret && index == currentIndex() && model::CanEditLabel(tree, tree.ItemOf(index)))
        m_labelEditTimer.start(QApplication::doubleClickInterval());
    m_pressedOnCaret = false;
}

void JobTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Cancels a pending click-to-edit, so a double-click never also opens the in-place editor.
    m_labelEditTimer.stop();
    model::CKavelTree *tree = m_doc.GetTreeView();
    const QModelIndex index = indexAt(event->position().toPoint());
    const model::TreeItem item = tree->ItemOf(index);
    // An edited entry does not expand or collapse with the same double-click.
    if (tree->GetItemNode(item) && model::IsAccessAllowed(model::ID_EDIT_EDIT)) {
        // Making the entry current also selects and marks it through the caret handler before the
        // edit opens.
        setCurrentIndex(index);
        model::EditOnDoubleClick(m_doc, item);
        event->accept();
        return;
    }
    // Without a node or without edit rights, the double-click does the view's usual expand or
    // collapse.
    QTreeView::mouseDoubleClickEvent(event);
}

// Replays the model's expanded flags onto the view for rows first to last under parent and,
// recursively, their whole subtrees. The parent is opened first when the model holds it expanded,
// so that inserted children show. Example: rows 2 to 3 inserted into a folder the model holds open
// open the folder, then set each new row and its descendants.
void JobTreeView::syncExpansion(const QModelIndex &parent, int first, int last)
{
    const model::CKavelTree *tree = m_doc.GetTreeView();
    if (parent.isValid() && tree->IsExpanded(tree->ItemOf(parent)) && !isExpanded(parent))
        expand(parent);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = tree->index(row, 0, parent);
        // A row the model gives no index for is skipped.
        if (!index.isValid())
            continue;
        const bool expandedInTree = tree->IsExpanded(tree->ItemOf(index));
        // setExpanded emits expanded or collapsed, whose handlers find the model already in that
        // state and write nothing back.
        if (expandedInTree != isExpanded(index))
            setExpanded(index, expandedInTree);
        if (tree->rowCount(index) > 0)
            syncExpansion(index, 0, tree->rowCount(index) - 1);
    }
}

} // namespace shell
