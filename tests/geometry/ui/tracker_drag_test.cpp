// A tracker dragged on a real widget with mouse and key events: the node's fields follow the
// drag, Esc and the right button cancel it.
#include "geometry/graphic_node.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/ui/tracker_drag.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "model/preview_painter.h"
#include "platform/service.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

using namespace geometry;

// A preview widget scrolled by (10, 20) that runs drags with the widget helper.
class View : public QWidget, public model::PreviewContext {
public:
    // Sized at 400 by 400 so that every view point the tests send, shifted by kScroll, lands
    // inside the widget: (160, 260), for one, arrives at (150, 240).
    explicit View(model::CKavelDoc &doc) : m_doc(doc) { resize(400, 400); }

    void Invalidate() override {}
    model::CKavelDoc *GetDocument() override { return &m_doc; }
    // The drag helper gets the same kScroll that sendMouse subtracts, so the view points named in
    // the tests and the node's own coordinates stay in step.
    bool RunDrag(model::PreviewDrag &drag) override { return geometry::ui::RunTrackerDrag(*this, kScroll, drag); }
    // Every phase is kept in order, so tests can check that the first is Begin and whether the
    // last is End.
    void TrackFeedback(model::CSeq::TrackPhase phase, const QRect &) override { m_phases.push_back(phase); }
    void SetTrackCursor(int cursor) override { setCursor(geometry::ui::TrackCursorShape(cursor)); }
    void ShowRubberBand(const std::optional<QRect> &) override {}

    static constexpr QPoint kScroll{10, 20};
    std::vector<model::CSeq::TrackPhase> m_phases;

private:
    model::CKavelDoc &m_doc;
};

// Turns a view point into a widget point by taking off the scroll: (150, 250) becomes (140, 230).
// sendEvent delivers it at once, inside whatever event loop is running.
void sendMouse(QWidget &widget, QEvent::Type type, QPoint viewPoint, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = viewPoint - View::kScroll;
    QMouseEvent event(type, local, widget.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

class TrackerDragTest : public ::testing::Test {
protected:
    // Every drag test runs against this document and the shown widget built here; TearDown clears
    // the dot radii afterwards.
    TrackerDragTest()
    {
        // One view unit per step, 100 steps per length unit (0.01 a step).
        m_doc.SetMachineGeometry({10000, 10000, 0, 0, 100 * 0x10000, 100 * 0x10000, 0, 0});
        // Both extents match the 10000-step geometry above, so no step or view point used here
        // falls outside them.
        m_doc.SetMachineExtent({10000, 10000});
        m_doc.SetViewExtent({10000, 10000});
        m_view.show();
    }
    // Clears the dot radii after each test, so no test starts with radii left by another.
    void TearDown() override { SetDotRadii({}); }

    // Presses at `from` (view coordinates) and lets `during` work while the drag runs.
    bool drag(model::CItem &item, QPoint from, const std::function<void()> &during)
    {
        // A zero timer runs `during` only once an event loop turns, and Track runs one while the
        // drag lasts; sending the events before the call would deliver them before any drag had
        // started.
        QTimer::singleShot(0, during);
        return model::AsSeqNode(&item)->Track(m_view, from);
    }

    testing_support::RecordingDialogs m_dialogs;
    platform::ServiceRegistration m_factory =
        platform::Service<model::GraphicNodeFactory>::Install(MakeGraphicNodeFactory());
    model::CKavelDoc m_doc;
    View m_view{m_doc};
    model::NullPreviewPainter m_painter;
};

TEST_F(TrackerDragTest, ThePointFollowsTheMouseUntilRelease)
{
    const auto path = model::CreateNode(model::NODE_PATH_THRU, u"1.0,2.0,45,3"_qs);
    // Draw must succeed before the node is asked for a cursor or tracked.
    ASSERT_TRUE(model::AsSeqNode(path.get())->Draw(m_painter, &m_doc, true));
    QPoint cursorFor(100, 200);
    EXPECT_TRUE(model::AsSeqNode(path.get())->SetTrackCursor(m_view, cursorFor, model::kHitClientArea));
    EXPECT_EQ(m_view.cursor().shape(), Qt::SizeAllCursor);
    EXPECT_TRUE(drag(*path, {100, 200}, [this] {
        sendMouse(m_view, QEvent::MouseMove, {130, 210}, Qt::NoButton, Qt::LeftButton);
        sendMouse(m_view, QEvent::MouseMove, {150, 250}, Qt::NoButton, Qt::LeftButton);
        sendMouse(m_view, QEvent::MouseButtonRelease, {150, 250}, Qt::LeftButton, Qt::NoButton);
    }));
    // The mouse moved from (100, 200) to (150, 250): 50 view units is 50 steps, and at 0.01 a step
    // that is 0.5, so 1.0 becomes 1.500 and 2.0 becomes 2.500. The angle 45 and the last field
    // stay as they were.
    EXPECT_EQ(path->GetText(), u"1.500,2.500,45,3"_qs);
    EXPECT_EQ(m_view.m_phases.front(), model::CSeq::TrackPhase::Begin);
    EXPECT_EQ(m_view.m_phases.back(), model::CSeq::TrackPhase::End);
    // A finished drag leaves no widget holding the mouse.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(TrackerDragTest, EscapeAndTheRightButtonCancel)
{
    const std::function<void(QWidget &)> cancels[] = {
        [](QWidget &w) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&w, &key);
        },
        [](QWidget &w) { sendMouse(w, QEvent::MouseButtonPress, {160, 260}, Qt::RightButton, Qt::LeftButton | Qt::RightButton); },
    };
    for (const auto &cancel : cancels) {
        const auto path = model::CreateNode(model::NODE_PATH_THRU, u"1.0,2.0,45,3"_qs);
        ASSERT_TRUE(model::AsSeqNode(path.get())->Draw(m_painter, &m_doc, true));
        m_view.m_phases.clear();
        // The drag's return value is not checked here, only that the node's text is unchanged and
        // that no End phase came.
        drag(*path, {100, 200}, [&] {
            sendMouse(m_view, QEvent::MouseMove, {150, 250}, Qt::NoButton, Qt::LeftButton);
            cancel(m_view);
            // Anything after the cancel belongs to no drag.
            sendMouse(m_view, QEvent::MouseButtonRelease, {150, 250}, Qt::LeftButton, Qt::NoButton);
        });
        EXPECT_EQ(path->GetText(), u"1.0,2.0,45,3"_qs);
        EXPECT_NE(m_view.m_phases.back(), model::CSeq::TrackPhase::End);
    }
}

TEST_F(TrackerDragTest, NoDragWhileAnotherWidgetHoldsTheMouse)
{
    QWidget other;
    other.show();
    // Another widget holds the mouse grab before the node is tracked.
    other.grabMouse();
    const auto path = model::CreateNode(model::NODE_PATH_THRU, u"1.0,2.0,45,3"_qs);
    ASSERT_TRUE(model::AsSeqNode(path.get())->Draw(m_painter, &m_doc, true));
    // Track still reports the hit, yet no drag runs: the text stays the same and no phase is
    // recorded.
    EXPECT_TRUE(model::AsSeqNode(path.get())->Track(m_view, {100, 200})); // a hit, but no drag
    EXPECT_EQ(path->GetText(), u"1.0,2.0,45,3"_qs);
    EXPECT_TRUE(m_view.m_phases.empty());
    other.releaseMouse();
}

} // namespace
