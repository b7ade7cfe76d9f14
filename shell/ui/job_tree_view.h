#pragma once

#include "model/tree_item.h"

#include <QTimer>
#include <QTreeView>

#include <functional>

class QMenu;

namespace model {
class CKavelDoc;
}

namespace shell {

// The job tree pane: a tree view over the document's job tree. Each entry shows its item's
// image of the tree's image list (TreeImage). Selecting an entry makes it the tree's selected
// entry, moves the selected mark from the previous entry to it and redraws the preview with its
// list; expanding and collapsing are kept in the tree (the folder images follow). Marked entries
// are drawn selected. The pane edits the job: its context menu
// inserts, cuts, copies, pastes, deletes and edits nodes; a double-click edits the node under
// the cursor; the texts of labels, Mark 2D nodes and variables are edited in place (a click
// on the selected entry or F2).
class JobTreeView : public QTreeView {
    Q_OBJECT
public:
    JobTreeView(model::CKavelDoc &doc, QWidget *parent = nullptr);

    // Shows the context menu for `entry` (null: no entry) at the screen point, the "Tree" or
    // the "Var" popup as the entry's item chooses, grayed as the rights and the tree say, and
    // runs the command chosen. An entry gets the caret first; with `shift` the insert position
    // is the entry's previous sibling. True: a popup was shown.
    bool ShowContextMenu(model::TreeItem entry, QPoint screen, bool shift);
    // Runs a command of the tree's menu or one that the main window hands to the tree:
    // Edit (2022), Cut (2023), Delete (2026), ".Counter" (2029), the toolbar's Add Text (603)
    // and Add Logo (604).
    void RunCommand(int id);
    // Whether the main window's command `id` that the tree runs is enabled.
    bool IsCommandEnabled(int id) const;
    // Starts the in-place edit of the entry's text, when the entry may be edited.
    void EditLabel(model::TreeItem entry);
    // True while a click on the caret's entry waits to see whether a double-click follows
    // before its text is edited in place.
    bool LabelEditPending() const { return m_labelEditTimer.isActive(); }
    // The logo import that the Mark Logo insert commands run (by default the operator chooses
    // a drawing that the converter turns into a logo); tests put a stand-in here.
    void SetLogoImport(std::function<QString()> import) { m_logoImport = std::move(import); }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void syncExpansion(const QModelIndex &parent, int first, int last);
    // Menu 131 relabelled from the language table; its two popups are "Tree" and "Var".
    QMenu *createMenu();
    void insertNode(int id);
    void deleteSelection(bool deleteOnly);
    // Puts the caret on the tree's selected entry (none when it has none).
    void showSelection();

    model::CKavelDoc &m_doc;
    std::function<QString()> m_logoImport;
    bool m_followCaret = true; // off while a command moves the selected entry itself
    // A click on the caret's entry edits its text once no double-click follows.
    bool m_pressedOnCaret = false;
    QTimer m_labelEditTimer;
};

} // namespace shell
