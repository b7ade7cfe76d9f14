// Dragging the job view's head marker moves a simulated controller's head through the machine
// layer.

#include "geometry/ui/kavel_view.h"
#include "geometry/ui/ruler_wnd.h"
#include "machine/machine_norq3.h"
#include "machine/setup.h"
#include "model/kavel_doc.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "tests/e2e/device_host_process.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

namespace {

// Builds a mouse event at a point given in the widget's own coordinates, with the matching global
// point, and delivers it through sendEvent, so the widget has handled it by the time the call
// returns.
void SendMouse(QWidget &widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget.mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The device host serves one simulated unit from a fresh device folder; the test skips when the
// host offers no test controls, since the head's position can only be read back through them.
TEST(HeadJogE2eTest, DraggingTheHeadMarkerMovesTheControllersHead)
{
    testing_support::TempFolder folder;
    const std::filesystem::path devices = folder.filePath("kavelusb").toStdString();
    std::filesystem::create_directory(devices);
    e2e::DeviceHostProcess host(devices, {QStringLiteral("USB1")});
    ASSERT_TRUE(host.started()) << host.output().toStdString();
    if (!host.hasTestControls())
        GTEST_SKIP() << "the device host offers no test controls";

    testing_support::RecordingDialogs dialogs{platform::IDIGNORE};
    platform::UiBridge bridge;
    testing_support::IgnoringWindow window;
    model::ProgramMessages messages{bridge, window};
    machine::CMachineNorq3 machine{&messages, QStringLiteral("USB1"), 0};
    machine.SetDeviceDirectory(devices);
    ASSERT_TRUE(machine.Open());
    const machine::CSetup setup{folder.filePath("KAVELMARK.INI")};

    model::CKavelDoc doc;
    doc.SetMachineGeometry({2000, 2000, 0, 0, 4 * 65536, -4 * 65536, 0, 0});
    auto *view = new geometry::ui::CKavelView(doc);
    const std::unique_ptr<QWidget> pane(view->Pane());
    pane->show();
    pane->resize(300 + view->Ruler()->StripWidth(), 300 + view->Ruler()->StripWidth());
    view->ZoomReset();
    // Each move the view asks for goes through the setup's MoveHead to the opened machine; the
    // lambda holds setup and machine by reference, so both must outlive the drag.
    view->SetHeadMover([&](int x, int y, int z, int w, bool stop) { return setup.MoveHead(&machine, x, y, z, w, stop); });
    // At 300 pixels for 2000 steps, the marker at (1000, 1000) sits near client point (150, 150),
    // the middle of the pane.
    view->MoveHeadMarker(1000, 1000, 0, 0);

    // 300 pixels for 2000 steps: (1200, 800) is client point (180, 120).
    const QRect box = view->HeadMarkerRect();
    QWidget &viewport = *view->viewport();
    // The move and release are only queued here and run once an event loop turns; nothing else in
    // the test processes events, so they arrive while the press below is being handled.
    QTimer::singleShot(0, [&] {
        SendMouse(viewport, QEvent::MouseMove, {180, 120}, Qt::NoButton, Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseButtonRelease, {180, 120}, Qt::LeftButton, {});
    });
    // The press lands in the middle of the marker's rectangle, so the view takes it as grabbing
    // the head marker rather than as a click elsewhere.
    SendMouse(viewport, QEvent::MouseButtonPress, box.topLeft() + QPoint(box.width() / 2, box.height() / 2),
              Qt::LeftButton, Qt::LeftButton);

    // The position is read only after the host answers ok to idle for the unit, so the head's move
    // is checked once it has ended.
    ASSERT_EQ(host.control("idle USB1"), "ok");
    // 180 of 300 pixels is 1200 of 2000 steps, and 120 of 300 pixels is 800.
    EXPECT_EQ(host.stateValue("USB1", "x"), 1200);
    EXPECT_EQ(host.stateValue("USB1", "y"), 800);
    EXPECT_TRUE(machine.Close());
}

} // namespace
