/*
 * Exercises CKavelDoc through its public calls: step, text and fixed-point conversions, the
 * wrapping insert point, the saturating preview mapping between machine and view coordinates,
 * toolbar state merging, font and height edits with undo, undo of deletions recorded through the
 * tree, command enabling, and the save, new and open flows. Each test gets a fresh DocTest fixture
 * whose language, recording dialog service and document are built in declaration order and torn
 * down in reverse. Fakes record what the document asks of the toolbar and the file dialogs, and
 * FontNode marks show which nodes an edit reached. Access rights and file dialogs are lent as
 * services only for the life of a ServiceRegistration object.
 */
#include "model/access_rights.h"
#include "model/document_file.h"
#include "model/document_toolbar.h"
#include "model/file_dialogs.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "platform/service.h"

#include "tests/model/fixed_one.h"
#include "tests/model/job_builder.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>
#include <set>

namespace {

using namespace model;
using testing_support::kFixedOne;
using testing_support::AddRecords;
using testing_support::DumpList;
using testing_support::DumpTree;
using testing_support::DenyingRights;


// Records what the document pushes to the toolbar instead of drawing it. FindFont answers with the
// face's index in m_fonts, so Simplex is 0, Duplex is 1 and any other face gives QStringList's -1.
class FakeToolbar : public DocumentToolbar {
public:
    int FindFont(const QString &face) const override { return int(m_fonts.indexOf(face)); }
    void SelectFont(int index) override { m_selected = index; }
    void EnableHeight(bool enabled) override { m_heightEnabled = enabled; }
    void SetHeightText(const QString &text) override { m_height = text; }

    QStringList m_fonts{u"Simplex"_qs, u"Duplex"_qs};
    // Starts at -9, which is neither a font index nor the -1 of no face, so a test can tell an
    // untouched toolbar from one told to select nothing; the "unchanged" height text does the same
    // for the edit.
    int m_selected = -9;
    bool m_heightEnabled = true;
    QString m_height = u"unchanged"_qs;
};

// Answers every save-file request with m_answer after logging it as the suggested name, a bar,
// then the filter; an empty optional means the operator cancelled the dialog.
class FakeFileDialogs : public FileDialogs {
public:
    std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter) override
    {
        m_asked << suggested + u'|' + filter;
        return m_answer;
    }
    QStringList m_asked;
    std::optional<QString> m_answer;
};

// A mark whose face and height are its whole parameter string.
class FontNode : public CSeq {
public:
    explicit FontNode(QString text) : CSeq(std::move(text)) { SetType(NODE_MARK_TEXT); }
    // Each setter replaces the node's whole text, so a later SetHeight overwrites an earlier font
    // and DumpList shows which call reached the node last.
    void SetFont(const QString &font) override { SetText(u"font "_qs + font); }
    void SetHeight(const QString &height) override { SetText(u"height "_qs + height); }
};

// Builds a geometry with the given step counts and a field of four units on each axis unless
// overridden; every other member keeps what MachineGeometry() gives it.
MachineGeometry geometry(int stepX, int stepY, Fixed16 fieldX = 4 * kFixedOne, Fixed16 fieldY = 4 * kFixedOne)
{
    MachineGeometry g;
    g.StepX = stepX;
    g.StepY = stepY;
    g.FieldX = fieldX;
    g.FieldY = fieldY;
    return g;
}

class DocTest : public ::testing::Test {
protected:
    // Dereferences the document's tree view so the support helpers can take the tree by reference.
    CKavelTree &tree() { return *m_doc.GetTreeView(); }

    // The questions as the operator reads them in English.
    testing_support::ScopedLanguage m_language{QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English")};
    // Scripts and records message boxes: queueAnswer supplies the next button pressed and
    // messages() keeps each question asked, which the save tests read back.
    testing_support::RecordingDialogs m_dialogs;
    // Declared last, so it is constructed after the language and the dialog recorder and destroyed
    // before them.
    CKavelDoc m_doc;
};

TEST_F(DocTest, ConstructionDefaults)
{
    // Merely constructing the document makes it ActiveDocument(); a fresh one also starts
    // unmodified with nothing to undo.
    EXPECT_EQ(ActiveDocument().get(), &m_doc);
    EXPECT_EQ(m_doc.GetFont(), u"Simplex"_qs);
    EXPECT_EQ(m_doc.GetHeight(), u"0.25"_qs);
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(0, 0));
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_FALSE(m_doc.IsCommandEnabled(ID_EDIT_UNDO));
}

TEST_F(DocTest, TextAndStepConversions)
{
    // StepX 2000 over a 4-unit field is 500 steps a unit, so 1000 steps read 2.000; StepY is
    // negative but only its size counts, 1700 over 2 units giving 850 a unit, so 0.5 becomes 425.
    MachineGeometry g = geometry(2000, -1700, 4 * kFixedOne, 2 * kFixedOne);
    // StepW 3600 spans 360, so 900 steps read 90.000; StepZ 500 over a 1-unit field makes 250
    // steps read 0.500.
    g.StepW = 3600;
    g.StepZ = 500;
    g.FieldZ = kFixedOne;
    m_doc.SetMachineGeometry(g);
    EXPECT_EQ(m_doc.MachineToTextX(1000), u"2.000"_qs);
    EXPECT_EQ(m_doc.TextToMachineX(u"2.0"), 1000);
    EXPECT_EQ(m_doc.MachineToTextY(850), u"1.000"_qs); // the absolute step count
    EXPECT_EQ(m_doc.TextToMachineY(u"0.5"), 425);
    EXPECT_EQ(m_doc.MachineToTextZ(250), u"0.500"_qs);
    EXPECT_EQ(m_doc.MachineToTextW(900), u"90.000"_qs);
    EXPECT_EQ(m_doc.MachineToFixed({1000, 850}), QPoint(2 * kFixedOne, kFixedOne));
    EXPECT_EQ(m_doc.FixedToMachine({2 * kFixedOne, kFixedOne}), QPoint(1000, 850));
    // Clamping keeps each axis between 0 and the size of its step count: x -5 becomes 0, and y
    // 9999 becomes 1700 from StepY -1700.
    EXPECT_EQ(m_doc.ClampToField({-5, 9999}), QPoint(0, 1700));

    // A default geometry has no field, so text is the raw step count, sign included, and text to
    // steps falls back to -1.
    m_doc.SetMachineGeometry(MachineGeometry());
    EXPECT_EQ(m_doc.MachineToTextX(1234), u"1234"_qs);
    EXPECT_EQ(m_doc.MachineToTextW(-7), u"-7"_qs);
    EXPECT_EQ(m_doc.TextToMachineX(u"2.0"), -1); // no field: MulDiv's failure value
}

TEST_F(DocTest, InsertPointStepsAndWraps)
{
    // The insert point starts at a twentieth of each step count, (100, 85); each call adds a
    // twentieth of StepX to x and a seventeenth of StepY to y.
    m_doc.SetMachineGeometry(geometry(2000, 1700));
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(100, 85));
    for (int call = 1; call <= 20; ++call) {
        m_doc.NextInsertPoint();
        const QPoint p = m_doc.InsertPoint();
        // Once a coordinate would pass its step count it restarts at 0: x reaches 2000 at call 19
        // and 0 at call 20, y reaches 1685 at call 16, 0 at call 17 and 100 at call 18.
        EXPECT_EQ(p.x(), call < 20 ? 100 + 100 * call : 0) << call;
        EXPECT_EQ(p.y(), call < 17 ? 85 + 100 * call : 100 * (call - 17)) << call;
    }
}

TEST_F(DocTest, PreviewMapping)
{
    // Machine extent 2000 maps onto view extent 400, a fifth on x, and 1000 onto -200 on y, which
    // flips that axis.
    m_doc.SetMachineExtent({2000, 1000});
    m_doc.SetMachineOrigin({100, 0});
    m_doc.SetViewExtent({400, -200});
    m_doc.SetViewOrigin({10, 300});
    m_doc.SetScrollPosition({5, 7});
    // x: (1100 - 100) * 400 / 2000 + 10 = 210; y: (500 - 0) * -200 / 1000 + 300 = 200. Passing
    // true also subtracts the scroll position, giving (205, 193), and ViewToMachine undoes exactly
    // that.
    EXPECT_EQ(m_doc.MachineToView({1100, 500}, false), QPoint(210, 200));
    EXPECT_EQ(m_doc.MachineToView({1100, 500}, true), QPoint(205, 193));
    EXPECT_EQ(m_doc.ViewToMachine({205, 193}, true), QPoint(1100, 500));
    // 4 steps times a fifth is 0.8, which drops to 0 and leaves the view origin.
    EXPECT_EQ(m_doc.MachineToView({104, 0}, false), QPoint(10, 300)); // truncated toward zero
    // A rectangle maps as half-open: its inclusive right and bottom are mapped one past and
    // stepped back, so 1099 maps via 1100 to 210 and ends at 209, and 499 via 500 to 200 and ends
    // at 199.
    EXPECT_EQ(m_doc.MachineToViewRect(QRect(QPoint(100, 0), QPoint(1099, 499)), false),
              QRect(QPoint(10, 300), QPoint(209, 199)));

    // A zero extent on one axis turns the mapping off: the point comes back unchanged, scroll
    // position ignored.
    m_doc.SetMachineExtent({0, 1000});
    EXPECT_EQ(m_doc.MachineToView({1100, 500}, true), QPoint(1100, 500));
    m_doc.SetViewExtent({400, 0});
    EXPECT_EQ(m_doc.ViewToMachine({3, 4}, true), QPoint(3, 4));
}

// The document takes every geometry a machine can carry and maps every point a view or a mark
// can give: the most negative field size and step count convert as the next value up, the
// insert point never wraps, and the preview mapping stays within the view limit.
TEST_F(DocTest, ExtremeGeometryAndMappingNeverOverflow)
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    m_doc.SetMachineGeometry({kMin, kMax, kMin, kMin, kMin, kMin, kMin, kMin});
    // One text unit comes out as 65536 steps and -32768 units as exactly kMin, with no overflow in
    // the products.
    EXPECT_EQ(m_doc.TextToMachineX(u"1.0"), 65536);
    EXPECT_EQ(m_doc.TextToMachineY(u"-32768"), kMin);
    // The text of the farthest point reads back as a point on the same side.
    EXPECT_EQ(m_doc.MachineToTextX(kMax), u"32767.999"_qs);
    EXPECT_EQ(m_doc.MachineToTextW(kMax), u"360.000"_qs);
    // The insert point uses the same twentieths as before, now of kMax: kMax / 20 on each axis.
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(kMax / 20, kMax / 20));
    for (int call = 1; call <= 20; ++call) {
        m_doc.NextInsertPoint();
        // The expected values stay within int: x peaks at kMax / 20 * 20 = 2147483640 on call 19,
        // y at kMax / 20 + kMax / 17 * 16 = 2128535254 on call 16, then each restarts at 0.
        EXPECT_EQ(m_doc.InsertPoint().x(), call < 20 ? kMax / 20 * (call + 1) : 0) << call;
        EXPECT_EQ(m_doc.InsertPoint().y(), call < 17 ? kMax / 20 + kMax / 17 * call : kMax / 17 * (call - 17)) << call;
    }

    // Five steps to a pixel: the far ends of the steps lie beyond the view limit.
    constexpr int kLimit = CKavelDoc::kViewLimit;
    // y's negative view extent flips that axis, so kMin steps map far positive.
    m_doc.SetMachineExtent({2000, 2000});
    m_doc.SetMachineOrigin({0, 0});
    m_doc.SetViewExtent({400, -400});
    m_doc.SetViewOrigin({0, 0});
    m_doc.SetScrollPosition({kMax, kMin});
    // Both coordinates clamp to kLimit rather than wrapping: kMax on x directly, kMin on y through
    // the flip.
    EXPECT_EQ(m_doc.MachineToView({kMax, kMin}, false), QPoint(kLimit, kLimit));
    EXPECT_EQ(m_doc.MachineToView({kMin, kMax}, true), QPoint(-kLimit, kLimit));
    // An in-range point still maps exactly: 5000 / 5 = 1000, and -5000 times -400 / 2000 = 1000.
    EXPECT_EQ(m_doc.MachineToView({5000, -5000}, false), QPoint(1000, 1000));
    // Back to machine steps the product saturates at kMax rather than the view limit; kMin times
    // the flipping y factor of -5 is also far positive and saturates.
    EXPECT_EQ(m_doc.ViewToMachine({kMax, kMin}, false), QPoint(kMax, kMax));
    // y adds the kMin scroll to kMax for -1, and -1 times -5 steps a pixel is 5.
    EXPECT_EQ(m_doc.ViewToMachine({kMax, kMax}, true), QPoint(kMax, 5)); // x scrolled to 2^32 - 2
    // The whole int range maps to the view limits, with the half-open ends stepped back by one;
    // y's ends swap sign because of the flip.
    EXPECT_EQ(m_doc.MachineToViewRect(QRect(QPoint(kMin, kMin), QPoint(kMax, kMax)), false),
              QRect(QPoint(-kLimit, kLimit), QPoint(kLimit - 1, -kLimit - 1)));
    // Mapped the other way the ends saturate at plus or minus kMax, kMin counting as -kMax.
    EXPECT_EQ(m_doc.ViewToMachineRect(QRect(QPoint(kMin, kMin), QPoint(kMax, kMax)), false),
              QRect(QPoint(-kMax, kMax), QPoint(kMax - 1, -kMax - 1)));

    // A mapping whose product needs all of 63 bits: 2^32 - 1 steps from the origin times a view
    // extent of 2^31 - 1.
    m_doc.SetMachineExtent({1, 1});
    m_doc.SetMachineOrigin({kMin, kMin});
    m_doc.SetViewExtent({kMax, -kMax});
    m_doc.SetViewOrigin({kMin, kMax});
    // Both coordinates overflow and clamp: kMax lands on +kLimit on x and, through the negative
    // extent, on -kLimit on y.
    EXPECT_EQ(m_doc.MachineToView({kMax, kMax}, false), QPoint(kLimit, -kLimit));
    // Zero steps from the origin leave the view origin itself, (kMin, kMax), which is clamped to
    // the limits as well.
    EXPECT_EQ(m_doc.MachineToView({kMin, kMin}, false), QPoint(-kLimit, kLimit));
    // And one that needs more than 64: a scrolled view point about 3 x 2^31 units from the
    // view's origin times a machine extent of 2^31 - 1, on either side; the origin stays put.
    m_doc.SetViewExtent({1, -1});
    m_doc.SetViewOrigin({kMin, kMax});
    m_doc.SetMachineExtent({kMax, kMax});
    m_doc.SetMachineOrigin({0, 0});
    m_doc.SetScrollPosition({kMax, kMin});
    // x: kMax scrolled by kMax is 2^32 - 2, minus the origin kMin; y is kMin scrolled by kMin
    // minus kMax, far negative, then flipped by the -1 extent; both scaled by kMax saturate at
    // kMax.
    EXPECT_EQ(m_doc.ViewToMachine({kMax, kMin}, true), QPoint(kMax, kMax));
    // Without scrolling the point is the view origin, zero units away, so it maps to the machine
    // origin exactly.
    EXPECT_EQ(m_doc.ViewToMachine({kMin, kMax}, false), QPoint(0, 0));
}

TEST_F(DocTest, ToolbarState)
{
    // The toolbar is set by three calls in order: Begin starts a fresh collection, each Merge adds
    // one face and height (nullptr for both meaning a logo), and Apply pushes the result.
    FakeToolbar toolbar;
    m_doc.SetToolbar(&toolbar);
    const QString simplex = u"Simplex"_qs, duplex = u"Duplex"_qs, h1 = u"0.25"_qs, h2 = u"0.5"_qs;

    m_doc.BeginToolbarState();
    // Two merges of the same face and height agree, so Duplex is selected as index 1 and the
    // height edit shows 0.25 reformatted to three decimals.
    m_doc.MergeToolbarState(&duplex, &h1);
    m_doc.MergeToolbarState(&duplex, &h1);
    m_doc.ApplyToolbarState();
    EXPECT_EQ(toolbar.m_selected, 1);
    EXPECT_TRUE(toolbar.m_heightEnabled);
    EXPECT_EQ(toolbar.m_height, u"0.250"_qs);

    // Two heights: the edit is emptied and stays enabled; two faces select none.
    m_doc.BeginToolbarState();
    m_doc.MergeToolbarState(&simplex, &h1);
    m_doc.MergeToolbarState(&duplex, &h2);
    m_doc.ApplyToolbarState();
    EXPECT_EQ(toolbar.m_selected, -1);
    EXPECT_TRUE(toolbar.m_heightEnabled);
    EXPECT_EQ(toolbar.m_height, QString());

    // A text and a logo, in either order: the height is disabled.
    for (const bool logoFirst : {false, true}) {
        // Re-enabled before each pass so the false comes from this pass alone.
        toolbar.m_heightEnabled = true;
        m_doc.BeginToolbarState();
        if (logoFirst)
            m_doc.MergeToolbarState(nullptr, nullptr);
        m_doc.MergeToolbarState(&simplex, &h1);
        if (!logoFirst)
            m_doc.MergeToolbarState(nullptr, nullptr);
        m_doc.ApplyToolbarState();
        EXPECT_FALSE(toolbar.m_heightEnabled) << logoFirst;
    }

    // Nothing drawn: the toolbar is left as it is.
    toolbar.m_selected = -9;
    toolbar.m_height = u"unchanged"_qs;
    m_doc.BeginToolbarState();
    m_doc.ApplyToolbarState();
    EXPECT_EQ(toolbar.m_selected, -9);
    EXPECT_EQ(toolbar.m_height, u"unchanged"_qs);
}

TEST_F(DocTest, FontAndHeightGoToTheMarkedNodesAndUndoTakesThemBack)
{
    // Three FontNode marks under Root; only the first and last are selected, so the middle one
    // shows whether an edit reaches unselected marks.
    AddRecords(tree(), {{NODE_ROOT, u"Root,S,,0,0.00"_qs}});
    const TreeItem root = tree().FindTopLevelItem(NODE_ROOT);
    std::vector<TreeItem> marks;
    for (const char16_t *text : {u"a", u"b", u"c"})
        marks.push_back(tree().InsertNode(root, TreeItem::Last(), std::make_unique<FontNode>(QString::fromUtf16(text))));
    tree().SetItemSelected(marks[0], true);
    tree().SetItemSelected(marks[2], true);

    // SetFont both remembers the face for GetFont and applies it to each selected mark, marking
    // the document modified and leaving an undo step.
    m_doc.SetFont(u"Duplex"_qs);
    EXPECT_EQ(m_doc.GetFont(), u"Duplex"_qs);
    EXPECT_EQ(DumpList(tree(), marks[0]), u"2:font Duplex 2:b 2:font Duplex "_qs);
    EXPECT_TRUE(m_doc.IsModified());
    // One undo restores the texts of both changed marks.
    m_doc.OnEditUndo();
    EXPECT_EQ(DumpList(tree(), marks[0]), u"2:a 2:b 2:c "_qs);

    // The selection survives the undo, so SetHeight reaches the same two marks, replacing their
    // text as FontNode does.
    m_doc.SetHeight(u"0.5"_qs);
    EXPECT_EQ(m_doc.GetHeight(), u"0.5"_qs);
    EXPECT_EQ(DumpList(tree(), marks[0]), u"2:height 0.5 2:b 2:height 0.5 "_qs);
}

TEST_F(DocTest, DeletionRecordedThroughTheTreeIsUndone)
{
    // Each list of three or more, so that every child is recorded after a sibling that the
    // same deletion removed, and a later sibling stays.
    AddRecords(tree(), {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                        {NODE_DELAY, u"X"_qs},
                        {NODE_MATRIX, u"M"_qs},
                        {NODE_OUTPUT, u"c1"_qs},
                        {NODE_OUTPUT, u"c2"_qs},
                        {NODE_IF, u"1"_qs},
                        {NODE_OUTPUT, u"i1"_qs},
                        {NODE_OUTPUT, u"i2"_qs},
                        {NODE_OUTPUT, u"i3"_qs},
                        {NODE_END, {}},
                        {NODE_OUTPUT, u"c3"_qs},
                        {NODE_OUTPUT, u"c4"_qs},
                        {NODE_END, {}},
                        {NODE_DELAY, u"Y"_qs}});
    const TreeItem root = tree().FindTopLevelItem(NODE_ROOT);
    const QString before = DumpTree(tree());
    // The Matrix is Root's second child, right after Delay X.
    const TreeItem matrix = tree().GetNextSiblingItem(tree().GetChildItem(root));
    ASSERT_EQ(tree().GetItemNode(matrix)->Type(), NODE_MATRIX);

    // A deletion of the marked Matrix: its children through the tree, then itself.
    m_doc.BeginUndo(CUndo::UNDO_DELETE);
    tree().DeleteItems(tree().GetChildItem(matrix));
    m_doc.Undo().RecordDeletion(tree(), root, *tree().GetItemNode(matrix));
    m_doc.Undo().DeleteRecordedEntries(&tree());
    // Only X and Y remain, and the step makes Undo available.
    EXPECT_EQ(DumpList(tree(), tree().GetChildItem(root)), u"8:X 8:Y "_qs);
    EXPECT_TRUE(m_doc.IsCommandEnabled(ID_EDIT_UNDO));

    QSignalSpy updates(&m_doc, &CKavelDoc::viewsUpdateRequested);
    // Undo through OnCommand rebuilds the exact earlier dump, including the If's inner list, with
    // a single view update, and uses up the only step.
    EXPECT_TRUE(m_doc.OnCommand(ID_EDIT_UNDO));
    EXPECT_EQ(DumpTree(tree()), before);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_FALSE(m_doc.IsCommandEnabled(ID_EDIT_UNDO));

    // An insertion records nothing, so Undo stays disabled after it.
    m_doc.BeginUndo(CUndo::UNDO_INSERT);
    tree().AddNode(TreeItem(), NODE_DELAY, u"new"_qs);
    EXPECT_FALSE(m_doc.IsCommandEnabled(ID_EDIT_UNDO));

    // Clearing the tree empties the step.
    m_doc.BeginUndo(CUndo::UNDO_MODIFY);
    // Records Root into a modify step so there is something for New to drop.
    m_doc.RecordUndo(*tree().GetItemNode(root), TreeItem(), TreeItem());
    m_doc.OnNewDocument();
    EXPECT_EQ(m_doc.Undo().GetCount(), 0);
}

TEST_F(DocTest, CommandsFollowTheAccessRightsAndTheCaret)
{
    AddRecords(tree(), {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_DELAY, u"X"_qs}});
    // With nothing selected the item commands stay disabled.
    for (const int id : {ID_EDIT_EDIT, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_DELETE})
        EXPECT_FALSE(m_doc.IsCommandEnabled(id)) << id;
    // Selecting Delay X enables the commands listed below.
    tree().SetSelectedItem(tree().GetChildItem(tree().FindTopLevelItem(NODE_ROOT)));
    for (const int id : {ID_EDIT_EDIT, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_DELETE, ID_FILE_SAVE_AS_TEXT, ID_VIEW_REFRESH,
                         ID_INSERT_TEXT, ID_ROTATE})
        EXPECT_TRUE(m_doc.IsCommandEnabled(id)) << id;

    DenyingRights rights;
    rights.m_denied = {ID_EDIT_COPY, ID_VIEW_REFRESH};
    // The fake is lent for as long as installed lives; denied ids then read as disabled while the
    // rest keep their state.
    platform::ServiceRegistration installed = platform::Service<model::AccessRights>::Lend(rights);
    EXPECT_FALSE(m_doc.IsCommandEnabled(ID_EDIT_COPY));
    EXPECT_TRUE(m_doc.IsCommandEnabled(ID_EDIT_CUT));
    QSignalSpy updates(&m_doc, &CKavelDoc::viewsUpdateRequested);
    // A denied refresh is still reported as handled, yet requests no view update.
    EXPECT_TRUE(m_doc.OnCommand(ID_VIEW_REFRESH));
    EXPECT_EQ(updates.count(), 0);
    EXPECT_FALSE(m_doc.OnCommand(ID_EDIT_DELETE)); // the tree's command
}

TEST_F(DocTest, SaveModified)
{
    testing_support::TempFolder folder;
    FakeFileDialogs files;
    // File dialogs are lent for the whole test, so a Yes without a path asks FakeFileDialogs.
    platform::ServiceRegistration installedFiles = platform::Service<model::FileDialogs>::Lend(files);
    AddRecords(tree(), {{NODE_ROOT, u"Root,S,,0,0.00"_qs}});

    EXPECT_TRUE(m_doc.SaveModified()); // unmodified: nothing to ask
    m_doc.SetModifiedFlag();

    // Without the right to save, the document goes without asking.
    {
        DenyingRights rights;
        rights.m_denied = {ID_FILE_SAVE_AS};
        platform::ServiceRegistration installed = platform::Service<model::AccessRights>::Lend(rights);
        EXPECT_TRUE(m_doc.SaveModified());
        EXPECT_TRUE(m_dialogs.messages().isEmpty());
    }

    // Each queued button answers the next question: Cancel makes SaveModified return false so the
    // caller keeps the document, No discards the changes and returns true.
    m_dialogs.queueAnswer(platform::IDCANCEL);
    EXPECT_FALSE(m_doc.SaveModified());
    m_dialogs.queueAnswer(platform::IDNO);
    EXPECT_TRUE(m_doc.SaveModified());
    // The question names the document Untitled while it has no path.
    EXPECT_EQ(m_dialogs.messages().first(), u"Save changes to Untitled?"_qs);

    // Yes without a path asks for one; cancelling that keeps the document open.
    m_dialogs.queueAnswer(platform::IDYES);
    EXPECT_FALSE(m_doc.SaveModified());
    // With a path offered, Yes writes the file, clears the modified flag and adopts the path; the
    // file holds what WriteDocument gives for the tree.
    files.m_answer = folder.filePath(u"job.kvl"_qs);
    m_dialogs.queueAnswer(platform::IDYES);
    EXPECT_TRUE(m_doc.SaveModified());
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_EQ(m_doc.PathName(), *files.m_answer);
    EXPECT_EQ(folder.read(u"job.kvl"_qs), WriteDocument(tree(), nullptr));
}

TEST_F(DocTest, NewAndOpenedDocuments)
{
    testing_support::TempFolder folder;
    AddRecords(tree(), {{NODE_ROOT, u"Job,S,,0,0.00"_qs}, {NODE_DELAY, u"1"_qs}});
    const QString path = folder.filePath(u"job.kvl"_qs);
    // Saves a two-node job first so the later open has a real file to read.
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    const QString saved = DumpTree(tree());

    // Spies count the document's signals: New and each successful open reset counters, New resets
    // the preview zoom, and the open requests no trigger.
    QSignalSpy counters(&m_doc, &CKavelDoc::resetCountersRequested);
    QSignalSpy zoom(&m_doc, &CKavelDoc::previewZoomResetRequested);
    QSignalSpy trigger(&m_doc, &CKavelDoc::triggerRequested);
    EXPECT_TRUE(m_doc.OnNewDocument());
    EXPECT_EQ(tree().rowCount(), 0);
    EXPECT_EQ(m_doc.PathName(), QString());
    EXPECT_EQ(counters.count(), 1);
    EXPECT_EQ(zoom.count(), 1);

    // Opening restores the saved dump and path, leaves the document unmodified and resets counters
    // a second time.
    EXPECT_TRUE(m_doc.OnOpenDocument(path));
    EXPECT_EQ(DumpTree(tree()), saved);
    EXPECT_EQ(m_doc.PathName(), path);
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_EQ(counters.count(), 2);
    EXPECT_EQ(trigger.count(), 0);

    const QByteArray savedFile = folder.read(u"job.kvl"_qs);
    // A file of 120 0x01 bytes does not load: opening fails, empties the tree, shows one message
    // and resets no counters.
    const QString damaged = folder.write(u"bad.kvl"_qs, QByteArray(120, '\x01'));
    EXPECT_FALSE(m_doc.OnOpenDocument(damaged));
    EXPECT_EQ(tree().rowCount(), 0);
    EXPECT_EQ(counters.count(), 2);
    EXPECT_EQ(m_dialogs.messages().size(), 1);

    // The failed open leaves an untitled document: saving it asks for a name and never
    // overwrites the file that was open before.
    EXPECT_EQ(m_doc.PathName(), QString());
    FakeFileDialogs files;
    platform::ServiceRegistration installedFiles = platform::Service<model::FileDialogs>::Lend(files);
    m_doc.SetModifiedFlag();
    m_dialogs.queueAnswer(platform::IDYES);
    EXPECT_FALSE(m_doc.SaveModified()); // the operator cancelled the file name
    EXPECT_EQ(m_dialogs.messages().last(), u"Save changes to Untitled?"_qs);
    // The earlier job.kvl keeps its saved bytes.
    EXPECT_EQ(folder.read(u"job.kvl"_qs), savedFile);
}

TEST_F(DocTest, SaveAsTextOffersTheDocumentNameWithTxt)
{
    testing_support::TempFolder folder;
    FakeFileDialogs files;
    platform::ServiceRegistration installedFiles = platform::Service<model::FileDialogs>::Lend(files);
    AddRecords(tree(), {{NODE_ROOT, u"Root,S,,0,0.00"_qs}});
    // A saved path gives the document a name for the text suggestion.
    ASSERT_TRUE(m_doc.OnSaveDocument(folder.filePath(u"a.kvl"_qs)));

    EXPECT_TRUE(m_doc.OnCommand(ID_FILE_SAVE_AS_TEXT)); // cancelled: nothing written
    // The suggestion swaps .kvl for .txt in the same folder and is followed by the text filter
    // string.
    EXPECT_EQ(files.m_asked,
              QStringList{folder.filePath(u"a.txt"_qs) + u"|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"_qs});
    EXPECT_FALSE(QFile::exists(folder.filePath(u"a.txt"_qs)));

    files.m_answer = folder.filePath(u"a.txt"_qs);
    // OnFileSaveAsText writes CRLF lines: a blank line, then Root's record after #task and an
    // end_node line, each indented by two spaces.
    m_doc.OnFileSaveAsText();
    EXPECT_EQ(folder.read(u"a.txt"_qs), QByteArray("\r\n  #task Root,S,,0,0.00\r\n  end_node\r\n"));
}

} // namespace
