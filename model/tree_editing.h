#pragma once

#include "model/tree_item.h"

#include <QString>

#include <functional>

namespace model {

class CKavelDoc;
class CKavelTree;

// Command ids of the job tree's context menu and of the editing commands that act on the tree.
enum TreeCommand : int {
    ID_TREE_NEW_FUNCTION = 32804, // the right that guards the "New function..." submenu
    ID_TREE_INSERT_FIRST = 2054,  // Background; the insert commands run to 2072
    ID_TREE_INSERT_LAST = 2072,
    ID_TREE_INSERT_CALL = 32827,  // inserts a Call node; no menu lists it
    ID_TREE_NEW_VARIABLE = 2073,
    ID_TREE_CUT = 2074,
    ID_TREE_COPY = 2075,
    ID_TREE_PASTE = 2076,
    ID_TREE_DELETE = 2077,
    ID_TREE_EDIT = 2078,
    ID_TREE_ALIGN = 2079,         // no command behind it: the toolbar aligns
    ID_TREE_EDIT_LABEL = 32813,
    ID_TREE_TAKE_W = 32845,
    ID_TREE_TAKE_Z = 32843,
    ID_EDIT_COUNTER = 2029,       // Edit ".Counter": the Root's own edit
};

// Language texts of the editing commands.
enum TreeEditText : int {
    TEXT_CANNOT_DELETE_ROOT = 305,
    TEXT_NOTHING_TO_DELETE = 306,
    TEXT_EMPTY_LABEL = 308,
    TEXT_LABEL_CHARACTER = 309,
    TEXT_LABEL_TOO_LONG = 310,
};

// The longest name a label edit accepts.
inline constexpr int kMaxLabelName = 31;

// What the context menu shows after a click: which popup, and which commands stay enabled.
struct ContextMenuState {
    int popup = 0;          // 0 "Tree", 1 "Var"
    bool clicked = false;   // an entry with an item was clicked
    bool newFunction = false;
    bool newVariable = false;
    bool background = false;
    bool align = false;
    bool copy = false;
    bool cut = false;
    bool edit = false;
    bool remove = false;
    bool takePosition = false;
    bool paste = false;

    // Whether the command `id` of the "Tree" popup is enabled; the insert commands follow the
    // "New function..." submenu, Background its own rule. False for an id it does not know.
    bool IsEnabled(int id) const;
};

// Sets the tree up for the context menu of a right click on `item` (null: the context-menu
// key, or a click beside every entry) and tells what the menu shows. With an entry it becomes
// the selected entry; a container kind (1, 5, 11, 17) becomes the current container, another
// job node makes its parent current, a variable leaves it; the insert position is the entry
// itself, or with `shift` its previous sibling (First for the first child). Without an entry
// the Root becomes the current container. UI thread.
ContextMenuState PrepareContextMenu(CKavelTree &tree, TreeItem item, bool shift);

// The node type that the insert command `id` makes (2054..2072, 32827), or 0.
int InsertCommandType(int id);

// Inserts a node of `type` after `after` in the current container (the Background at the top
// level): Mark Text and Path Thru advance the insert point first and take their defaults from
// it; Mark Logo takes `importLogo`'s parameter string (empty: nothing is inserted) and then
// advances it; every other kind takes its default string. The views are updated and the
// document marked modified. Returns the new entry, null when nothing was inserted. Makes no
// undo step: the caller begins one when the command should clear the previous one.
TreeItem InsertNodeCommand(CKavelDoc &doc, int type, TreeItem after,
                           const std::function<QString()> &importLogo);

// The tree's insert command `id` (2054..2072, 32827): a new insertion step (which records
// nothing), then InsertNodeCommand at the tree's insert position.
TreeItem RunInsertCommand(CKavelDoc &doc, int id, const std::function<QString()> &importLogo);

// "New Variable...": a variable named "NewVar" (beside any of that name), whose entry is
// returned for its name to be edited in place.
TreeItem NewVariableCommand(CKavelDoc &doc);

// Deletes every entry with the selected mark (Delete: `deleteOnly`; Cut copies them first) as
// one deletion step that Undo restores. An entry inside a deleted container goes with it, so
// every item is destroyed once; the Root is never deleted. The Root as the selected entry
// gives language text 305, no entry language text 306, and nothing is deleted. Afterwards the
// Root is the current container, the insert position is the end, and the selected entry is
// the last deleted entry's next sibling, else its previous one, else none; it gets the mark.
void DeleteSelection(CKavelDoc &doc, bool deleteOnly);

// Keeps the insert point as the previous one (a paste then moves the marks one step) and
// deletes the marked entries after copying them.
void Cut(CKavelDoc &doc);

// Edits the selected entry's item with its own dialog as one modification step, then shows
// its name and image again. A change marks the document modified; the views are updated.
void EditSelected(CKavelDoc &doc);

// A double-click on `item` (right 2022): the entry becomes the selected one and its item is
// edited without an undo step; its name and image are shown again and a change marks the
// document modified. False when nothing was edited (no right, no item): the double-click then
// keeps its usual meaning.
bool EditOnDoubleClick(CKavelDoc &doc, TreeItem item);

// True when the entry's text may be edited in place: its item can take a label and the user
// has the Edit right (2022).
bool CanEditLabel(const CKavelTree &tree, TreeItem item);

// The end of an in-place edit of the entry's text with `text`. Returns 0 when it was taken, or
// the language text that tells why nothing changed: 308 an empty name, 309 a character other
// than A-Z, a-z, 0-9, '_' and '.' before the first '=', 310 a name of more than 31
// characters. A variable is renamed, and takes the text after '=' as its value; any other item
// takes the name alone. The entry then shows the item's name; the document is modified.
int OnEndLabelEdit(CKavelDoc &doc, TreeItem item, const QString &text);

// Edit ".Counter": enabled with right 2029 when a Root exists; runs the Root's own edit and
// marks the document modified when it changed.
bool CanEditCounter(const CKavelDoc &doc);
void EditCounter(CKavelDoc &doc);

} // namespace model
