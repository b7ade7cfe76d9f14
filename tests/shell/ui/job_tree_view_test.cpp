// The job tree pane driven by mouse and keys on the offscreen platform: its context menu, the
// commands chosen there, double-click editing and in-place label editing.

#include "shell/ui/job_tree_view.h"
#include "shell/ui/tree_images.h"

#include "model/access_rights.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/node_kinds.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "model/tree_editing.h"
#include "platform/service.h"
#include "tests/model/job_builder.h"
#include "tests/support/model_fakes.h"
#include "tests/support/popup_menus.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <set>

namespace {

using namespace model;
using testing_support::AddEditedJob;
using testing_support::DumpList;
using testing_support::FindEntry;
using testing_support::DenyingRights;
using testing_support::MemoryClipboard;

// A job of Root [Delay 1, Matrix [Output c1, Output c2], Label L1] and a variable x, shown in
// the pane with every entry expanded.
class JobTreeViewTest : public ::testing::Test {
protected:
    // Clearing the modified flag lets tests check that an edit sets it; waiting until the window
    // is exposed and expanding every entry gives children such as c1 real rectangles for the mouse
    // to hit.
    JobTreeViewTest()
    {
        AddEditedJob(tree());
        m_doc.SetModifiedFlag(false);
        m_view.resize(300, 500);
        m_view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        m_view.expandAll();
    }

    CKavelTree &tree() { return *m_doc.GetTreeView(); }
    TreeItem find(const QString &text) { return FindEntry(tree(), text); }
    // The dump starts at the Root's first child, so the expected strings list the job's entries
    // without the Root itself.
    QString job() { return DumpList(tree(), tree().GetChildItem(tree().FindTopLevelItem(NODE_ROOT))); }
    // visualRect is in viewport coordinates, which is what the clicks on viewport() expect.
    QPoint pointOf(TreeItem item) { return m_view.visualRect(tree().IndexOf(item)).center(); }

    // A right click on the entry through the window, as the platform delivers it.
    void rightClick(TreeItem item, Qt::KeyboardModifiers modifiers = {})
    {
        // Sent through the window handle, the click reaches the view as the platform would deliver
        // it, so the point is mapped from the viewport to the window.
        const QPoint inWindow = m_view.viewport()->mapTo(&m_view, pointOf(item));
        QTest::mouseClick(m_view.windowHandle(), Qt::RightButton, modifiers, inWindow);
    }

    // The in-place editor open on the pane, once it is there; null when none opens.
    QLineEdit *editor()
    {
        QLineEdit *found = nullptr;
        // qWaitFor keeps the event loop running and tries again until an editor child exists or
        // the patience ends; the lambda's assignment keeps the editor it found.
        return QTest::qWaitFor([&] { return (found = m_view.findChild<QLineEdit *>()) != nullptr; },
                               testing_support::kWaitPatienceMs)
                   ? found
                   : nullptr;
    }

    // A double-click as the platform delivers it: press, release, double-click, release.
    void doubleClick(TreeItem item)
    {
        QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(item));
        QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(item));
    }

    void onPopup(std::function<void(QMenu *)> act, QMenu *after = nullptr)
    {
        // The handler has to be in place before the right click, because the popup opens during
        // that click; choose and readMenu are therefore always called first.
        testing_support::OnNextPopup(&m_view, std::move(act), after);
    }
    // Clicks the command `id` of the next popup; a command of "New function..." through that
    // submenu.
    void choose(int id)
    {
        onPopup([this, id](QMenu *menu) {
            // A command on the top menu is clicked directly; otherwise a second handler, tied to
            // this menu, is armed for the submenu before the "New function..." entry that opens it
            // is clicked.
            if (QAction *action = testing_support::CommandAction(menu, id)) {
                testing_support::ClickAction(menu, action);
                return;
            }
            QAction *functions = testing_support::CommandAction(menu, ID_TREE_NEW_FUNCTION);
            // A failed assertion here returns only from the lambda, leaving the popup open.
            ASSERT_NE(functions, nullptr);
            onPopup(
                [id](QMenu *submenu) {
                    QAction *action = testing_support::CommandAction(submenu, id);
                    ASSERT_NE(action, nullptr);
                    testing_support::ClickAction(submenu, action);
                },
                menu);
            testing_support::ClickAction(menu, functions);
        });
    }
    // Reads into `enabled` the state of every command of the next popup and its submenu, and
    // closes the popup.
    void readMenu(std::map<int, bool> &enabled)
    {
        onPopup([&enabled](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                // Entries are keyed by their "kavelId" property, so an action without it, such as
                // a separator, lands under 0; the submenu's commands go into the same map.
                enabled[action->property("kavelId").toInt()] = action->isEnabled();
                if (QMenu *submenu = action->menu())
                    for (QAction *inner : submenu->actions())
                        enabled[inner->property("kavelId").toInt()] = inner->isEnabled();
            }
            // Escape closes the popup, so the right click that opened it can return.
            QTest::keyClick(menu, Qt::Key_Escape);
        });
    }

    testing_support::RecordingDialogs m_dialogs;
    DenyingRights m_rights;
    // Each service is lent before m_doc and m_view are built, and members are destroyed in reverse
    // order, so the view and document are gone before the registrations end.
    platform::ServiceRegistration m_installedRights = platform::Service<AccessRights>::Lend(m_rights);
    MemoryClipboard m_clipboard;
    platform::ServiceRegistration m_installedClipboard = platform::Service<ClipboardStore>::Lend(m_clipboard);
    CKavelDoc m_doc;
    shell::JobTreeView m_view{m_doc};
};

TEST_F(JobTreeViewTest, ShiftRightClickOnAMatrixChildInsertsBeforeItAndAPlainOneAfter)
{
    // With Shift the new node lands inside the matrix brackets before c1, and the caret and the
    // selected mark stay on c1.
    choose(2057);
    rightClick(find(u"c1"_qs), Qt::ShiftModifier);
    EXPECT_EQ(job(), u"8:1 11:2,2,1.0,1.0,0[8:0.1 6:c1 6:c2 ] 20:L1 ");
    EXPECT_EQ(tree().SelectedItem(), find(u"c1"_qs));
    EXPECT_EQ(m_view.currentIndex(), tree().IndexOf(find(u"c1"_qs)));

    // Without Shift the same kind of insertion lands after c1; the second command's node shows in
    // the dump between c1 and c2.
    choose(2067);
    rightClick(find(u"c1"_qs));
    EXPECT_EQ(job(), u"8:1 11:2,2,1.0,1.0,0[8:0.1 6:c1 6:+0x200,F 6:c2 ] 20:L1 ");
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(JobTreeViewTest, RightClickOnAMatrixInsertsIntoIt)
{
    // On the matrix entry itself the new node goes to the end of its children, after c2.
    choose(2057);
    rightClick(find(u"2,2,1.0,1.0,0"_qs));
    EXPECT_EQ(job(), u"8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 8:0.1 ] 20:L1 ");
}

TEST_F(JobTreeViewTest, BackgroundIsGrayedOnceOneExists)
{
    std::map<int, bool> enabled;
    readMenu(enabled);
    rightClick(find(u"1"_qs));
    // Both commands are enabled while the job has no background node.
    EXPECT_TRUE(enabled[2054]);
    EXPECT_TRUE(enabled[2057]);

    choose(2054);
    rightClick(find(u"1"_qs));
    // After that command the job has a top-level background node, which the next menu must
    // reflect.
    ASSERT_FALSE(tree().FindTopLevelItem(NODE_BACKGROUND).IsNull());

    enabled.clear();
    readMenu(enabled);
    rightClick(find(u"1"_qs));
    // Only command 2054 is grayed now; 2057 stays enabled.
    EXPECT_FALSE(enabled[2054]);
    EXPECT_TRUE(enabled[2057]);
}

TEST_F(JobTreeViewTest, AVariableShowsTheVarPopup)
{
    std::map<int, bool> enabled;
    readMenu(enabled);
    rightClick(find(u"x,1,,"_qs));
    // contains() is used because operator[] would add a false entry for a command the popup does
    // not have.
    EXPECT_TRUE(enabled.contains(32815));
    EXPECT_FALSE(enabled.contains(ID_TREE_DELETE));
}

TEST_F(JobTreeViewTest, DeleteFollowsTheRightsAndUndoBringsTheNodeBack)
{
    // Without the Edit Delete right the item is grayed and nothing can be deleted.
    m_rights.m_denied = {2026};
    std::map<int, bool> enabled;
    readMenu(enabled);
    rightClick(find(u"1"_qs));
    // Delete is grayed while Cut stays enabled, so only that right is checked here.
    EXPECT_FALSE(enabled[ID_TREE_DELETE]);
    EXPECT_TRUE(enabled[ID_TREE_CUT]);

    m_rights.m_denied.clear();
    choose(ID_TREE_DELETE);
    rightClick(find(u"1"_qs));
    // The first entry is gone from the dump and the matrix is now first.
    EXPECT_EQ(job(), u"11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 ");
    // The next entry takes the caret and the mark.
    EXPECT_EQ(m_view.currentIndex(), tree().IndexOf(find(u"2,2,1.0,1.0,0"_qs)));
    EXPECT_TRUE(tree().IsItemSelected(find(u"2,2,1.0,1.0,0"_qs)));
    // Undo puts the deleted entry back at its old place.
    m_doc.OnEditUndo();
    EXPECT_EQ(job(), u"8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 ");
}

TEST_F(JobTreeViewTest, CopyAndPasteFromTheMenu)
{
    choose(ID_TREE_COPY);
    rightClick(find(u"1"_qs));
    // Copy fills the memory clipboard that was lent in place of the real one.
    ASSERT_TRUE(m_clipboard.m_block.has_value());

    std::map<int, bool> enabled;
    readMenu(enabled);
    rightClick(find(u"L1"_qs));
    // at() fails the test with an exception if the popup lacks the Paste command.
    EXPECT_TRUE(enabled.at(ID_TREE_PASTE));

    choose(ID_TREE_PASTE);
    rightClick(find(u"L1"_qs));
    // The copy is pasted after L1, at the end of the list.
    EXPECT_EQ(job(), u"8:1 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 8:1 ");
}

TEST_F(JobTreeViewTest, ALabelIsRenamedInPlaceWithKeys)
{
    const TreeItem label = find(u"L1"_qs);
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(label));
    ASSERT_EQ(m_view.currentIndex(), tree().IndexOf(label));
    // The click puts the caret on the label, which F2 needs before it opens the editor.
    QTest::keyClick(&m_view, Qt::Key_F2);
    QLineEdit *editor = this->editor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"count=5"_qs);
    QTest::keyClick(editor, Qt::Key_Return);

    // The edit ends once the event loop has run.
    QTRY_COMPARE(tree().GetItemText(label), u"count"_qs);
    EXPECT_EQ(tree().GetItemNode(label)->GetText(), u"count");
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(JobTreeViewTest, ALabelOf32CharactersIsRefusedWithItsText)
{
    const TreeItem variable = find(u"x,1,,"_qs);
    m_view.EditLabel(variable);
    QLineEdit *editor = this->editor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // Thirty-two characters is one more than the name may hold, so the edit is refused.
    QTest::keyClicks(editor, QString(32, u'v'));
    QTest::keyClick(editor, Qt::Key_Return);
    // The refusal is shown once the event loop ends the edit, hence the wait of up to 2000 ms for
    // exactly one message.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages().size(), 1, 2000);
    EXPECT_EQ(m_dialogs.messages().front(), g_language.GetString(TEXT_LABEL_TOO_LONG));
    // The variable keeps its name "x" and the document stays unmodified.
    EXPECT_EQ(tree().GetItemText(variable), u"x");
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(JobTreeViewTest, NewVariableStartsEditingItsName)
{
    choose(ID_TREE_NEW_VARIABLE);
    rightClick(find(u"1"_qs));
    QLineEdit *editor = this->editor();
    ASSERT_NE(editor, nullptr);
    // New Variable opens the editor on the default name at once, without another click.
    EXPECT_EQ(editor->text(), u"NewVar");
    editor->selectAll();
    QTest::keyClicks(editor, u"count=5"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    // The text after "=" becomes part of the variable's entry, so "count=5" gives the entry
    // "count,5,," next to x.
    QTRY_COMPARE(tree().ListVariables(), (QStringList{u"count"_qs, u"x"_qs}));
    EXPECT_NE(tree().GetVariable(find(u"count,5,,"_qs)), nullptr);
}

TEST_F(JobTreeViewTest, DoubleClickEditsWithoutExpandingAndNeedsTheEditRight)
{
    const TreeItem matrix = find(u"2,2,1.0,1.0,0"_qs);
    const QModelIndex index = tree().IndexOf(matrix);
    // The matrix starts expanded, so a double-click that toggled it would show as a collapse.
    ASSERT_TRUE(m_view.isExpanded(index));
    doubleClick(matrix);
    EXPECT_TRUE(m_view.isExpanded(index));
    // Editing keeps the matrix expanded and makes it the selected item.
    EXPECT_EQ(tree().SelectedItem(), matrix);

    // Without the Edit right the double-click keeps its usual meaning.
    m_rights.m_denied = {2022};
    doubleClick(matrix);
    // With that right denied the double-click falls back to toggling, and the matrix collapses.
    EXPECT_FALSE(m_view.isExpanded(index));
}

// A click on the entry with the caret edits its text in place, a double-click does not.
TEST_F(JobTreeViewTest, AClickOnTheCaretEditsTheLabelADoubleClickDoesNot)
{
    const TreeItem label = find(u"L1"_qs);
    // The first click puts the caret on the label, so the click that starts the double-click lands
    // on the caret's entry.
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(label));
    doubleClick(label);
    // The double-click drops the edit the click before it was to start.
    EXPECT_FALSE(m_view.LabelEditPending());
    // Letting queued events run shows that no editor opens later either.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view.findChild<QLineEdit *>(), nullptr);

    // A single click on the entry that already holds the caret opens the editor.
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(label));
    EXPECT_NE(editor(), nullptr);
}

TEST_F(JobTreeViewTest, TheCaretMovesTheSelectedMark)
{
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(find(u"1"_qs)));
    // A click moves both the caret and the selected mark, and the mark leaves the entry it was on
    // before.
    EXPECT_TRUE(tree().IsItemSelected(find(u"1"_qs)));
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, pointOf(find(u"L1"_qs)));
    EXPECT_FALSE(tree().IsItemSelected(find(u"1"_qs)));
    EXPECT_TRUE(tree().IsItemSelected(find(u"L1"_qs)));
}

TEST_F(JobTreeViewTest, AnInsertedLabelIsNamedInPlaceAtOnce)
{
    // Command 2062 inserts its entry after "1" and opens an empty editor on it.
    choose(2062);
    rightClick(find(u"1"_qs));
    QLineEdit *editor = this->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString());
    QTest::keyClicks(editor, u"Start"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    // The typed name shows in the dump between the first entry and the matrix.
    QTRY_COMPARE(job(), u"8:1 20:Start 11:2,2,1.0,1.0,0[6:c1 6:c2 ] 20:L1 "_qs);
}

using shell::kTreeImageCount;
using shell::kTreeImageSize;
using shell::TreeImage;

// Whether the picture holds `image` drawn over `ground` somewhere in `area`.
bool showsImage(const QImage &picture, QRect area, const QIcon &image, const QColor &ground)
{
    // The icon is painted over the ground colour into an icon-sized image; the painter is scoped
    // so it ends before the image is read.
    QImage expected(kTreeImageSize, QImage::Format_ARGB32_Premultiplied);
    expected.fill(ground);
    {
        QPainter painter(&expected);
        image.paint(&painter, QRect(QPoint(0, 0), kTreeImageSize));
    }
    // Both images share one format so their pixel values compare directly.
    const QImage shown = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An icon-sized window is tried at every position that fits inside `area`; QRect::bottom() is
    // inclusive, hence the +1: with an area 20 pixels high and icons 16 high, y takes five values.
    for (int y = area.top(); y + kTreeImageSize.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + kTreeImageSize.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int j = 0; same && j < kTreeImageSize.height(); ++j)
                for (int i = 0; same && i < kTreeImageSize.width(); ++i)
                    same = shown.pixel(x + i, y + j) == expected.pixel(i, j);
            if (same)
                return true;
        }
    return false;
}

// Every entry shows the image its item names: each node kind its own, the folders open and
// closed with their containers, and the error image on a node whose preview failed.
TEST_F(JobTreeViewTest, EveryEntryShowsItsKindsImage)
{
    const TreeItem root = tree().FindTopLevelItem(NODE_ROOT);
    std::vector<TreeItem> entries;
    // Root, variable root, background and variable entries are skipped here, and a kind without
    // default text gets an empty one.
    for (const NodeKindInfo &kind : NodeKinds())
        if (kind.type != NODE_ROOT && kind.type != NODE_VAR_ROOT && kind.type != NODE_BACKGROUND && kind.type != NODE_VAR)
            entries.push_back(tree().InsertNode(root, TreeItem::Last(),
                                                CreateNode(kind.type, QString::fromUtf16(kind.defaultText ? kind.defaultText : u""))));
    const TreeItem failed = entries.front();
    // The first inserted node is marked as failed and its image refreshed, so that entry shows the
    // error image.
    tree().GetItemNode(failed)->SetError(true);
    tree().RefreshItemImage(failed, *tree().GetItemNode(failed), false);
    // The variable entry is the first child of the variable root.
    entries.push_back(tree().GetChildItem(tree().FindTopLevelItem(NODE_VAR_ROOT)));
    m_view.resize(320, 900);
    // The caret is cleared and the mark taken off "1" so no highlight changes the ground beneath
    // the icons.
    m_view.setCurrentIndex({});
    tree().SetItemSelected(find(u"1"_qs), false);
    m_view.expandAll();
    // A zero wait runs the event loop so the larger, expanded view is laid out and painted before
    // the grab.
    QTest::qWait(0);

    const QImage picture = m_view.viewport()->grab().toImage();
    QDir().mkpath(QStringLiteral(KAVEL_ARTEFACTS));
    // The picture is saved to the artefacts folder for inspection when an image check fails.
    picture.save(QStringLiteral(KAVEL_ARTEFACTS "/tree_images.png"));
    // Rows without a highlight are painted in the palette's Base colour, which the expected icons
    // are drawn over.
    const QColor ground = m_view.palette().color(QPalette::Base);
    std::set<int> shown;
    entries.push_back(root);
    for (const TreeItem entry : entries) {
        const int image = tree().GetItemImage(entry);
        const QRect row = m_view.visualRect(tree().IndexOf(entry));
        ASSERT_TRUE(row.isValid()) << tree().GetItemText(entry).toStdString();
        // The search area is cut to the leftmost 40 pixels of the row, where the entry's icon is
        // drawn.
        EXPECT_TRUE(showsImage(picture, row.adjusted(0, 0, -(row.width() - 40), 0), TreeImage(image), ground))
            << tree().GetItemText(entry).toStdString() << " image " << image;
        shown.insert(image);
    }
    EXPECT_TRUE(shown.contains(kErrorImage));
    EXPECT_TRUE(shown.contains(1)) << "the Root open";
    // Besides the error image and image 1, at least 21 different images must have appeared among
    // all these entries.
    EXPECT_GE(shown.size(), 21u);

    // No two images are alike.
    for (int a = 0; a < kTreeImageCount; ++a)
        for (int b = a + 1; b < kTreeImageCount; ++b)
            EXPECT_NE(TreeImage(a).pixmap(kTreeImageSize).toImage(), TreeImage(b).pixmap(kTreeImageSize).toImage())
                << a << " " << b;
}

} // namespace
