// The job tree's handling of the preview's mouse over two drawn text marks: selecting with and
// without Ctrl, the rubber band, the right click, the cursor and a group move.
#include "geometry/graphic_node.h"
#include "geometry/stroke_thread_state.h"
#include "model/access_rights.h"
#include "model/kavel_doc.h"
#include "model/mark_fields.h"
#include "model/node_types.h"
#include "model/preview_painter.h"
#include "platform/service.h"
#include "scripted_view.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using geometry_test::ScriptedView;
using model::TreeItem;
using Step = ScriptedView::Step;

class DenyRight : public model::AccessRights {
public:
    explicit DenyRight(int right) : m_right(right) {}
    bool IsAccessAllowed(int commandId) const override { return commandId != m_right; }

private:
    int m_right;
};

// A field of 100 x 100 units shown one view unit per step, Y downwards, scrolled by (1000, 1000):
// Simplex 'A' 21 high at (10, 20) covers view (1000, 5900)-(2800, 8000), the one at (50, 20)
// view (5000, 5900)-(6800, 8000).
class PreviewMouseTest : public testing::Test {
protected:
    PreviewMouseTest()
    {
        m_doc.SetMachineGeometry({10000, 10000, 0, 0, 100 * 0x10000, 100 * 0x10000, 0, 0});
        m_doc.SetMachineExtent({10000, 10000});
        m_doc.SetViewExtent({10000, -10000});
        m_doc.SetViewOrigin({0, 10000});
        m_doc.SetScrollPosition(kScroll);
        model::CKavelTree &tree = *m_doc.GetTreeView();
        tree.AddNode(TreeItem(), model::NODE_ROOT, "Root,S,,0,0.00");
        m_left = tree.AddNode(TreeItem(), model::NODE_MARK_TEXT, "Simplex,A,21,1,10,20,0,0,0,0,Left,F,,0");
        m_right = tree.AddNode(TreeItem(), model::NODE_MARK_TEXT, "Simplex,A,21,1,50,20,0,0,0,0,Left,F,,0");
        tree.AddNode(TreeItem(), model::NODE_END, "");
        model::NullPreviewPainter painter;
        tree.DrawJob(painter, &m_doc);
    }
    void TearDown() override { geometry::SetDotRadii({}); }

    model::CKavelTree &tree() { return *m_doc.GetTreeView(); }
    // A client point for a view point.
    static QPoint Client(QPoint view) { return view - kScroll; }
    bool marked(TreeItem item) { return tree().IsItemSelected(item); }
    bool click(QPoint view, bool ctrl = false) { return tree().OnViewLButton(m_view, ctrl, Client(view)); }

    static constexpr QPoint kScroll{1000, 1000};
    static constexpr QPoint kOnLeft{1500, 7000};
    static constexpr QPoint kOnRight{5500, 7000};
    static constexpr QPoint kEmpty{9000, 3000};

    testing_support::ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::RecordingDialogs m_dialogs;
    platform::ServiceRegistration m_factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelDoc m_doc;
    ScriptedView m_view{&m_doc};
    TreeItem m_left;
    TreeItem m_right;
};

TEST_F(PreviewMouseTest, AClickSelectsTheMarkHitAndCtrlOnlyAdds)
{
    EXPECT_TRUE(click(kOnLeft));
    EXPECT_TRUE(marked(m_left));
    EXPECT_FALSE(marked(m_right));
    EXPECT_EQ(tree().SelectedItem(), m_left);
    EXPECT_TRUE(m_doc.IsModified());

    EXPECT_FALSE(click(kOnRight, true));
    EXPECT_FALSE(click(kOnRight, true));
    EXPECT_TRUE(marked(m_left));
    EXPECT_TRUE(marked(m_right));

    // A plain click on the other mark leaves only that one marked.
    tree().SetItemSelected(m_right, false);
    EXPECT_TRUE(click(kOnRight));
    EXPECT_FALSE(marked(m_left));
    EXPECT_TRUE(marked(m_right));
}

TEST_F(PreviewMouseTest, EmptySpaceClearsTheMarksAndARubberBandSelectsWhatItEncloses)
{
    tree().SetItemSelected(m_left, true);
    tree().SetItemSelected(m_right, true);
    // Released where it was pressed: nothing is selected.
    m_view.Play({{Step::Release, kEmpty}});
    EXPECT_FALSE(click(kEmpty));
    EXPECT_FALSE(marked(m_left));
    EXPECT_FALSE(marked(m_right));

    // From below the right mark up to the left: the left one wholly inside, the right one not.
    // The view outlines the band at each position and takes it away at the end.
    m_view.m_rubberBands.clear();
    m_view.Play({{Step::Move, {3000, 5000}}, {Step::Release, {900, 5800}}});
    EXPECT_FALSE(click({6000, 8100}));
    EXPECT_TRUE(marked(m_left));
    EXPECT_FALSE(marked(m_right));
    EXPECT_EQ(m_view.m_rubberBands,
              (std::vector<std::optional<QRect>>{QRect(QPoint(3000, 5000), QPoint(6000, 8100)),
                                                  QRect(QPoint(900, 5800), QPoint(6000, 8100)), std::nullopt}));

    // Esc drops the band.
    tree().SetItemSelected(m_left, false);
    m_view.Play({{Step::Move, {900, 5800}}, {Step::Cancel, {}}});
    click({3000, 8100});
    EXPECT_FALSE(marked(m_left));
}

TEST_F(PreviewMouseTest, WithoutTheRightAClickDoesNothing)
{
    DenyRight deny(108);
    const platform::ServiceRegistration installed = platform::Service<model::AccessRights>::Lend(deny);
    EXPECT_FALSE(click(kOnLeft));
    EXPECT_FALSE(marked(m_left));
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(PreviewMouseTest, ARightClickMovesTheInsertPointAndNamesTheMarkHit)
{
    EXPECT_EQ(tree().OnViewRButton(m_view, Client(kOnRight)), m_right);
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(5500, 3000));
    EXPECT_TRUE(tree().OnViewRButton(m_view, Client(kEmpty)).IsNull());
    EXPECT_EQ(m_doc.InsertPoint(), QPoint(9000, 7000));
}

TEST_F(PreviewMouseTest, OnlyMarkedNodesSetTheCursor)
{
    EXPECT_FALSE(tree().OnViewSetCursor(m_view, Client(kOnLeft), model::kHitClientArea));
    tree().SetItemSelected(m_left, true);
    EXPECT_TRUE(tree().OnViewSetCursor(m_view, Client(kOnLeft), model::kHitClientArea));
    EXPECT_EQ(m_view.m_cursor, 8); // inside: move
    EXPECT_FALSE(tree().OnViewSetCursor(m_view, Client(kOnRight), model::kHitClientArea));
}

TEST_F(PreviewMouseTest, AGroupMoveShiftsEveryMarkedNode)
{
    tree().SetItemSelected(m_right, true);
    model::NullPreviewPainter painter;
    QRect group(1000, 5900, 1801, 2101);
    tree().OnViewTrackFeedback(painter, &m_doc, model::CSeq::TrackPhase::Begin, group);
    tree().OnViewTrackFeedback(painter, &m_doc, model::CSeq::TrackPhase::End, group.translated(1000, 0));
    const auto fields = [&](TreeItem item) {
        return model::ReadMarkFields(tree().GetItemNode(item)->GetText(), model::TEXT_FIELD_COUNT);
    };
    EXPECT_EQ(fields(m_right)[model::TEXT_FIELD_X].toDouble(), 60.0);
    EXPECT_EQ(fields(m_left)[model::TEXT_FIELD_X].toDouble(), 10.0);
}

} // namespace
