// The toolbar's commands on the selected marks: font, height, rotation and alignment, each one
// undo step.

#include "model/access_rights.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/mark_fields.h"
#include "model/node_kinds.h"
#include "model/node_types.h"
#include "model/preview_context.h"
#include "model/tree_mark_commands.h"
#include "platform/service.h"

#include "tests/model/fixed_one.h"
#include "tests/model/job_builder.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

using namespace model;
using testing_support::kFixedOne;
using testing_support::DumpList;
using testing_support::DenyingRights;

constexpr int kMax = std::numeric_limits<int>::max();

TEST(AlignedPoint, ProjectsOntoTheLineThroughTheReference)
{
    const struct {
        QPoint point;
        QPoint reference;
        std::optional<double> slope;
        QPoint expected;
    } cases[] = {
        // Without a slope: the vertical line through the reference, at the mark's height.
        {{300, 700}, {500, 100}, std::nullopt, {500, 700}},
        // Slope 0: the horizontal line through the reference.
        {{300, 700}, {500, 100}, 0.0, {300, 100}},
        {{2, 0}, {0, 0}, 1.0, {1, 1}},
        {{100, 300}, {100, 100}, -1.0, {0, 200}},
        // Truncated toward zero, not down.
        {{3, 0}, {0, 0}, 1.0, {1, 1}},
        {{-3, 0}, {0, 0}, 1.0, {-1, -1}},
        // A projection past the int range stops at its end.
        {{kMax, kMax}, {kMax, 0}, 1.0, {kMax, kMax / 2}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AlignedPoint(c.point, c.reference, c.slope), c.expected)
            << c.point.x() << ',' << c.point.y() << " slope " << c.slope.value_or(-99);
}

// A preview whose clicks hit nothing and whose rubber band is never dragged.
class EmptyPreview : public PreviewContext {
public:
    explicit EmptyPreview(CKavelDoc &doc) : m_doc(doc) {}
    void Invalidate() override {}
    CKavelDoc *GetDocument() override { return &m_doc; }
    bool RunDrag(PreviewDrag &) override { return false; }
    void TrackFeedback(CSeq::TrackPhase, const QRect &) override {}
    void SetTrackCursor(int) override {}
    void ShowRubberBand(const std::optional<QRect> &) override {}

private:
    CKavelDoc &m_doc;
};

QString text(const char16_t *x, const char16_t *y, const char16_t *rotation)
{
    return JoinFields({u"Simplex", u"abc", u"0.25", u"1.0", x, y, u"0.0", u"0.0", rotation, u"0.0", u"L", u"F", u"",
                       u"0.0"});
}

// 1000 steps to 1.0 on X and Y. A Root with the marks the test adds.
class MarkCommandsTest : public ::testing::Test {
protected:
    MarkCommandsTest()
    {
        m_doc.SetMachineGeometry({1000, 1000, 3600, 1000, kFixedOne, kFixedOne, 360 * kFixedOne, kFixedOne});
        m_root = tree().AddNode(TreeItem(), NODE_ROOT, u"Root,S,,0,0.00"_qs);
    }

    CKavelTree &tree() { return *m_doc.GetTreeView(); }
    TreeItem add(int type, const QString &parameters, bool marked)
    {
        const TreeItem item = tree().InsertNode(m_root, TreeItem::Last(), CreateNode(type, parameters));
        tree().SetItemSelected(item, marked);
        return item;
    }
    QString field(TreeItem item, int n) { return GetField(tree().GetItemNode(item)->GetText(), n); }
    QString position(TreeItem item)
    {
        return field(item, TEXT_FIELD_X) + u' ' + field(item, TEXT_FIELD_Y) + u' ' + field(item, TEXT_FIELD_JUSTIFY);
    }
    QString job() { return DumpList(tree(), tree().GetChildItem(m_root)); }

    testing_support::RecordingDialogs m_dialogs;
    CKavelDoc m_doc;
    TreeItem m_root;
};

// Font, height and rotation reach every marked job node and no other, and Undo gives each its
// old parameter string back.
TEST_F(MarkCommandsTest, FontHeightAndRotationChangeTheMarkedNodesAndUndoRestoresThem)
{
    const struct {
        const char *name;
        std::function<void(CKavelTree &, CKavelDoc &)> apply;
        const char16_t *textField[2]; // the text's field, before and after
        int field;
        const char16_t *logoRotation; // after
    } cases[] = {
        {"font", [](CKavelTree &t, CKavelDoc &d) { t.ApplyFont(d, u"Duplex"_qs); }, {u"Simplex", u"Duplex"},
         TEXT_FIELD_FONT, u"350"},
        {"height", [](CKavelTree &t, CKavelDoc &d) { t.ApplyHeight(d, u"0.5"_qs); }, {u"0.25", u"0.5"},
         TEXT_FIELD_HEIGHT, u"350"},
        {"rotate", [](CKavelTree &t, CKavelDoc &d) { t.RotateSelected(d, false); }, {u"350", u"5.0"},
         TEXT_FIELD_ROTATE, u"5.0"},
        {"rotate back", [](CKavelTree &t, CKavelDoc &d) { t.RotateSelected(d, true); }, {u"350", u"335.0"},
         TEXT_FIELD_ROTATE, u"335.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tree().ClearTree();
        m_root = tree().AddNode(TreeItem(), NODE_ROOT, u"Root,S,,0,0.00"_qs);
        const TreeItem markedText = add(NODE_MARK_TEXT, text(u"0.1", u"0.1", u"350"), true);
        const TreeItem plainText = add(NODE_MARK_TEXT, text(u"0.2", u"0.2", u"350"), false);
        const TreeItem markedLogo = add(NODE_MARK_LOGO, u"Star,1.0,1.0,0.3,0.3,0,0,350,0,0"_qs, true);
        const QString before = job();
        m_doc.SetModifiedFlag(false);

        c.apply(tree(), m_doc);
        EXPECT_EQ(field(markedText, c.field), QString::fromUtf16(c.textField[1]));
        EXPECT_EQ(field(plainText, c.field), QString::fromUtf16(c.textField[0]));
        EXPECT_EQ(field(markedLogo, LOGO_FIELD_ROTATE), QString::fromUtf16(c.logoRotation));
        EXPECT_TRUE(m_doc.IsModified()) << "every change of a node, rotation included, is a change of the job";
        EXPECT_EQ(m_doc.Undo().GetCount(), 2) << "the two marked nodes";

        m_doc.OnEditUndo();
        EXPECT_EQ(job(), before);
    }
}

TEST_F(MarkCommandsTest, AlignmentToATextRotatedBy90PutsTheMarksOnTheHorizontalLineThroughIt)
{
    const TreeItem reference = add(NODE_MARK_TEXT, text(u"0.5", u"0.5", u"90"), true);
    const TreeItem a = add(NODE_MARK_TEXT, text(u"0.2", u"0.3", u"0"), true);
    const TreeItem b = add(NODE_MARK_TEXT, text(u"0.7", u"0.8", u"0"), true);
    const TreeItem unmarked = add(NODE_MARK_TEXT, text(u"0.9", u"0.9", u"0"), false);
    tree().SetSelectedItem(reference);
    const QString before = job();
    m_doc.SetModifiedFlag(false);

    tree().AlignSelected(m_doc, 0);
    EXPECT_EQ(position(a), u"0.200 0.500 C"_qs);
    EXPECT_EQ(position(b), u"0.700 0.500 C"_qs);
    EXPECT_EQ(position(reference), u"0.500 0.500 C"_qs);
    EXPECT_EQ(position(unmarked), u"0.9 0.9 L"_qs);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(tree().ClickPoint(), QPoint(500, 500));

    m_doc.OnEditUndo();
    EXPECT_EQ(job(), before);
}

TEST_F(MarkCommandsTest, AlignmentToATextRotatedBy0PutsTheMarksOnTheVerticalLineThroughIt)
{
    const TreeItem reference = add(NODE_MARK_TEXT, text(u"0.5", u"0.5", u"0"), false);
    const TreeItem a = add(NODE_MARK_TEXT, text(u"0.2", u"0.3", u"45"), true);
    const TreeItem logo = add(NODE_MARK_LOGO, u"Star,1.0,1.0,0.3,0.3,0,0,0,0,0"_qs, true);
    tree().SetSelectedItem(reference);

    tree().AlignSelected(m_doc, 1);
    EXPECT_EQ(position(a), u"0.500 0.300 L"_qs);
    EXPECT_EQ(field(logo, LOGO_FIELD_X), u"0.3"_qs) << "a logo keeps its place";

    tree().AlignSelected(m_doc, -1);
    EXPECT_EQ(position(a), u"0.500 0.300 R"_qs);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

// A reference without a position (a Delay) is reported and the previous reference point is used;
// without a caret node the previous reference, or a later click in the preview, is used.
TEST_F(MarkCommandsTest, ReferenceWithoutAPositionKeepsThePreviousPoint)
{
    const TreeItem reference = add(NODE_MARK_TEXT, text(u"0.4", u"0.5", u"0"), false);
    const TreeItem delay = add(NODE_DELAY, u"500"_qs, false);
    const TreeItem a = add(NODE_MARK_TEXT, text(u"0.2", u"0.3", u"0"), true);
    tree().SetSelectedItem(reference);
    tree().AlignSelected(m_doc, 1);
    EXPECT_EQ(position(a), u"0.400 0.300 L"_qs);

    tree().SetSelectedItem(delay);
    tree().GetItemNode(a)->SetText(text(u"0.9", u"0.3", u"0"));
    tree().AlignSelected(m_doc, 1);
    EXPECT_EQ(m_dialogs.messages(), QStringList{g_language.GetString(307)});
    EXPECT_EQ(position(a), u"0.400 0.300 L"_qs);

    // A left click on empty preview space at view (100, 200); the view shows the field at half size.
    m_doc.SetMachineExtent({1000, 1000});
    m_doc.SetViewExtent({500, 500});
    m_doc.SetScrollPosition({50, 0});
    EmptyPreview preview(m_doc);
    tree().OnViewLButton(preview, false, {100, 200});
    EXPECT_EQ(tree().ClickPoint(), QPoint(300, 400)) << "machine steps of the scrolled point";
    tree().SetItemSelected(a, true); // the click on empty space took the mark away
    tree().SetSelectedItem(TreeItem());
    tree().AlignSelected(m_doc, 1);
    EXPECT_EQ(position(a), u"0.300 0.300 L"_qs);
}

TEST_F(MarkCommandsTest, ToolbarCommandsFollowTheirRights)
{
    DenyingRights rights;
    const platform::ServiceRegistration installed = platform::Service<AccessRights>::Lend(rights);
    const TreeItem reference = add(NODE_MARK_TEXT, text(u"0.5", u"0.5", u"0"), false);
    const TreeItem a = add(NODE_MARK_TEXT, text(u"0.2", u"0.3", u"0"), true);
    tree().SetSelectedItem(reference);
    rights.m_denied = {ID_ALIGN_LEFT, ID_ALIGN_CENTER, ID_ALIGN_RIGHT, ID_ROTATE};
    const QString before = job();
    for (int id : {ID_ALIGN_LEFT, ID_ALIGN_CENTER, ID_ALIGN_RIGHT})
        EXPECT_TRUE(m_doc.OnCommand(id));
    m_doc.OnRotate(false);
    EXPECT_EQ(job(), before);

    rights.m_denied.clear();
    const struct {
        int id;
        const char16_t *justify;
    } cases[] = {{ID_ALIGN_LEFT, u"L"}, {ID_ALIGN_CENTER, u"C"}, {ID_ALIGN_RIGHT, u"R"}};
    for (const auto &c : cases) {
        EXPECT_TRUE(m_doc.OnCommand(c.id));
        EXPECT_EQ(position(a), u"0.500 0.300 "_qs + QString::fromUtf16(c.justify));
    }
    m_doc.OnRotate(true);
    EXPECT_EQ(field(a, TEXT_FIELD_ROTATE), u"-15.0"_qs);
}

} // namespace
