// The rotated rectangle tracker: its rotation, handles, hit tests, cursors, resize rules and
// drag, computed without a window.
#include "geometry/track_xfrm.h"
#include "scripted_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using namespace geometry;
using geometry_test::ScriptedView;
using Step = ScriptedView::Step;

// A tracker as the graphic marks use it, turned by `degrees` (machine sense, Y up) about
// `centre`.
CTrackXfrm MarkTracker(const ViewRect &rect, double degrees = 0, QPoint centre = {})
{
    CTrackXfrm t;
    t.m_nAppearance = CTrackXfrm::HATCHED_BORDER | CTrackXfrm::RESIZE_OUTSIDE;
    t.m_rect = rect;
    t.m_ptCentre = centre;
    const double radians = degrees * 3.14159265358979 / 180.0;
    t.m_fCos = float(std::cos(radians));
    t.m_fSin = float(-std::sin(radians));
    return t;
}

TEST(TrackXfrmRotation, TurnsAboutTheCentreAndBack)
{
    const struct {
        double degrees;
        QPoint in;
        QPoint out; // in view coordinates (Y down): a machine turn to the left turns up here
    } cases[] = {
        {0, {130, 80}, {130, 80}},
        {90, {130, 80}, {130, 20}},
        {180, {130, 80}, {70, 20}},
        {30, {200, 50}, {186, 0}}, // (100, 0) from the centre: 86.6 right, 50 up
        {-90, {100, 80}, {70, 50}},
    };
    for (const auto &c : cases) {
        const CTrackXfrm t = MarkTracker({}, c.degrees, {100, 50});
        EXPECT_EQ(t.Transform(c.in), c.out) << c.degrees;
        const QPoint back = t.InverseTransform(c.out);
        EXPECT_LE(std::abs(back.x() - c.in.x()) + std::abs(back.y() - c.in.y()), 1) << c.degrees;
    }
}

TEST(TrackXfrmHandles, MaskAndSizeFollowTheRectangle)
{
    EXPECT_EQ(MarkTracker({0, 0, 20, 20}).GetHandleMask(), 0xFFu);
    EXPECT_EQ(MarkTracker({0, 0, 19, 19}).GetHandleMask(), 0x0Fu);
    EXPECT_EQ(MarkTracker({0, 0, 20, 19}).GetHandleMask(), 0x5Fu);
    // Handles grow outside, so a narrow box keeps full handles; drawn inside they shrink.
    CTrackXfrm inside = MarkTracker({0, 0, 6, 40});
    EXPECT_EQ(inside.GetHandleSize(inside.m_rect), QSize(5, 5));
    inside.m_nAppearance = CTrackXfrm::RESIZE_INSIDE;
    EXPECT_EQ(inside.GetHandleSize(inside.m_rect), QSize(3, 5));
}

TEST(TrackXfrmHitTest, HandlesInsideAndOutsideOfAnUnturnedBox)
{
    // Box 100 x 60 at (100, 100); handles 5 x 5 outside it, the true rectangle 4 wider.
    const CTrackXfrm t = MarkTracker({100, 100, 200, 160});
    EXPECT_EQ(t.GetTrueRect(), (ViewRect{96, 96, 204, 164}));
    const struct {
        QPoint point;
        int hit;
        int cursor;
    } cases[] = {
        {{97, 97}, 0, 0},     {{202, 97}, 1, 1},    {{202, 162}, 2, 2},   {{97, 162}, 3, 3},
        {{150, 97}, 4, 4},    {{202, 130}, 5, 5},   {{150, 162}, 6, 6},   {{97, 130}, 7, 7},
        {{150, 130}, 8, 8},   {{120, 98}, 8, 9},    // on the border between handles
        {{204, 130}, -1, -1}, {{150, 164}, -1, -1}, // the true rectangle is half-open
        {{203, 163}, 2, 2},   {{95, 130}, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(t.HitTest(c.point), c.hit) << c.point.x() << ',' << c.point.y();
        QPoint p = c.point;
        EXPECT_EQ(t.SetCursor(p), c.cursor) << c.point.x() << ',' << c.point.y();
    }
}

TEST(TrackXfrmHitTest, ATurnedBoxIsHitWhereItIsDrawn)
{
    // The box (0, 0)-(100, 40) turned about its left-bottom corner (0, 40).
    for (const double degrees : {0.0, 30.0, 90.0, 180.0}) {
        const CTrackXfrm t = MarkTracker({0, 0, 100, 40}, degrees, {0, 40});
        for (int handle = 0; handle < 8; ++handle) {
            const ViewRect h = t.GetHandleRect(handle);
            const QPoint centre((h.left + h.right) / 2, (h.top + h.bottom) / 2);
            EXPECT_EQ(t.HitTest(t.Transform(centre)), handle) << degrees << " handle " << handle;
        }
        EXPECT_EQ(t.HitTest(t.Transform({50, 20})), CTrackXfrm::kHitInside) << degrees;
        EXPECT_EQ(t.HitTest(t.Transform({50, 80})), CTrackXfrm::kHitNothing) << degrees;
    }
    // Turned a quarter to the left, the box stands left of its corner, its top to the left.
    const CTrackXfrm upright = MarkTracker({0, 0, 100, 40}, 90, {0, 40});
    EXPECT_EQ(upright.HitTest({-20, -10}), CTrackXfrm::kHitInside);
    EXPECT_EQ(upright.HitTest({50, 20}), CTrackXfrm::kHitNothing);
    EXPECT_TRUE(upright.IsInRect(QRect(-40, -60, 41, 101)));
    EXPECT_FALSE(upright.IsInRect(QRect(0, 0, 101, 41)));
}

TEST(TrackXfrmResize, CornersKeepTheAspectSidesChangeOneSize)
{
    const struct {
        ViewRect dragged; // the rectangle as the mouse left it
        int handle;
        bool allowInvert;
        ViewRect expected;
    } cases[] = {
        {{0, 0, 200, 50}, 2, true, {0, 0, 200, 100}},   // wider: the height follows
        {{0, -50, 100, 50}, 1, true, {0, -50, 200, 50}}, // higher: the width follows
        {{-100, 0, 100, 50}, 3, true, {-100, 0, 100, 100}},
        {{0, 0, 300, 50}, 5, true, {0, 0, 300, 50}},   // a side changes one size only
        {{0, 0, 100, 4}, 6, true, {0, 0, 100, 10}},    // not below twice the handle size
        {{0, 0, 100, -30}, 6, true, {0, 0, 100, -30}}, // past the top: flipped
        {{0, 0, 100, -4}, 6, true, {0, 0, 100, -10}},  // flipped, the minimum kept
        {{0, 0, 100, -30}, 6, false, {0, 0, 100, 10}}, // not flipped
        {{0, 0, 300, 200}, 8, true, {0, 0, 300, 200}}, // a move is not adjusted
    };
    for (const auto &c : cases) {
        CTrackXfrm t = MarkTracker(c.dragged);
        t.m_bAllowInvert = c.allowInvert;
        t.AdjustRect(c.handle, QSize(100, 50));
        EXPECT_EQ(t.m_rect, c.expected) << "handle " << c.handle;
    }
}

// A box as large as the highest zoom of a wide field makes: the aspect products pass 32 bits
// and still keep the ratio, in a drag of the box itself and of a group it belongs to.
TEST(TrackXfrmResize, LargeBoxesKeepTheirAspect)
{
    CTrackXfrm t = MarkTracker({0, 0, 200000, 50000});
    t.m_bAllowInvert = true;
    t.AdjustRect(2, QSize(100000, 50000));
    EXPECT_EQ(t.m_rect, (ViewRect{0, 0, 200000, 100000}));
    t.m_rect = {0, -60000, 100000, 50000};
    t.AdjustRect(1, QSize(100000, 50000));
    EXPECT_EQ(t.m_rect, (ViewRect{0, -60000, 220000, 50000}));

    const std::optional<ViewRect> mapped =
        MapRectInGroup({0, 0, 100000, 80000}, {0, 0, 100000, 100000}, {0, 0, 300000, 250000});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, (ViewRect{0, 30000, 300000, 230000}));
}

TEST(TrackXfrmDrag, MovesResizesAndReportsEachStep)
{
    CTrackXfrm t = MarkTracker({100, 100, 200, 160});
    ScriptedView view;
    view.Play({{Step::Move, {160, 140}}, {Step::Move, {170, 150}}, {Step::Release, {170, 150}}});
    EXPECT_TRUE(t.Track(view, {150, 130}, true));
    EXPECT_TRUE(t.m_bKeepAspect);
    EXPECT_EQ(t.m_rect, (ViewRect{120, 120, 220, 180}));
    ASSERT_EQ(view.m_feedback.size(), 4u);
    EXPECT_EQ(view.m_feedback.front().first, model::CSeq::TrackPhase::Begin);
    EXPECT_EQ(FromQRect(view.m_feedback.front().second), (ViewRect{100, 100, 200, 160}));
    EXPECT_EQ(view.m_feedback.back().first, model::CSeq::TrackPhase::End);
    EXPECT_EQ(FromQRect(view.m_feedback.back().second), (ViewRect{120, 120, 220, 180}));

    // A side handle: the aspect is the node's to rewrite.
    view.Play({{Step::Move, {250, 130}}, {Step::Release, {250, 130}}});
    EXPECT_TRUE(t.Track(view, {222, 150}, true));
    EXPECT_FALSE(t.m_bKeepAspect);
    EXPECT_EQ(t.m_rect, (ViewRect{120, 120, 248, 180}));
}

TEST(TrackXfrmDrag, EscapeAReleaseInPlaceOrABusyMouseChangeNothing)
{
    const ViewRect box{100, 100, 200, 160};
    CTrackXfrm t = MarkTracker(box);
    ScriptedView view;
    view.Play({{Step::Move, {180, 180}}, {Step::Cancel, {}}});
    EXPECT_FALSE(t.Track(view, {150, 130}, true));
    EXPECT_EQ(t.m_rect, box);
    EXPECT_NE(view.m_feedback.back().first, model::CSeq::TrackPhase::End);

    view.Play({{Step::Release, {150, 130}}});
    EXPECT_FALSE(t.Track(view, {150, 130}, true));
    EXPECT_EQ(t.m_rect, box);

    view.m_captureHeld = true;
    view.m_feedback.clear();
    view.Play({{Step::Move, {180, 180}}, {Step::Release, {180, 180}}});
    EXPECT_FALSE(t.Track(view, {150, 130}, true));
    EXPECT_TRUE(view.m_feedback.empty());
    EXPECT_FALSE(t.Track(view, {10, 10}, true)); // a miss starts no drag
}

TEST(TrackXfrmDrag, ATurnedBoxFollowsTheMouseOnScreen)
{
    // Turned a quarter to the left about its left-bottom corner: dragging the inside 30 to the
    // right on the screen moves that corner's numbers 30 to the right, which is where the mark's
    // insert point goes.
    CTrackXfrm t = MarkTracker({0, 0, 100, 40}, 90, {0, 40});
    const QPoint grab = t.Transform({50, 20});
    ScriptedView view;
    view.Play({{Step::Move, grab + QPoint(30, 0)}, {Step::Release, grab + QPoint(30, 0)}});
    EXPECT_TRUE(t.Track(view, grab, true));
    EXPECT_EQ(QPoint(t.m_rect.left, t.m_rect.bottom), QPoint(30, 40));
    EXPECT_EQ(t.m_rect.right - t.m_rect.left, 100);
    EXPECT_EQ(t.m_rect.bottom - t.m_rect.top, 40);
}

} // namespace
