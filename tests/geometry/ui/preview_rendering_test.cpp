// A small job of a text, a Data Matrix symbol and a path point drawn by the job view at three
// zooms, compared with reviewed renderings.
#include "geometry/graphic_node.h"
#include "geometry/track_xfrm.h"
#include "geometry/ui/qt_preview_painter.h"
#include "geometry/ui/kavel_view.h"
#include "geometry/ui/path_point_image.h"
#include "geometry/ui/ruler_wnd.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "platform/service.h"
#include "tests/model/job_builder.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

using geometry::ui::CKavelView;

// Pixels whose colour differs from the golden one by more than a faint shade.
int DifferentPixels(const QImage &actual, const QImage &golden)
{
    int different = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb g = golden.pixel(x, y);
            const int delta = std::max({std::abs(qRed(a) - qRed(g)), std::abs(qGreen(a) - qGreen(g)),
                                        std::abs(qBlue(a) - qBlue(g))});
            different += delta > 48;
        }
    }
    return different;
}

TEST(PreviewRendering, AJobAtThreeZoomsLooksAsReviewed)
{
    testing_support::ScopedWorkingDirectory fonts{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::RecordingDialogs dialogs;
    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelDoc doc;
    doc.SetMachineGeometry({2000, 2000, 0, 0, 4 * 65536, 4 * 65536, 0, 0});
    testing_support::AddRecords(*doc.GetTreeView(),
                                {{model::NODE_ROOT, "Root,S,,0,0.00"},
                                 {model::NODE_MARK_TEXT, "Simplex,KM,1,1,0.4,1.5,0,0,0,0,Left,F,,0"},
                                 {model::NODE_MARK_2D, "AUTO,BEST,K4,0.08,0.000,2.6,0.4,0.0,0.0,0.0,F,"},
                                 {model::NODE_PATH_THRU, "3.0,3.2,0,0"},
                                 {model::NODE_END, ""}});
    auto *view = new CKavelView(doc);
    const std::unique_ptr<QWidget> pane(view->Pane());
    pane->show();
    pane->resize(80 + view->Ruler()->StripWidth(), 60 + view->Ruler()->StripWidth());
    view->ZoomReset();
    view->MoveHeadMarker(1000, 1000, 0, 0);

    for (int zoom = 0; zoom < 3; ++zoom) {
        SCOPED_TRACE(zoom);
        QImage image(view->FieldSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->Render(painter, image.rect());
        painter.end();
        const QString name = QStringLiteral("preview_zoom%1.png").arg(zoom);
        image.save(QStringLiteral(KAVEL_TEST_OUTPUT_DIR "/") + name);
        const QImage golden(QStringLiteral(KAVEL_TEST_DATA_DIR "/") + name);
        ASSERT_FALSE(golden.isNull()) << name.toStdString();
        ASSERT_EQ(image.size(), golden.size());
        // Room for a few pixels of rounding in the stroke font's lines, not for a lost mark.
        EXPECT_LE(DifferentPixels(image, golden.convertToFormat(QImage::Format_RGB32)), image.width() / 4)
            << "see " KAVEL_TEST_OUTPUT_DIR "/" << name.toStdString();
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
        view->ZoomIn();
    }
}

// A tracker that hatches its inside lays diagonal lines, 4 pixels apart, from a pixel inside
// its top and left edges to its right and bottom; the graphic nodes' trackers do not hatch.
TEST(PreviewRendering, ATrackerHatchesItsInsideOnlyWhenAskedTo)
{
    for (const unsigned appearance : {unsigned(geometry::CTrackXfrm::HATCH_INSIDE),
                                      unsigned(geometry::CTrackXfrm::HATCHED_BORDER | geometry::CTrackXfrm::RESIZE_OUTSIDE)}) {
        SCOPED_TRACE(appearance);
        geometry::CTrackXfrm tracker;
        tracker.m_nAppearance = appearance;
        tracker.m_rect = {10, 10, 30, 30};
        tracker.m_ptCentre = {10, 30};
        tracker.m_fCos = 1;
        tracker.m_fSin = 0;
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            geometry::ui::QtPreviewPainter preview(painter, Qt::black);
            tracker.Draw(preview);
        }
        const bool hatched = appearance & geometry::CTrackXfrm::HATCH_INSIDE;
        int dark = 0;
        for (int y = 13; y < 27; ++y) {
            for (int x = 13; x < 27; ++x) {
                // The pattern's rows 0x11, 0x22, 0x44, 0x88: a line rising to the right.
                const bool line = (x + y) % 4 == 3;
                EXPECT_EQ(image.pixel(x, y) == qRgb(0, 0, 0), hatched && line) << x << "," << y;
                dark += image.pixel(x, y) == qRgb(0, 0, 0);
            }
        }
        EXPECT_EQ(dark > 0, hatched);
        if (hatched) {
            EXPECT_EQ(image.pixel(10, 13), qRgb(255, 255, 255)); // the left edge stays clear
            EXPECT_EQ(image.pixel(13, 10), qRgb(255, 255, 255)); // and the top
            EXPECT_EQ(image.pixel(32, 31), qRgb(255, 255, 255)); // nothing outside
        }
    }
}

// A path point shows its picture, the same at every zoom, with the picture's centre pixel on
// the point.
TEST(PreviewRendering, APathPointShowsItsPictureOnThePointAtEveryZoom)
{
    testing_support::RecordingDialogs dialogs;
    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelDoc doc;
    doc.SetMachineGeometry({2000, 2000, 0, 0, 4 * 65536, -4 * 65536, 0, 0});
    testing_support::AddRecords(*doc.GetTreeView(), {{model::NODE_ROOT, "Root,S,,0,0.00"},
                                                    {model::NODE_PATH_THRU, "1.5,1.0,0,0"},
                                                    {model::NODE_END, ""}});
    auto *view = new CKavelView(doc);
    const std::unique_ptr<QWidget> pane(view->Pane());
    pane->show();
    pane->resize(200 + view->Ruler()->StripWidth(), 200 + view->Ruler()->StripWidth());
    view->ZoomReset();
    const QImage picture = geometry::ui::PathPointImage();
    ASSERT_EQ(picture.size(), QSize(24, 16));
    for (int zoom = 0; zoom < 3; ++zoom) {
        SCOPED_TRACE(zoom);
        QImage image(view->FieldSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->Render(painter, image.rect());
        painter.end();
        const QPoint point = doc.MachineToView({750, 500}, false);
        EXPECT_EQ(image.copy(QRect(point - QPoint(12, 8), picture.size())), picture);
        EXPECT_EQ(image.pixel(point), qRgb(0, 0, 0));
        view->ZoomIn();
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
}

} // namespace
