// The graphic nodes in the preview: what they draw, where their trackers stand, and the fields
// a drag of a tracker (or of a group) leaves in them.
#include "geometry/graphic_node.h"
#include "geometry/preview_mapping.h"
#include "geometry/stroke_follower.h"
#include "geometry/text_layout.h"
#include "geometry/stroke_thread_state.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/mark_editor.h"
#include "model/node_types.h"
#include "model/preview_painter.h"
#include "platform/service.h"
#include "scripted_view.h"
#include "tests/support/datamatrix_image_readers.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using namespace geometry;
using geometry_test::ScriptedView;
using model::CSeq;
using model::PreviewPen;
using Step = ScriptedView::Step;

class RecordingPainter : public model::PreviewPainter {
public:
    void SetPen(PreviewPen pen) override { m_pen = pen; }
    void DrawPolyline(std::span<const QPoint> points) override
    {
        m_lines.push_back({m_pen, std::vector<QPoint>(points.begin(), points.end())});
    }
    void DrawRect(const QRect &rect) override { m_rects.push_back({m_pen, rect}); }
    void DrawDot(QPoint centre, int, int) override { m_dots.push_back({m_pen, centre}); }
    void DrawPathPoint(QPoint centre) override { m_pathPoints.push_back(centre); }

    int Count(PreviewPen pen) const
    {
        int n = 0;
        for (const auto &line : m_lines)
            n += line.first == pen;
        return n;
    }

    PreviewPen m_pen = PreviewPen::Mark;
    std::vector<std::pair<PreviewPen, std::vector<QPoint>>> m_lines;
    std::vector<std::pair<PreviewPen, QRect>> m_rects;
    std::vector<std::pair<PreviewPen, QPoint>> m_dots;
    std::vector<QPoint> m_pathPoints;
};

constexpr model::Fixed16 kHundred = 100 * 0x10000;

// A field of 100 x 100 length units with 100 steps per unit, shown one view unit per step with
// Y downwards: machine (x, y) is view (x, 10000 - y). One view unit is 0.01 length units.
class GraphicNodeTest : public testing::Test {
protected:
    GraphicNodeTest()
    {
        m_doc.SetMachineGeometry({10000, 10000, 0, 0, kHundred, kHundred, 0, 0});
        m_doc.SetMachineExtent({10000, 10000});
        m_doc.SetViewExtent({10000, -10000});
        m_doc.SetViewOrigin({0, 10000});
    }
    void TearDown() override { SetDotRadii({}); }

    std::unique_ptr<model::CItem> Node(int type, const QString &text) { return model::CreateNode(type, text); }

    static CTrackXfrm &Tracker(model::CItem &item)
    {
        return *dynamic_cast<CTrackXfrm *>(model::AsSeqNode(&item)->GetTracker());
    }

    // Draws the node, then drags from `grab` by `delta`, both in the tracker's unturned frame.
    bool Drag(model::CItem &item, QPoint grab, QPoint delta)
    {
        CSeq &node = *model::AsSeqNode(&item);
        EXPECT_TRUE(node.Draw(m_painter, &m_doc, true)) << m_dialogs.messages().join(u'\n').toStdString();
        const CTrackXfrm &tracker = Tracker(item);
        const QPoint to = tracker.Transform(grab + delta);
        m_view.Play({{Step::Move, to}, {Step::Release, to}});
        return node.Track(m_view, tracker.Transform(grab));
    }

    testing_support::ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::RecordingDialogs m_dialogs;
    platform::ServiceRegistration m_factory =
        platform::Service<model::GraphicNodeFactory>::Install(MakeGraphicNodeFactory());
    model::CKavelDoc m_doc;
    RecordingPainter m_painter;
    ScriptedView m_view{&m_doc};
};

// Simplex 'A', 21 high at (10, 20): 1800 x 2100 steps, its left-bottom corner (and the centre of
// its rotation) at view (1000, 8000).
QString LetterA(const char16_t *rotate)
{
    return u"Simplex,A,21,1,10,20,0,0,"_qs + QString::fromUtf16(rotate) + u",0,Left,F,,0"_qs;
}

TEST_F(GraphicNodeTest, DrawingPlacesTheTrackerOnTheMarkInViewCoordinates)
{
    const auto node = Node(model::NODE_MARK_TEXT, LetterA(u"0"));
    ASSERT_TRUE(model::AsSeqNode(node.get())->Draw(m_painter, &m_doc, false));
    EXPECT_EQ(Tracker(*node).m_rect, (ViewRect{1000, 5900, 2800, 8000}));
    EXPECT_EQ(Tracker(*node).m_ptCentre, QPoint(1000, 8000));
    EXPECT_EQ(m_painter.Count(PreviewPen::Mark), 3); // the three strokes of 'A'
    EXPECT_EQ(m_painter.Count(PreviewPen::TrackerBorder), 0);
    // Selected: the border, eight handles, and the toolbar learns the mark's face and height.
    m_doc.BeginToolbarState();
    ASSERT_TRUE(model::AsSeqNode(node.get())->Draw(m_painter, &m_doc, true));
    EXPECT_EQ(m_painter.Count(PreviewPen::TrackerBorder), 1);
    EXPECT_EQ(m_painter.Count(PreviewPen::TrackerHandle), 8);
    EXPECT_TRUE(model::AsSeqNode(node.get())->HitTest(m_view, {1500, 7000}));
    EXPECT_FALSE(model::AsSeqNode(node.get())->HitTest(m_view, {500, 7000}));
}

TEST_F(GraphicNodeTest, DraggingTheTrackerRewritesTheTextsFields)
{
    const int kInside = CTrackXfrm::kHitInside;
    const struct {
        int handle;
        QPoint delta;         // in the mark's own frame (view units, Y down)
        const char *height;
        double aspect;
        QPoint shift;         // of the left-bottom corner in the mark's own frame
    } cases[] = {
        {0, {-180, 0}, "23.100", 1.0, {-180, 0}},   {1, {180, 0}, "23.100", 1.0, {0, 0}},
        {2, {180, 0}, "23.100", 1.0, {0, 210}},     {3, {-180, 0}, "23.100", 1.0, {-180, 210}},
        {4, {0, -210}, "23.100", 0.909, {0, 0}},    {5, {180, 0}, "21.000", 1.1, {0, 0}},
        {6, {0, 210}, "23.100", 0.909, {0, 210}},   {7, {-180, 0}, "21.000", 1.1, {-180, 0}},
        {kInside, {300, -200}, "21.000", 1.0, {300, -200}},
    };
    const struct {
        const char16_t *field;
        double degrees;
        double tolerance; // a turned frame loses a view unit (0.01) or three to truncation
    } rotations[] = {{u"0", 0, 0.0005}, {u"30", 30, 0.035}, {u"90", 90, 0.0105}, {u"180", 180, 0.0105}};
    for (const auto &r : rotations) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << r.degrees << " degrees, handle " << c.handle);
            const auto node = Node(model::NODE_MARK_TEXT, LetterA(r.field));
            ASSERT_TRUE(model::AsSeqNode(node.get())->Draw(m_painter, &m_doc, true));
            const CTrackXfrm &tracker = Tracker(*node);
            QPoint grab(1900, 6950); // the middle of the box
            if (c.handle != kInside) {
                const ViewRect h = tracker.GetHandleRect(c.handle);
                grab = QPoint((h.left + h.right) / 2, (h.top + h.bottom) / 2);
            }
            ASSERT_TRUE(Drag(*node, grab, c.delta));
            const QString text = node->GetText();
            EXPECT_EQ(model::CountFields(text), 15);
            const double a = r.degrees * 3.14159265358979 / 180;
            const double screenX = std::cos(a) * c.shift.x() + std::sin(a) * c.shift.y();
            const double screenY = std::cos(a) * c.shift.y() - std::sin(a) * c.shift.x();
            EXPECT_NEAR(model::GetField(text, 2).toDouble(), std::atof(c.height), r.tolerance);
            EXPECT_NEAR(model::GetField(text, 3).toDouble(), c.aspect, r.tolerance / 7 + 0.0005);
            EXPECT_NEAR(model::GetField(text, 4).toDouble(), 10 + screenX / 100, r.tolerance);
            EXPECT_NEAR(model::GetField(text, 5).toDouble(), 20 - screenY / 100, r.tolerance);
            if (r.degrees == 0) {
                EXPECT_EQ(model::GetField(text, 2), QString::fromLatin1(c.height));
            }
            EXPECT_EQ(model::GetField(text, 0, 2) + u',' + model::GetField(text, 6, 15),
                      u"Simplex,A,0,0,"_qs + QString::fromUtf16(r.field) + u",0,Left,F,,0,"_qs);
        }
    }
}

TEST_F(GraphicNodeTest, ATurnStepTurnsTheTracker)
{
    const auto node = Node(model::NODE_MARK_TEXT, LetterA(u"0"));
    CSeq &seq = *model::AsSeqNode(node.get());
    seq.RotateStep(false);
    seq.RotateStep(false);
    ASSERT_TRUE(seq.Draw(m_painter, &m_doc, true));
    EXPECT_NEAR(Tracker(*node).m_fCos, std::cos(3.14159265358979 / 6), 1e-6);
    // The box's top-left corner now stands up and to the left of where it stood.
    const QPoint corner = Tracker(*node).Transform({1000, 5900});
    EXPECT_EQ(corner, QPoint(1000 - 1050, 8000 - 1818));
    EXPECT_TRUE(seq.HitTest(m_view, corner + QPoint(300, 300)));
}

TEST_F(GraphicNodeTest, A2dCornerScalesThePitchAPathPointMoves)
{
    const auto code = Node(model::NODE_MARK_2D, u"AUTO,BEST,abc,1.0,0.000,10,20,0.0,0.0,0.0,F,fmt"_qs);
    ASSERT_TRUE(model::AsSeqNode(code.get())->Draw(m_painter, &m_doc, true));
    const ViewRect box = Tracker(*code).m_rect;
    const ViewRect handle = Tracker(*code).GetHandleRect(2);
    ASSERT_TRUE(Drag(*code, {(handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2},
                     {box.right - box.left, 0}));
    EXPECT_EQ(code->GetText(), u"AUTO,BEST,abc,2.000,0.000,10.000,"_qs +
                                   QString::number(20 - double(box.bottom - box.top) / 100, 'f', 3) +
                                   u",0.0,0.0,0.0,F,fmt"_qs);

    // A path point shows its picture on the point at any zoom, and moves without resizing.
    const auto path = Node(model::NODE_PATH_THRU, u"0.5,0.6,45,2"_qs);
    ASSERT_TRUE(model::AsSeqNode(path.get())->Draw(m_painter, &m_doc, false));
    EXPECT_EQ(m_painter.m_pathPoints, std::vector<QPoint>{QPoint(50, 9940)});
    m_doc.SetViewExtent({20000, -20000});
    ASSERT_TRUE(model::AsSeqNode(path.get())->Draw(m_painter, &m_doc, false));
    EXPECT_EQ(m_painter.m_pathPoints.back(), QPoint(100, 9880));
    m_doc.SetViewExtent({10000, -10000});
    ASSERT_TRUE(Drag(*path, {50, 9940}, {100, -100}));
    EXPECT_EQ(path->GetText(), u"1.500,1.600,45,2"_qs);
}

// The view hands a tracker's feedback to every selected node, the dragged one included: that
// one follows its own drag only once.
class FollowingView : public ScriptedView {
public:
    FollowingView(model::CKavelDoc *doc, RecordingPainter &painter) : ScriptedView(doc), m_painter(painter) {}
    void TrackFeedback(CSeq::TrackPhase phase, const QRect &rect) override
    {
        QRect group = rect;
        for (CSeq *node : m_selected)
            node->TrackGroup(m_painter, GetDocument(), phase, group);
    }
    std::vector<CSeq *> m_selected;

private:
    RecordingPainter &m_painter;
};

TEST_F(GraphicNodeTest, TheDraggedNodeIgnoresItsOwnGroupFeedback)
{
    const auto dragged = Node(model::NODE_MARK_TEXT, LetterA(u"0"));
    const auto other = Node(model::NODE_PATH_THRU, u"50,50,0,0"_qs);
    CSeq &seq = *model::AsSeqNode(dragged.get());
    ASSERT_TRUE(seq.Draw(m_painter, &m_doc, true));
    ASSERT_TRUE(model::AsSeqNode(other.get())->Draw(m_painter, &m_doc, true));
    FollowingView view(&m_doc, m_painter);
    view.m_selected = {&seq, model::AsSeqNode(other.get())};
    view.Play({{Step::Move, {2000, 7000}}, {Step::Release, {2000, 7000}}});
    ASSERT_TRUE(seq.Track(view, {1900, 6950}));
    EXPECT_EQ(dragged->GetText(), u"Simplex,A,21.000,1,11.000,19.500,0,0,0,0,Left,F,,0,"_qs);
    EXPECT_EQ(other->GetText(), u"51.000,49.500,0,0"_qs);
}

// A view that paints its node each time it is asked to, as the job view does, keeping the drag
// outlines each paint drew.
class PaintingView : public ScriptedView {
public:
    PaintingView(model::CKavelDoc *doc, CSeq &node) : ScriptedView(doc), m_node(node) {}
    void Invalidate() override
    {
        RecordingPainter painter;
        EXPECT_TRUE(m_node.Draw(painter, GetDocument(), true));
        std::vector<std::vector<QPoint>> outlines;
        for (const auto &[pen, line] : painter.m_lines)
            if (pen == PreviewPen::Feedback)
                outlines.push_back(line);
        m_paints.push_back(outlines);
        m_marks.push_back(painter.Count(PreviewPen::Mark));
    }
    std::vector<std::vector<std::vector<QPoint>>> m_paints; // per paint, its drag outlines
    std::vector<int> m_marks;                               // per paint, the mark strokes drawn

private:
    CSeq &m_node;
};

// While one mark is dragged, each paint shows its outline where the mouse has taken it (turned
// as the mark is), and the mark where its fields still are; after the release the outline is
// gone and the fields have moved.
TEST_F(GraphicNodeTest, TheOutlineFollowsTheMouseWhileOneMarkIsDragged)
{
    for (const char16_t *turn : {u"0", u"30"}) {
        SCOPED_TRACE(QString::fromUtf16(turn).toStdString());
        const auto node = Node(model::NODE_MARK_TEXT, LetterA(turn));
        CSeq &seq = *model::AsSeqNode(node.get());
        ASSERT_TRUE(seq.Draw(m_painter, &m_doc, true));
        const CTrackXfrm &tracker = Tracker(*node);
        const ViewRect box = tracker.m_rect;
        const QPoint grab(1900, 6950);
        const QPoint steps[] = {{100, 50}, {300, -200}};
        std::vector<std::pair<Step, QPoint>> script;
        for (const QPoint &step : steps)
            script.emplace_back(Step::Move, tracker.Transform(grab + step));
        script.emplace_back(Step::Release, tracker.Transform(grab + steps[1]));
        PaintingView view(&m_doc, seq);
        view.Play(script);
        ASSERT_TRUE(seq.Track(view, tracker.Transform(grab)));

        ASSERT_EQ(view.m_paints.size(), 3u); // one per move, one when the drag ended
        for (std::size_t i = 0; i < 2; ++i) {
            // The mouse's movement in the mark's own frame, as the drag turns it back.
            const QPoint shift = tracker.InverseTransform(tracker.Transform(grab + steps[i]))
                                 - tracker.InverseTransform(tracker.Transform(grab));
            const ViewRect moved{box.left + shift.x(), box.top + shift.y(), box.right + shift.x(),
                                 box.bottom + shift.y()};
            const std::array<QPoint, 5> outline = tracker.Outline(moved);
            ASSERT_EQ(view.m_paints[i].size(), 1u) << "paint " << i;
            EXPECT_EQ(view.m_paints[i][0], std::vector<QPoint>(outline.begin(), outline.end())) << "paint " << i;
            EXPECT_EQ(view.m_marks[i], 3) << "paint " << i;
        }
        EXPECT_TRUE(view.m_paints.back().empty());
        EXPECT_NE(node->GetText(), LetterA(turn));
    }
}

class OneFieldEditor : public model::MarkEditor {
public:
    bool EditMarkText(QStringList &fields, model::CKavelTree *) override
    {
        fields[model::TEXT_FIELD_TEXT] = u"edited"_qs;
        return true;
    }
    bool EditMarkLogo(QStringList &, model::CKavelTree *) override { return false; }
    bool EditMark2d(QStringList &, model::CKavelTree *) override { return false; }
    bool EditPathThru(QStringList &, model::CKavelTree *) override { return false; }
};

TEST_F(GraphicNodeTest, ADoubleClickOnTheTrackerEditsTheNode)
{
    OneFieldEditor editor;
    const platform::ServiceRegistration installed = platform::Service<model::MarkEditor>::Lend(editor);
    const auto node = Node(model::NODE_MARK_TEXT, LetterA(u"0"));
    CSeq &seq = *model::AsSeqNode(node.get());
    ASSERT_TRUE(seq.Draw(m_painter, &m_doc, false));
    EXPECT_FALSE(seq.OnDblClk(nullptr, {500, 500}));
    EXPECT_EQ(node->GetText(), LetterA(u"0"));
    EXPECT_TRUE(seq.OnDblClk(nullptr, {1500, 7000}));
    EXPECT_EQ(node->GetText(), u"Simplex,edited,21,1,10,20,0,0,0,0,Left,F,,0,"_qs);
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(GraphicNodeTest, AGroupDragMovesEveryNodeButTheOneBeingTracked)
{
    const auto node = Node(model::NODE_MARK_TEXT, LetterA(u"0"));
    CSeq &seq = *model::AsSeqNode(node.get());
    ASSERT_TRUE(seq.Draw(m_painter, &m_doc, true));
    QRect group(0, 0, 5000, 9000);
    seq.TrackGroup(m_painter, &m_doc, CSeq::TrackPhase::Begin, group);
    QRect moved = group.translated(100, -200);
    seq.TrackGroup(m_painter, &m_doc, CSeq::TrackPhase::Move, moved);
    EXPECT_EQ(m_painter.Count(PreviewPen::Feedback), 1);
    seq.TrackGroup(m_painter, &m_doc, CSeq::TrackPhase::End, moved);
    EXPECT_EQ(node->GetText(), u"Simplex,A,21.000,1.000,11.000,22.000,0,0,0,0,Left,F,,0,"_qs);
}

TEST_F(GraphicNodeTest, AMarkThatCannotBeDrawnIsReportedOnceAndSkipped)
{
    const struct {
        int type;
        const char16_t *text;
    } cases[] = {
        {model::NODE_MARK_2D, u"10x10,ASCII,ABCDEFGHIJKLMNOPQRSTUVWXYZ,1.0,0.000,10,20,0.0,0.0,0.0,F,"},
        // A path point whose position does not evaluate is in error, not drawn as if it had one.
        {model::NODE_PATH_THRU, u"(1.0,2.0,0,0"},
        {model::NODE_MARK_LOGO, u"NoSuchLogo,1,1,0,0,0,0,0,0,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        const auto node = Node(c.type, QString::fromUtf16(c.text));
        CSeq &seq = *model::AsSeqNode(node.get());
        m_painter = {};
        EXPECT_FALSE(seq.Draw(m_painter, &m_doc, false));
        EXPECT_TRUE(node->HasError());
        // The reasons go to the preview, which shows them after its paint; drawing shows nothing.
        const platform::UserMessages reported = m_doc.TakePreviewProblems();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_FALSE(reported.front().text.isEmpty());
        EXPECT_FALSE(seq.Draw(m_painter, &m_doc, false));
        EXPECT_TRUE(m_doc.TakePreviewProblems().empty());
        EXPECT_EQ(node->GetImage(false), model::kErrorImage);
        EXPECT_TRUE(m_painter.m_lines.empty() && m_painter.m_dots.empty() && m_painter.m_pathPoints.empty());
        EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
    }
}

// The placeholder machine's field, 4.0 x 4.0 units of 2000 steps, with X and Y running either
// way (X and Y signs), drawn 800 view units square: a text reads upright and from left to right
// on the screen whichever way the axes run, the preview draws what the machine marks, and each
// mark's tracker lies on what it draws.
class FieldSignTest : public testing::TestWithParam<std::pair<int, int>> {
protected:
    FieldSignTest()
    {
        m_doc.SetMachineGeometry(
            {2000, 2000, 0, 0, GetParam().first * 4 * 0x10000, GetParam().second * 4 * 0x10000, 0, 0});
        UpdateViewMapping(m_doc, QSize(800, 800), QPoint(0, 0));
    }
    void TearDown() override { SetDotRadii({}); }

    // Draws the node selected and returns the points of its marked lines and dots.
    std::vector<QPoint> Draw(model::CItem &item)
    {
        m_painter = {};
        EXPECT_TRUE(model::AsSeqNode(&item)->Draw(m_painter, &m_doc, true)) << m_dialogs.messages().join(u'\n').toStdString();
        std::vector<QPoint> points;
        for (const auto &[pen, line] : m_painter.m_lines)
            if (pen == PreviewPen::Mark)
                points.insert(points.end(), line.begin(), line.end());
        for (const auto &[pen, dot] : m_painter.m_dots)
            if (pen == PreviewPen::Mark)
                points.push_back(dot);
        return points;
    }

    static const CTrackXfrm &tracker(model::CItem &item)
    {
        return *dynamic_cast<CTrackXfrm *>(model::AsSeqNode(&item)->GetTracker());
    }

    // Every point lies on the node's tracker, and the tracker hits in the middle of them.
    void ExpectTrackerHolds(model::CItem &item, const std::vector<QPoint> &points, int margin)
    {
        ASSERT_FALSE(points.empty());
        const QRect box = ToQRect(tracker(item).m_rect).normalized().adjusted(-margin, -margin, margin, margin);
        QRect drawn;
        for (const QPoint &p : points) {
            EXPECT_TRUE(box.contains(p)) << p.x() << "," << p.y();
            drawn |= QRect(p, QSize(1, 1));
        }
        EXPECT_TRUE(model::AsSeqNode(&item)->HitTest(m_view, drawn.center()));
    }

    testing_support::ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::RecordingDialogs m_dialogs;
    platform::ServiceRegistration m_factory =
        platform::Service<model::GraphicNodeFactory>::Install(MakeGraphicNodeFactory());
    model::CKavelDoc m_doc;
    RecordingPainter m_painter;
    ScriptedView m_view{&m_doc};
};

TEST_P(FieldSignTest, ATextReadsUprightAndIsDrawnAsTheMachineMarksIt)
{
    // Simplex 'L': its foot is a line to the right at the bottom of its stem.
    const QString params = u"Simplex,L,1,1,1,1,0,0,0,0,Left,F,,0"_qs;
    const auto node = model::CreateNode(model::NODE_MARK_TEXT, params);
    const std::vector<QPoint> points = Draw(*node);
    ASSERT_EQ(m_painter.Count(PreviewPen::Mark), 2);
    const std::vector<QPoint> &stem = m_painter.m_lines[0].second;
    const std::vector<QPoint> &foot = m_painter.m_lines[1].second;
    ASSERT_EQ(foot.size(), 2u);
    EXPECT_EQ(stem.front().x(), stem.back().x());
    EXPECT_LT(stem.front().y(), stem.back().y()) << "the stem is drawn from the top down";
    EXPECT_EQ(foot.front(), stem.back());
    EXPECT_EQ(foot.back().y(), foot.front().y());
    EXPECT_GT(foot.back().x(), foot.front().x());
    // The text stands on its Y: machine Y 1.0 (500 steps) is the baseline on the screen.
    EXPECT_EQ(foot.front().y(), m_doc.MachineToView({500, 500}, false).y());
    ExpectTrackerHolds(*node, points, 1);

    // The strokes the machine lays out with its own geometry, seen through the view mapping.
    StrokeListPen machine;
    model::EvalContext eval{nullptr, false, {}};
    ASSERT_TRUE(DrawMarkText(machine, params, {m_doc.MarkGeometry(), 0.2}, nullptr, eval));
    std::vector<QPoint> marked;
    for (const DrawnStroke &stroke : machine.MarkedStrokes())
        for (const StepPoint &p : stroke.points)
            marked.push_back(m_doc.MachineToView({p.x, p.y}, false));
    // The preview ends a line where its pen changes; the machine goes on from the same point.
    std::vector<QPoint> drawn = points;
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    EXPECT_EQ(drawn, marked);
}

TEST_P(FieldSignTest, ASymbolsTrackerHoldsItsModules)
{
    const auto node = model::CreateNode(model::NODE_MARK_2D, u"AUTO,BEST,K4,0.08,0.000,1.0,1.0,0.0,0.0,0.0,F,"_qs);
    const std::vector<QPoint> points = Draw(*node);
    // The module dots stand on the module points; the outline runs through the outer ones.
    ExpectTrackerHolds(*node, points, 1);
    // The symbol stands on its X and Y: the finder's solid corner at the bottom left, whichever
    // way the axes run.
    const ViewRect box = tracker(*node).m_rect;
    const QPoint corner = m_doc.MachineToView({500, 500}, false);
    EXPECT_EQ(std::min(box.left, box.right), corner.x());
    EXPECT_EQ(std::max(box.top, box.bottom), corner.y());
}

// The preview shows the part: the symbol it draws reads as its data, never as a mirror image,
// whichever way the axes run and however it is turned.
TEST_P(FieldSignTest, ASymbolReadsUnmirroredInThePreview)
{
    for (const char16_t *turn : {u"0", u"90", u"180"}) {
        SCOPED_TRACE(QString::fromUtf16(turn).toStdString());
        const auto node = model::CreateNode(
            model::NODE_MARK_2D, u"AUTO,ASCII,KM-2D 42,0.08,0.000,1.0,1.0,0.0,0.0,"_qs + QString::fromUtf16(turn) + u",F,"_qs);
        Draw(*node);
        ASSERT_FALSE(m_painter.m_dots.empty());
        std::vector<std::pair<int, int>> dots;
        for (const auto &[pen, dot] : m_painter.m_dots)
            dots.emplace_back(dot.x(), dot.y());
        // 0.08 units of a 4.0 unit field drawn 800 wide: 16 view units from module to module.
        const testing_support::ImageReadings read = testing_support::ReadDotPicture(dots, 16);
        EXPECT_EQ(read.zxing, "KM-2D 42");
        EXPECT_FALSE(read.zxingMirrored);
        EXPECT_EQ(read.libdmtx, "KM-2D 42");
    }
}

INSTANTIATE_TEST_SUITE_P(AxesEitherWay, FieldSignTest,
                         testing::Values(std::pair(1, 1), std::pair(1, -1), std::pair(-1, 1), std::pair(-1, -1)),
                         [](const testing::TestParamInfo<std::pair<int, int>> &info) {
                             return std::string(info.param.first > 0 ? "XRight" : "XLeft")
                                    + (info.param.second > 0 ? "YUp" : "YDown");
                         });

} // namespace
