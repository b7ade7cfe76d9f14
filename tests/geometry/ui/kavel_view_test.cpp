// The job view on a real widget: zoom steps, the head marker, jogging by dragging the head,
// picking a point, the rulers' labels and the drawing of a job at three zooms.
#include "geometry/graphic_node.h"
#include "geometry/track_xfrm.h"
#include "geometry/ui/align_button.h"
#include "geometry/ui/kavel_view.h"
#include "geometry/ui/ruler_wnd.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "platform/service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using geometry::ui::CAlignBtn;
using geometry::ui::CKavelView;

constexpr int kUnit = 65536;

struct Move {
    int x, y, z, w;
    bool stop;
    bool operator==(const Move &) const = default;
};

void SendMouse(QWidget &widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget.mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void SendKey(QWidget &widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The placeholder machine's field: 2000 x 2000 steps over 4.0 x -4.0 units (machine Y 0 at
// the top), in a pane whose view has a 400 x 300 client area.
class KavelViewTest : public ::testing::Test {
protected:
    KavelViewTest()
    {
        m_doc.SetMachineGeometry({2000, 2000, 0, 0, 4 * kUnit, -4 * kUnit, 0, 0});
        m_view = new CKavelView(m_doc);
        m_pane.reset(m_view->Pane());
        m_pane->show();
        const int strip = m_view->Ruler()->StripWidth();
        m_pane->resize(400 + strip, 300 + strip);
        m_view->ZoomReset();
        m_view->SetHeadMover([this](int x, int y, int z, int w, bool stop) {
            m_moves.push_back({x, y, z, w, stop});
            return m_movesWork;
        });
    }

    QWidget &viewport() { return *m_view->viewport(); }
    // The field as the view paints it.
    QImage render()
    {
        QImage image(m_view->FieldSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        m_view->Render(painter, image.rect());
        return image;
    }
    // A client point of the view for a machine point.
    QPoint client(QPoint machine) { return m_doc.MachineToView(machine, true); }

    // Presses the left button at `press` (client coordinates) with `after` run once the press
    // has started whatever it starts.
    void pressWith(QPoint press, const std::function<void()> &after)
    {
        QTimer::singleShot(0, after);
        SendMouse(viewport(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    }
    // Runs `events` once a loop started next (a jog or pick called directly) is running.
    static void Later(const std::function<void()> &events) { QTimer::singleShot(0, events); }

    model::CKavelDoc m_doc;
    std::unique_ptr<QWidget> m_pane;
    CKavelView *m_view = nullptr;
    std::vector<Move> m_moves;
    bool m_movesWork = true;
};

TEST_F(KavelViewTest, ZoomStepsFitTheFieldFirstAndStopAtBothEnds)
{
    EXPECT_EQ(m_view->FieldSize(), QSize(300, 300));
    EXPECT_FALSE(m_view->CanZoomOut());
    QSignalSpy changes(m_view, &CKavelView::zoomChanged);
    const int sides[] = {450, 750, 1200, 1800, 2400, 3600};
    for (const int side : sides) {
        ASSERT_TRUE(m_view->CanZoomIn());
        m_view->ZoomIn();
        EXPECT_EQ(m_view->FieldSize(), QSize(side, side));
        EXPECT_TRUE(m_view->CanZoomOut());
    }
    EXPECT_FALSE(m_view->CanZoomIn());
    m_view->ZoomIn();
    EXPECT_EQ(m_view->ZoomIndex(), 6);
    m_view->ZoomOut();
    EXPECT_EQ(m_view->ZoomIndex(), 5);
    m_view->ZoomReset();
    EXPECT_EQ(m_view->ZoomIndex(), 0);
    EXPECT_EQ(m_view->FieldSize(), QSize(300, 300));
    EXPECT_EQ(changes.count(), 8);
}

TEST_F(KavelViewTest, FieldDirectionsFollowTheSignsOfTheFieldSizes)
{
    const struct {
        int fieldX, fieldY;
        QPoint machineZero;
    } cases[] = {{4, -4, {0, 0}}, {4, 4, {0, 300}}, {-4, 4, {300, 300}}, {-4, -4, {300, 0}}};
    for (const auto &c : cases) {
        m_doc.SetMachineGeometry({2000, 2000, 0, 0, c.fieldX * kUnit, c.fieldY * kUnit, 0, 0});
        m_view->ZoomReset();
        EXPECT_EQ(client({0, 0}), c.machineZero) << c.fieldX << " x " << c.fieldY;
    }
}

TEST_F(KavelViewTest, TheHeadMarkerMovesOnlyForANewXy)
{
    EXPECT_EQ(m_view->HeadPoint(), QPoint(-100, -100));
    m_view->MoveHeadMarker(1000, 500, 1, 2);
    EXPECT_EQ(m_view->HeadPoint(), QPoint(1000, 500));
    const QRect box = m_view->HeadMarkerRect();
    EXPECT_EQ(box.topLeft() + QPoint(box.width() / 2, box.height() / 2), client({1000, 500}));
    m_view->MoveHeadMarker(1000, 500, 7, 8);
    EXPECT_EQ(m_view->HeadPoint(), QPoint(1000, 500));

    // The new Z and W go with the next jog.
    QPoint end(1000, 500);
    Later([&] { SendMouse(viewport(), QEvent::MouseButtonRelease, client({400, 600}), Qt::LeftButton, {}); });
    ASSERT_TRUE(m_view->JogByDrag(end));
    EXPECT_EQ(m_moves, (std::vector<Move>{{400, 600, 7, 8, true}}));
    EXPECT_EQ(end, QPoint(400, 600));
}

TEST_F(KavelViewTest, DraggingTheHeadJogsTheMachineAndReleaseStopsIt)
{
    m_view->MoveHeadMarker(1000, 1000, 0, 0);
    const QRect box = m_view->HeadMarkerRect();
    QSignalSpy started(m_view, &CKavelView::headJogStarted);
    QSignalSpy moved(m_view, &CKavelView::mouseMoved);
    // A press on the box's border is the tree's; it starts no jog.
    pressWith(box.topLeft(), [&] { SendMouse(viewport(), QEvent::MouseButtonRelease, box.topLeft(), Qt::LeftButton, {}); });
    EXPECT_EQ(started.count(), 0);

    pressWith(box.center(), [&] {
        SendMouse(viewport(), QEvent::MouseMove, client({1200, 800}), Qt::NoButton, Qt::LeftButton);
        SendMouse(viewport(), QEvent::MouseMove, client({0, 0}) - QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
        SendMouse(viewport(), QEvent::MouseButtonRelease, client({300, 200}), Qt::LeftButton, {});
    });
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(m_moves, (std::vector<Move>{{1200, 800, 0, 0, false}, {0, 0, 0, 0, false}, {300, 200, 0, 0, true}}));
    EXPECT_EQ(m_doc.MousePoint(), QPoint(300, 200));
    ASSERT_GE(moved.count(), 3);
    EXPECT_EQ(moved.last().at(0).toPoint(), QPoint(300, 200));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(KavelViewTest, EscARefusedMoveAndABusyMouseEndTheJog)
{
    // Before any position report the jog carries Z and W of -1; Esc sends no last move.
    QPoint end(5, 5);
    Later([&] {
        SendMouse(viewport(), QEvent::MouseMove, client({100, 100}), Qt::NoButton, Qt::LeftButton);
        SendKey(viewport(), Qt::Key_Escape);
    });
    ASSERT_TRUE(m_view->JogByDrag(end));
    EXPECT_EQ(m_moves, (std::vector<Move>{{100, 100, -1, -1, false}}));
    EXPECT_EQ(end, QPoint(100, 100));

    m_moves.clear();
    m_movesWork = false;
    Later([&] {
        SendMouse(viewport(), QEvent::MouseMove, client({200, 100}), Qt::NoButton, Qt::LeftButton);
        SendMouse(viewport(), QEvent::MouseMove, client({300, 100}), Qt::NoButton, Qt::LeftButton);
        SendMouse(viewport(), QEvent::MouseButtonRelease, client({300, 100}), Qt::LeftButton, {});
    });
    ASSERT_TRUE(m_view->JogByDrag(end));
    EXPECT_EQ(m_moves.size(), 1u);

    QWidget other;
    other.show();
    other.grabMouse();
    QPoint untouched(7, 7);
    EXPECT_FALSE(m_view->JogByDrag(untouched));
    other.releaseMouse();
    EXPECT_EQ(untouched, QPoint(7, 7));
}

TEST_F(KavelViewTest, APickStartsAtTheTextsPointInAScrolledViewAndWritesWhereItEnded)
{
    m_view->ZoomIn();
    m_view->ZoomIn();
    m_view->horizontalScrollBar()->setValue(200);
    m_view->verticalScrollBar()->setValue(100);
    QString x = "2.000";
    QString y = "1.000";
    // 250 %: 3 view pixels for 8 steps.
    QPoint cursorAtStart;
    QTimer::singleShot(0, [&] {
        cursorAtStart = QCursor::pos();
        SendMouse(viewport(), QEvent::MouseButtonRelease, client({1504, 248}), Qt::LeftButton, {});
    });
    m_view->PickPoint(x, y);
    EXPECT_EQ(cursorAtStart, viewport().mapToGlobal(client({1000, 500})));
    EXPECT_EQ(x, "3.008");
    EXPECT_EQ(y, "0.496");
    EXPECT_EQ(m_moves, (std::vector<Move>{{1504, 248, -1, -1, true}}));
}

TEST_F(KavelViewTest, RulerLabelsFollowTheZoom)
{
    // The strips run over the pane (400 and 300 pixels plus a strip) as far as the field goes.
    const struct {
        QStringList top, left;
    } expected[] = {
        {{"0", "1", "2", "3", "4"}, {"0", "1", "2", "3", "4"}}, // 300 pixels for 4 units
        {{"0", "1", "2", "3"}, {"0", "1", "2"}},               // 450
        {{"0", "1", "2"}, {"0", "1"}},                         // 750
    };
    for (int zoom = 0; zoom < 3; ++zoom) {
        SCOPED_TRACE(zoom);
        for (const bool horizontal : {true, false}) {
            QStringList labels;
            for (const auto &tick : m_view->Ruler()->Ticks(horizontal))
                if (!tick.label.isEmpty())
                    labels << tick.label;
            EXPECT_EQ(labels, horizontal ? expected[zoom].top : expected[zoom].left) << (horizontal ? "top" : "left");
        }
        m_view->ZoomIn();
    }
    // Scrolled to the far corner, the rulers start where the view does.
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
    const auto left = m_view->Ruler()->Ticks(false);
    ASSERT_FALSE(left.empty());
    EXPECT_GT(left.front().position, 2 * kUnit);
    EXPECT_LE(left.back().position, 4 * kUnit);
}

TEST_F(KavelViewTest, PressesBesideTheHeadGoToTheJobTree)
{
    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelTree &tree = *m_doc.GetTreeView();
    tree.AddNode({}, model::NODE_ROOT, "Root,S,,0,0.00");
    const model::TreeItem symbol = tree.AddNode({}, model::NODE_MARK_2D, "AUTO,BEST,K4,0.1,0.000,2.0,2.0,0,0,0,F,");
    tree.AddNode({}, model::NODE_END, "");
    m_view->ZoomIn();
    m_view->horizontalScrollBar()->setValue(50);
    viewport().repaint(); // the drawing places the symbol's tracker
    auto *tracker = dynamic_cast<geometry::CTrackXfrm *>(tree.GetSeqNode(symbol)->GetTracker());
    ASSERT_NE(tracker, nullptr);
    const QPoint centre = QPoint((tracker->m_rect.left + tracker->m_rect.right) / 2,
                                 (tracker->m_rect.top + tracker->m_rect.bottom) / 2) - QPoint(50, 0);

    pressWith(centre, [&] { SendMouse(viewport(), QEvent::MouseButtonRelease, centre, Qt::LeftButton, {}); });
    EXPECT_TRUE(tree.IsItemSelected(symbol));

    QSignalSpy menus(m_view, &CKavelView::contextMenuRequested);
    SendMouse(viewport(), QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
    SendMouse(viewport(), QEvent::MouseButtonRelease, centre, Qt::RightButton, {});
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.first().at(0).value<model::TreeItem>(), symbol);
    EXPECT_EQ(m_doc.InsertPoint(), m_doc.ViewToMachine(centre, true));
    EXPECT_TRUE(m_moves.empty());
}

TEST_F(KavelViewTest, ARubberBandIsOutlinedOverTheFieldWhileItIsDragged)
{
    // The shaded pixels from `from` to `to` (a row or a column).
    const auto shaded = [](const QImage &image, QPoint from, QPoint to) {
        int n = 0;
        for (QPoint p = from; p.x() <= to.x() && p.y() <= to.y(); p += (to.y() == from.y() ? QPoint(1, 0) : QPoint(0, 1)))
            n += image.pixel(p) != qRgb(255, 255, 255);
        return n;
    };
    const QPoint press(60, 50);
    const QPoint to(160, 120);
    QImage during;
    pressWith(press, [&] {
        SendMouse(viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        during = render();
        SendMouse(viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, {});
    });
    ASSERT_FALSE(during.isNull());
    // A dashed outline along each side (the right and bottom ones just beyond the last point
    // inside), nothing inside.
    const QPoint far = to + QPoint(1, 1);
    EXPECT_GT(shaded(during, press, {far.x(), press.y()}), 40);
    EXPECT_GT(shaded(during, {press.x(), far.y()}, far), 40);
    EXPECT_GT(shaded(during, press, {press.x(), far.y()}), 25);
    EXPECT_GT(shaded(during, {far.x(), press.y()}, far), 25);
    EXPECT_EQ(shaded(during, {press.x() + 2, 85}, {to.x() - 2, 85}), 0);
    // Released, the band is gone.
    EXPECT_EQ(shaded(render(), press, {to.x(), press.y()}), 0);
}

// While a mark is dragged, every paint outlines it where the mouse has taken it; released, the
// outline is gone and the mark stands there.
TEST_F(KavelViewTest, TheOutlineFollowsAMarkWhileItIsDragged)
{
    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelTree &tree = *m_doc.GetTreeView();
    tree.AddNode({}, model::NODE_ROOT, "Root,S,,0,0.00");
    const model::TreeItem symbol = tree.AddNode({}, model::NODE_MARK_2D, "AUTO,BEST,K4,0.1,0.000,1.0,1.0,0,0,0,F,");
    tree.AddNode({}, model::NODE_END, "");
    render(); // the drawing places the symbol's tracker
    auto *tracker = dynamic_cast<geometry::CTrackXfrm *>(tree.GetSeqNode(symbol)->GetTracker());
    ASSERT_NE(tracker, nullptr);
    const geometry::ViewRect box = geometry::NormalizedRect(tracker->m_rect);
    const QPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    const QPoint shift(40, 30);
    // The pixels of a drag's outline along a row of the field.
    const auto outlined = [](const QImage &image, int y, int from, int to) {
        int n = 0;
        for (int x = from; x <= to; ++x)
            n += image.pixel(x, y) == QColor(Qt::darkGray).rgb();
        return n;
    };
    const int width = box.right - box.left;
    std::vector<QImage> during;
    pressWith(centre, [&] {
        SendMouse(viewport(), QEvent::MouseMove, centre + shift / 2, Qt::NoButton, Qt::LeftButton);
        during.push_back(render());
        SendMouse(viewport(), QEvent::MouseMove, centre + shift, Qt::NoButton, Qt::LeftButton);
        during.push_back(render());
        SendMouse(viewport(), QEvent::MouseButtonRelease, centre + shift, Qt::LeftButton, {});
    });
    ASSERT_EQ(during.size(), 2u);
    for (std::size_t i = 0; i < during.size(); ++i) {
        const QPoint at = shift * int(i + 1) / 2;
        EXPECT_GT(outlined(during[i], box.top + at.y(), box.left + at.x(), box.right + at.x()), width / 3) << i;
        EXPECT_GT(outlined(during[i], box.bottom + at.y(), box.left + at.x(), box.right + at.x()), width / 3) << i;
        // Only one outline: none is left where the mark was, nor where the mouse was before.
        EXPECT_EQ(outlined(during[i], box.top, 0, during[i].width() - 1), 0) << i;
        if (i > 0) {
            EXPECT_EQ(outlined(during[i], box.top + shift.y() / 2, 0, during[i].width() - 1), 0);
        }
    }
    const QImage after = render();
    for (int y = 0; y < after.height(); ++y)
        ASSERT_EQ(outlined(after, y, 0, after.width() - 1), 0) << y;
    // The fields hold the move to a step; the view shows it to a pixel.
    EXPECT_NEAR(NormalizedRect(tracker->m_rect).left, box.left + shift.x(), 1);
    EXPECT_NEAR(NormalizedRect(tracker->m_rect).top, box.top + shift.y(), 1);
    EXPECT_TRUE(m_moves.empty());
}

TEST(AlignButtonTest, APressAsksForOnePickWithTheMouseFree)
{
    QWidget dialog;
    auto *button = new CAlignBtn(&dialog);
    dialog.show();
    int picks = 0;
    QObject::connect(button, &CAlignBtn::PickPosition, [&] {
        ++picks;
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_FALSE(button->isDown());
    });
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(button->property("kavelId").toInt(), 1158);
}

} // namespace
