// The job view's redraw of a job of 500 marks (texts, Data Matrix symbols and path points in
// turn, spread over the default field) into a 1920 x 1080 image, offscreen.
#include "geometry/graphic_node.h"
#include "geometry/ui/kavel_view.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

// Answers each message box with IDOK and each alert with IDIGNORE without showing anything, so
// code that would ask the user carries on unattended during the run.
class SilentDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override { return platform::IDOK; }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
};

// argc and argv are static because QApplication keeps references to them for its whole life. The
// platform variable must be set before the first construction, since Qt picks its platform plugin
// when the application is built.
QApplication &Application()
{
    static int argc = 1;
    static char name[] = "bench_preview";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

// Places cell i of a row-major grid with `columns` cells to a row, offset by 0.1 and written to
// three decimals; for example i=27, columns=25, cell=0.155 gives column 2 and row 1, so
// "0.410,0.255".
QString At(int i, int columns, double cell)
{
    return QString::number(0.1 + (i % columns) * cell, 'f', 3) + u',' +
           QString::number(0.1 + (i / columns) * cell, 'f', 3);
}

// 500 marks in a grid of 25 x 20 cells over the 4.0 x 4.0 field.
void AddJob(model::CKavelTree &tree)
{
    // i % 3 cycles text, 2D symbol and path point, so the 500 marks are 167 texts, 167 symbols and
    // 166 points, between the root record and the end record.
    tree.AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
    for (int i = 0; i < 500; ++i) {
        // The last mark, i=499, sits at column 24, row 19: 0.1+24*0.155=3.82 and
        // 0.1+19*0.155=3.045, still inside the 4.0 field.
        const QString at = At(i, 25, 0.155);
        switch (i % 3) {
        case 0:
            tree.AddNode(model::TreeItem(), model::NODE_MARK_TEXT,
                         QStringLiteral("Simplex,A%1,0.1,1,").arg(i) + at + QStringLiteral(",0,0,0,0,Left,F,,0"));
            break;
        case 1:
            tree.AddNode(model::TreeItem(), model::NODE_MARK_2D,
                         QStringLiteral("AUTO,BEST,%1,0.01,0.000,").arg(i) + at + QStringLiteral(",0.0,0.0,0.0,F,"));
            break;
        default:
            tree.AddNode(model::TreeItem(), model::NODE_PATH_THRU, at + QStringLiteral(",0,0"));
            break;
        }
    }
    tree.AddNode(model::TreeItem(), model::NODE_END, QString());
}

void BM_PreviewRedraw500Marks(benchmark::State &state)
{
    Application();
    static SilentDialogs silent;
    // The statics register the silent dialogs and the node factory once for the whole process, so
    // all five repetitions share them.
    static platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(silent);
    static platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    platform::SetWorkingDirectory(QStringLiteral(KAVEL_RUN_DIR));

    model::CKavelDoc doc;
    doc.SetMachineGeometry({2000, 2000, 0, 0, 4 * 65536, -4 * 65536, 0, 0});
    AddJob(*doc.GetTreeView());
    auto *view = new geometry::ui::CKavelView(doc);
    // The pane is owned here and destroyed when the function returns.
    const std::unique_ptr<QWidget> pane(view->Pane());
    pane->show();
    pane->resize(1920, 1080);
    // Zoom is reset after the resize, so whatever it derives from the pane sees the final 1920 x
    // 1080 size.
    view->ZoomReset();
    QImage image(1920, 1080, QImage::Format_RGB32);
    // Each iteration paints into the same image through a new painter; end() finishes the drawing
    // before the pixels are touched.
    for (auto _ : state) {
        QPainter painter(&image);
        view->Render(painter, image.rect());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
// Five repetitions, with only their aggregates reported.
BENCHMARK(BM_PreviewRedraw500Marks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
