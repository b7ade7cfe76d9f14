/*
 * Tests the tree editing commands on a small job: the context menu state a right click leaves,
 * inserting by command id, in-place label edits, delete, cut and paste with undo, editing by
 * command and by double click, taking a position and the counter right. Each test starts from an
 * EditedJob, which fills the tree, sets a machine geometry, puts the insert point at the origin
 * and clears the modified flag. Rights, clipboard and message boxes are fakes. PrepareContextMenu
 * sets the selection and the insert position that RunInsertCommand and PasteNodes then use. The
 * dumps write each entry as "type:text", with an entry's children in brackets. Tests that loop
 * over cases build a fresh EditedJob for each case, so no case sees another's changes.
 */
#include "model/tree_editing.h"

#include "model/access_rights.h"
#include "model/document_file.h"
#include "model/fields.h"
#include "model/item.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "model/variables.h"
#include "platform/service.h"

#include "tests/model/job_builder.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace model;
using testing_support::AddEditedJob;
using testing_support::AddRecords;
using testing_support::DumpList;
using testing_support::DumpTree;
using testing_support::DenyingRights;
using testing_support::MemoryClipboard;

// A job: Root with Delay "1", Matrix [Output "c1", Output "c2"], Label "L1"; and a variable.
// The rights, the clipboard and the message boxes are fakes installed while it lives.
struct EditedJob {
    EditedJob()
    {
        AddEditedJob(tree());
        MachineGeometry geometry;
        geometry.StepX = 2000;
        geometry.StepY = 1700;
        geometry.FieldX = 100 << 16;
        geometry.FieldY = 100 << 16;
        m_doc.SetMachineGeometry(geometry);
        m_doc.SetInsertPoint(QPoint(0, 0));
        // Cleared after the setup, so a test sees only the changes its own commands make.
        m_doc.SetModifiedFlag(false);
    }

    CKavelTree &tree() { return *m_doc.GetTreeView(); }
    TreeItem root() { return tree().FindTopLevelItem(NODE_ROOT); }
    TreeItem find(const QString &text) { return testing_support::FindEntry(tree(), text); }
    TreeItem matrix() { return find(u"2,2,1.0,1.0,0"_qs); }
    QString job() { return DumpList(tree(), tree().GetChildItem(root())); }

    testing_support::RecordingDialogs m_dialogs;
    DenyingRights m_rights;
    // The fakes and their registrations are declared before m_doc, so they are built before the
    // document and destroyed after it.
    platform::ServiceRegistration m_installedRights = platform::Service<AccessRights>::Lend(m_rights);
    MemoryClipboard m_clipboard;
    platform::ServiceRegistration m_installedClipboard = platform::Service<ClipboardStore>::Lend(m_clipboard);
    CKavelDoc m_doc;
};

// Lets TEST_F bodies use EditedJob's members directly, with a fixture built anew for each test.
class TreeEditingTest : public ::testing::Test, public EditedJob {};

// Where an insert command puts its node after a right click, with and without Shift.
TEST_F(TreeEditingTest, RightClickSetsTheInsertPosition)
{
    struct Case {
        const char *clicked;
        bool shift;
        const char *job;
    };
    // Command 2057 inserts an entry dumped as "8:0.1". Clicking a child with Shift puts it before
    // that child and without Shift after it. Clicking the Matrix without Shift makes it the last
    // of the Matrix's children. Shift on the Delay "1" puts it before the Delay at the top of the
    // job, and a click on L1 puts it after L1.
    const Case cases[] = {
        {"c1", true, "8:1 11:2,2,1.0,1.0,0[8:0.1 6:c1 6:c2 ] 20:L1 "},
        {"c1", false, "8:1 11:2,2,1.0,1.0,0[6:c1 8:0.1 6:c2 ] 20:L1 "},
        {"2,2,1.0,1.0,0", false, "8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 8:0.1 ] 20:L1 "},
        {"1", true, "8:0.1 8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 "},
        {"L1", false, "8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 8:0.1 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.clicked) + (c.shift ? " with Shift" : ""));
        EditedJob fresh;
        const TreeItem clicked = fresh.find(QString::fromLatin1(c.clicked));
        const ContextMenuState state = PrepareContextMenu(fresh.tree(), clicked, c.shift);
        EXPECT_EQ(state.popup, 0);
        EXPECT_EQ(fresh.tree().SelectedItem(), clicked);
        const TreeItem added = RunInsertCommand(fresh.m_doc, 2057, {});
        ASSERT_FALSE(added.IsNull());
        EXPECT_EQ(fresh.job(), QString::fromLatin1(c.job));
        EXPECT_TRUE(fresh.m_doc.IsModified());
        // An insertion by command cannot be undone.
        EXPECT_EQ(fresh.m_doc.Undo().GetKind(), CUndo::UNDO_INSERT);
        EXPECT_EQ(fresh.m_doc.Undo().GetCount(), 0);
    }
}

TEST_F(TreeEditingTest, AVariableKeepsTheContainerAndShowsTheVarPopup)
{
    // The first click makes the Matrix the current container; the later click on the variable "x"
    // opens popup 1 and leaves the container unchanged.
    PrepareContextMenu(tree(), matrix(), false);
    const ContextMenuState state = PrepareContextMenu(tree(), find(u"x,1,,"_qs), false);
    EXPECT_EQ(state.popup, 1);
    EXPECT_EQ(tree().CurrentContainer(), matrix());

    // A click on no entry gives popup 0, reports no clicked entry and makes the Root the container
    // again.
    const ContextMenuState none = PrepareContextMenu(tree(), TreeItem(), false);
    EXPECT_EQ(none.popup, 0);
    EXPECT_FALSE(none.clicked);
    EXPECT_EQ(tree().CurrentContainer(), root());
}

// Which commands the menu grays, by right and by whether an entry was clicked.
TEST_F(TreeEditingTest, MenuGraysByRightsAndClick)
{
    struct Case {
        int denied; // 0: every right granted
        bool clicked;
        int command;
        bool enabled;
    };
    // As these rows expect, right 2022 grays Edit, 2024 Copy, 2023 Cut, Delete and Take Z, 2026
    // Delete, 2073 New Variable, and 32804 grays both insert 2057 and New Function. Edit, Copy and
    // Delete also need a clicked entry, while Take W, New Variable and the inserts do not.
    const Case cases[] = {
        {0, true, ID_TREE_EDIT, true},         {0, false, ID_TREE_EDIT, false},
        {2022, true, ID_TREE_EDIT, false},     {0, true, ID_TREE_COPY, true},
        {0, false, ID_TREE_COPY, false},       {2024, true, ID_TREE_COPY, false},
        {0, true, ID_TREE_CUT, true},          {2023, true, ID_TREE_CUT, false},
        {0, true, ID_TREE_DELETE, true},       {0, false, ID_TREE_DELETE, false},
        {2023, true, ID_TREE_DELETE, false},   {2026, true, ID_TREE_DELETE, false},
        {0, false, ID_TREE_TAKE_W, true},      {2023, true, ID_TREE_TAKE_Z, false},
        {0, false, ID_TREE_NEW_VARIABLE, true}, {2073, false, ID_TREE_NEW_VARIABLE, false},
        {0, false, 2057, true},                {32804, true, 2057, false},
        {32804, true, ID_TREE_NEW_FUNCTION, false}, {0, false, 2054, true},
        {0, true, ID_TREE_ALIGN, false}, // a Delay: its kind grays Align
        {0, false, ID_TREE_PASTE, false},      // the clipboard holds nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " denied " << c.denied << " clicked "
                                        << c.clicked);
        m_rights.m_denied = {c.denied};
        // The clicked rows click the Delay "1", whose kind is why Align stays gray.
        const ContextMenuState state = PrepareContextMenu(tree(), c.clicked ? find(u"1"_qs) : TreeItem(), false);
        EXPECT_EQ(state.IsEnabled(c.command), c.enabled);
    }
}

TEST_F(TreeEditingTest, AlignFollowsTheKindAndPasteTheClipboard)
{
    AddRecords(tree(), {{NODE_MARK_TEXT, u"Simplex,abc,0.25,1.0,0,0,0.0,0.0,0.0,0.0,L,F,,0.0"_qs}});
    const TreeItem text = find(u"Simplex,abc,0.25,1.0,0,0,0.0,0.0,0.0,0.0,L,F,,0.0"_qs);
    EXPECT_TRUE(PrepareContextMenu(tree(), text, false).IsEnabled(ID_TREE_ALIGN));
    m_rights.m_denied = {2079};
    EXPECT_FALSE(PrepareContextMenu(tree(), text, false).IsEnabled(ID_TREE_ALIGN));

    // Any encoded block, even one holding no nodes, enables Paste; denying right 2025 grays it
    // again.
    m_clipboard.m_block = EncodeClipboardBlock({});
    EXPECT_TRUE(PrepareContextMenu(tree(), text, false).IsEnabled(ID_TREE_PASTE));
    m_rights.m_denied = {2025};
    EXPECT_FALSE(PrepareContextMenu(tree(), text, false).IsEnabled(ID_TREE_PASTE));
}

TEST_F(TreeEditingTest, BackgroundIsGrayedOnceOneExists)
{
    // Command 2054 is enabled while the job has no Background. The one it inserts goes to the top
    // level, after which the command is grayed.
    EXPECT_TRUE(PrepareContextMenu(tree(), TreeItem(), false).IsEnabled(2054));
    const TreeItem background = RunInsertCommand(m_doc, 2054, {});
    ASSERT_FALSE(background.IsNull());
    EXPECT_EQ(tree().GetParentItem(background), TreeItem::TopLevel());
    EXPECT_FALSE(PrepareContextMenu(tree(), TreeItem(), false).IsEnabled(2054));
}

// The Background goes last at the top level, after the variables; the document keeps it there.
TEST_F(TreeEditingTest, AnInsertedBackgroundSurvivesTheDocumentFile)
{
    const TreeItem background = RunInsertCommand(m_doc, 2054, {});
    // A click on the Background makes it the container, so command 2067 puts its entry inside it,
    // as "17:[6:+0x200,F ]" in the dump shows.
    PrepareContextMenu(tree(), background, false);
    RunInsertCommand(m_doc, 2067, {});
    const QString before = DumpTree(tree());
    EXPECT_EQ(before, u"1:Root,S,,0,0.00[8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 ] 32:Variable[33:x,1,, ] 17:[6:+0x200,F ] ");

    CKavelTree copy;
    // Writing the document and reading it into a new tree must give the same dump, the Background
    // still last after the variables.
    ASSERT_TRUE(ReadDocument(WriteDocument(tree(), nullptr), copy, nullptr));
    EXPECT_EQ(DumpTree(copy), before);
}

TEST_F(TreeEditingTest, MarksAdvanceTheInsertPointAsTheirKindsSay)
{
    // Inserts made after this land after L1 at the top level of the job.
    PrepareContextMenu(tree(), find(u"L1"_qs), false);
    // Mark 2D and the other kinds leave it.
    RunInsertCommand(m_doc, 2066, {});
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(0, 0));
    // Mark Text moves it first and stands at the new point.
    const TreeItem text = RunInsertCommand(m_doc, 2064, {});
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(100, 100));
    EXPECT_EQ(GetField(tree().GetItemNode(text)->GetText(), 4), u"5.000");
    // A cancelled logo import inserts nothing and leaves the point.
    int imports = 0;
    // The import is asked once; the empty string it returns means cancel, so nothing is inserted.
    EXPECT_TRUE(RunInsertCommand(m_doc, 2065, [&] { ++imports; return QString(); }).IsNull());
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(100, 100));
    // An imported logo is made from the import's string; the point moves after it.
    const TreeItem logo = RunInsertCommand(m_doc, 2065, [] { return u"Star,1.0,1.0,5.000,5.000,0.0,0.0,0.0,0.0,"_qs; });
    ASSERT_FALSE(logo.IsNull());
    EXPECT_EQ(tree().GetItemNode(logo)->GetText(), u"Star,1.0,1.0,5.000,5.000,0.0,0.0,0.0,0.0,");
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(200, 200));
    // Path Thru moves it first as well.
    const TreeItem path = RunInsertCommand(m_doc, 2068, {});
    EXPECT_EQ(tree().GetItemNode(path)->GetText(), u"15.000,17.647,0.0,0.0");
}

TEST_F(TreeEditingTest, NewVariableIsMadeBesideOneOfTheSameName)
{
    // The second call makes a new entry beside the first NewVar instead of reusing it, and that
    // entry can have its label edited so it can be renamed.
    const TreeItem first = NewVariableCommand(m_doc);
    const TreeItem second = NewVariableCommand(m_doc);
    EXPECT_NE(first, second);
    EXPECT_EQ(tree().ListVariables(), (QStringList{u"NewVar"_qs, u"NewVar"_qs, u"x"_qs}));
    EXPECT_TRUE(CanEditLabel(tree(), second));
}

// The end of an in-place edit of an entry's text.
TEST_F(TreeEditingTest, LabelEditRenamesAndRefuses)
{
    struct Case {
        int type;
        const char *text; // the node's parameter string
        QString edited;
        int refused;
        const char *shown;  // the entry's text afterwards
        const char *stored; // the parameter string afterwards
    };
    // Names of 31 characters are taken and names of 32 are refused with TEXT_LABEL_TOO_LONG.
    const QString name31(31, u'a'), name32(32, u'a');
    // For a variable, "count=5" renames it and sets its value to 5; a Label keeps only "count". An
    // empty shown or stored text means the edited text itself is expected. A space is refused,
    // while "_", "." and digits are taken. "=5" leaves an empty name and is refused. On a Mark 2D
    // the edit replaces the third field and the entry shows "Mark 2D XYZ".
    const Case cases[] = {
        {NODE_VAR, "x,1,,", u"count=5"_qs, 0, "count", "count,5,,"},
        {NODE_VAR, "x,1,,", u"count"_qs, 0, "count", "count,1,,"},
        {NODE_LABEL, "L1", u"count=5"_qs, 0, "count", "count"},
        {NODE_LABEL, "L1", name31, 0, "", ""},
        {NODE_LABEL, "L1", name32, TEXT_LABEL_TOO_LONG, "L1", "L1"},
        {NODE_LABEL, "L1", u"a b"_qs, TEXT_LABEL_CHARACTER, "L1", "L1"},
        {NODE_LABEL, "L1", u"Na_me.2"_qs, 0, "Na_me.2", "Na_me.2"},
        {NODE_LABEL, "L1", QString(), TEXT_EMPTY_LABEL, "L1", "L1"},
        {NODE_VAR, "x,1,,", u"=5"_qs, TEXT_EMPTY_LABEL, "x", "x,1,,"},
        {NODE_MARK_2D, "AUTO,BEST,abc,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,", u"XYZ"_qs, 0, "Mark 2D XYZ",
         "AUTO,BEST,XYZ,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edited.toStdString());
        EditedJob fresh;
        // The base job has no Mark 2D, so one is added only for its own case.
        if (c.type == NODE_MARK_2D)
            AddRecords(fresh.tree(), {{NODE_MARK_2D, QString::fromLatin1(c.text)}});
        const TreeItem item = fresh.find(QString::fromLatin1(c.text));
        ASSERT_TRUE(CanEditLabel(fresh.tree(), item));
        // Cleared again so the check at the end sees the edit alone: the document is modified only
        // when the edit was not refused.
        fresh.m_doc.SetModifiedFlag(false);
        EXPECT_EQ(OnEndLabelEdit(fresh.m_doc, item, c.edited), c.refused);
        const QString shown = *c.shown ? QString::fromLatin1(c.shown) : c.edited;
        const QString stored = *c.stored ? QString::fromLatin1(c.stored) : c.edited;
        EXPECT_EQ(fresh.tree().GetItemText(item), shown);
        EXPECT_EQ(fresh.tree().GetItemNode(item)->GetText(), stored);
        EXPECT_EQ(fresh.m_doc.IsModified(), c.refused == 0);
    }
}

TEST_F(TreeEditingTest, LabelEditingNeedsTheKindAndTheEditRight)
{
    // A Delay's kind allows no label edit, and a Label's does. With right 2022 denied the Label
    // also loses Qt::ItemIsEditable in the view model.
    EXPECT_FALSE(CanEditLabel(tree(), find(u"1"_qs)));
    EXPECT_TRUE(CanEditLabel(tree(), find(u"L1"_qs)));
    m_rights.m_denied = {2022};
    EXPECT_FALSE(CanEditLabel(tree(), find(u"L1"_qs)));
    EXPECT_FALSE(tree().flags(tree().IndexOf(find(u"L1"_qs))).testFlag(Qt::ItemIsEditable));
}

TEST_F(TreeEditingTest, DeletingAMatrixWithAMarkedChildDestroysEachOnceAndUndoRestoresBoth)
{
    const TreeItem m = matrix();
    const TreeItem c2 = find(u"c2"_qs);
    // Both the Matrix and its child c2 are marked, so c2 would be reached twice: once as marked
    // and once as a child of the Matrix.
    tree().SetItemSelected(m, true);
    tree().SetItemSelected(c2, true);
    tree().SetSelectedItem(m);

    DeleteSelection(m_doc, true);
    EXPECT_EQ(job(), u"8:1 20:L1 ");
    // The Matrix and both its children, each recorded once.
    EXPECT_EQ(m_doc.Undo().GetKind(), CUndo::UNDO_DELETE);
    // Three records: the Matrix, c1 and c2, with c2 recorded once although it was marked as well.
    EXPECT_EQ(m_doc.Undo().GetCount(), 3);
    EXPECT_TRUE(m_doc.IsModified());
    // The selection moves to L1, the entry that followed the Matrix, and the container goes back
    // to the Root.
    EXPECT_EQ(tree().SelectedItem(), find(u"L1"_qs));
    EXPECT_TRUE(tree().IsItemSelected(tree().SelectedItem()));
    EXPECT_EQ(tree().CurrentContainer(), root());
    EXPECT_TRUE(tree().InsertAfter().IsNull());
    // The handles to the deleted entries are no longer valid.
    EXPECT_FALSE(tree().IsValid(m));
    EXPECT_FALSE(tree().IsValid(c2));

    // One undo brings the Matrix back in its place with both children.
    m_doc.OnEditUndo();
    EXPECT_EQ(job(), u"8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 ");
}

TEST_F(TreeEditingTest, DeleteRefusesTheRootAndNoEntry)
{
    tree().SetItemSelected(find(u"1"_qs), true);
    const QString before = DumpTree(tree());

    // Each delete is refused: the Root with message 305, TreeItem::First() and an empty selection
    // with message 306, and the tree stays as it was.
    tree().SetSelectedItem(root());
    DeleteSelection(m_doc, true);
    tree().SetSelectedItem(TreeItem::First());
    DeleteSelection(m_doc, true);
    tree().SetSelectedItem(TreeItem());
    DeleteSelection(m_doc, true);

    EXPECT_EQ(DumpTree(tree()), before);
    EXPECT_EQ(m_dialogs.messages(), (QStringList{g_language.GetString(305), g_language.GetString(306),
                                                 g_language.GetString(306)}));
    EXPECT_TRUE(tree().SelectedItem().IsNull());
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(TreeEditingTest, TheMarkedRootIsNeverDeleted)
{
    // The Root and the Delay are both marked; only the Delay is removed.
    tree().SetItemSelected(root(), true);
    tree().SetItemSelected(find(u"1"_qs), true);
    tree().SetSelectedItem(find(u"1"_qs));
    DeleteSelection(m_doc, true);
    EXPECT_EQ(DumpTree(tree()), u"1:Root,S,,0,0.00[11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 ] 32:Variable[33:x,1,, ] ");
}

TEST_F(TreeEditingTest, CutCopiesThenDeletesAndPasteBringsTheNodesBack)
{
    tree().SetItemSelected(find(u"1"_qs), true);
    tree().SetSelectedItem(find(u"1"_qs));
    // Cut puts the one marked Delay into the clipboard block and then removes it from the job.
    Cut(m_doc);
    EXPECT_EQ(job(), u"11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 ");
    ASSERT_TRUE(m_clipboard.m_block.has_value());
    EXPECT_EQ(DecodeClipboardBlock(*m_clipboard.m_block)->size(), 1u);

    tree().SetSelectedItem(find(u"L1"_qs));
    // The right click on L1 sets the insert position, so the pasted Delay comes back after L1.
    PrepareContextMenu(tree(), find(u"L1"_qs), false);
    PasteNodes(m_doc);
    EXPECT_EQ(job(), u"11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 8:1 ");
}

TEST_F(TreeEditingTest, EditSelectedRecordsTheNodeAndMarksAChange)
{
    // The Update node's entry shows "Update View" whatever its parameter string holds.
    AddRecords(tree(), {{NODE_UPDATE, u"u"_qs}});
    tree().SetSelectedItem(find(u"u"_qs));
    EditSelected(m_doc);
    EXPECT_EQ(m_doc.Undo().GetKind(), CUndo::UNDO_MODIFY);
    EXPECT_EQ(m_doc.Undo().GetCount(), 1);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(tree().GetItemText(find(u"u"_qs)), u"Update View");
}

TEST_F(TreeEditingTest, DoubleClickEditNeedsTheEditRight)
{
    AddRecords(tree(), {{NODE_UPDATE, u"u"_qs}});
    m_rights.m_denied = {2022};
    // With the edit right denied, the double click does nothing and the document stays unmodified.
    EXPECT_FALSE(EditOnDoubleClick(m_doc, find(u"u"_qs)));
    EXPECT_FALSE(m_doc.IsModified());
    m_rights.m_denied.clear();
    // Allowed, it selects the entry and marks a change, but unlike EditSelected it leaves the undo
    // record with a count of 0.
    EXPECT_TRUE(EditOnDoubleClick(m_doc, find(u"u"_qs)));
    EXPECT_EQ(tree().SelectedItem(), find(u"u"_qs));
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(m_doc.Undo().GetCount(), 0);
}

TEST_F(TreeEditingTest, TakePositionWritesTheMarkedNodes)
{
    AddRecords(tree(), {{NODE_PATH_THRU, u"1.0,2.0,0.0,0.0"_qs}, {NODE_PATH_THRU, u"3.0,4.0,0.0,0.0"_qs}});
    MachineGeometry geometry = m_doc.Geometry();
    // A Z step and field are set so that position 50 is written into the marked Path Thru's fourth
    // field as "5.000"; the unmarked Path Thru keeps its text.
    geometry.StepZ = 100;
    geometry.FieldZ = 10 << 16;
    m_doc.SetMachineGeometry(geometry);
    m_doc.SetPosZ(50);
    m_doc.SetModifiedFlag(false);
    const TreeItem marked = find(u"1.0,2.0,0.0,0.0"_qs);
    tree().SetItemSelected(marked, true);
    tree().TakePosition(m_doc, CKavelTree::Axis::Z);
    EXPECT_EQ(tree().GetItemNode(marked)->GetText(), u"1.0,2.0,0.0,5.000");
    EXPECT_FALSE(find(u"3.0,4.0,0.0,0.0"_qs).IsNull());
    EXPECT_EQ(m_doc.Undo().GetCount(), 1);
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(TreeEditingTest, CounterNeedsARootAndItsRight)
{
    // The counter needs the job's Root and right 2029; a newly made document gives false.
    EXPECT_TRUE(CanEditCounter(m_doc));
    m_rights.m_denied = {2029};
    EXPECT_FALSE(CanEditCounter(m_doc));
    m_rights.m_denied.clear();
    CKavelDoc empty;
    EXPECT_FALSE(CanEditCounter(empty));
}

} // namespace
