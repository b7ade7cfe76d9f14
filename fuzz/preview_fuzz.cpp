// A document of any content is drawn through the preview as the job view draws it, on a
// machine field, a view mapping and an HPGL scale of any values, and then a mark is dragged
// with the preview's mouse and the job drawn again: nothing overflows or wraps on the way (the
// sanitizers watch), and what the drag leaves in the document is written and read back whole.
//
// Input, little-endian: the machine geometry (StepX, StepY, StepW, StepZ, FieldX, FieldY,
// FieldW, FieldZ as 32-bit integers), the HPGL scale (a double), a byte whose bit 0 asks for
// the mapping the job view writes, then ten 32-bit numbers: for the view's mapping its client
// width and height (held within a screen's 8192 pixels), its zoom step and its scroll position
// (held within the zoomed field); otherwise the mapping's machine extent, machine origin, view
// extent, view origin and scroll position, X then Y each, as they stand. Then a byte of drag
// flags (bit 0 Ctrl, bit 1 Esc instead of the release), the press and the release point
// (32-bit X and Y each), then the document file's bytes. A scroll position and the mouse's
// points are view coordinates, held within CKavelDoc::kViewLimit as a view gives them. The qz
// folder holds the font "Roman" and the logo "Square".
#include "fuzz/fuzz_support.h"
#include "fuzz/mark_folder.h"
#include "geometry/graphic_node.h"
#include "geometry/preview_mapping.h"
#include "geometry/stroke_thread_state.h"
#include "model/document_file.h"
#include "model/kavel_doc.h"
#include "model/preview_context.h"
#include "model/preview_painter.h"
#include "platform/process_settings.h"
#include "platform/service.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The job view as the tree's mouse handling sees it: it plays one drag (a move to the release
// point, then the release or Esc) and passes the tracker's feedback on to the tree, as the
// view does when it paints.
class DragView : public model::PreviewContext {
public:
    DragView(model::CKavelDoc &doc, QPoint to, bool cancel) : m_doc(doc), m_to(to), m_cancel(cancel) {}

    void Invalidate() override {}
    model::CKavelDoc *GetDocument() override { return &m_doc; }
    bool RunDrag(model::PreviewDrag &drag) override
    {
        drag.Begin();
        if (m_cancel) {
            drag.Cancel();
            return true;
        }
        drag.Move(m_to, false);
        drag.Move(m_to, true);
        return true;
    }
    void TrackFeedback(model::CSeq::TrackPhase phase, const QRect &rect) override
    {
        model::NullPreviewPainter none;
        m_doc.GetTreeView()->OnViewTrackFeedback(none, &m_doc, phase, rect);
    }
    void SetTrackCursor(int) override {}
    void ShowRubberBand(const std::optional<QRect> &) override {}

private:
    model::CKavelDoc &m_doc;
    QPoint m_to;
    bool m_cancel;
};

// The widest client area a screen gives the job view.
constexpr int kScreen = 8192;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    fuzz_support::InstallSilentDialogs();
    platform::SetWorkingDirectory(fuzz_support::MarkFolder());

    fuzz_support::InputReader input(data, size);
    model::MachineGeometry g;
    for (int *value : {&g.StepX, &g.StepY, &g.StepW, &g.StepZ, &g.FieldX, &g.FieldY, &g.FieldW, &g.FieldZ})
        *value = input.Take<std::int32_t>();
    const double hpglScale = input.Take<double>();
    const bool viewWritesMapping = (input.Take<std::uint8_t>() & 1) != 0;
    std::int32_t mapping[10];
    for (std::int32_t &value : mapping)
        value = input.Take<std::int32_t>();
    const std::uint8_t dragFlags = input.Take<std::uint8_t>();
    // One number after the other: the order in which a constructor's arguments are formed is
    // not fixed.
    std::int32_t points[4];
    for (std::int32_t &value : points)
        value = input.Take<std::int32_t>();
    const auto viewCoordinate = [](std::int32_t value) {
        return std::clamp(value, -model::CKavelDoc::kViewLimit, model::CKavelDoc::kViewLimit);
    };
    const QPoint press(viewCoordinate(points[0]), viewCoordinate(points[1]));
    const QPoint release(viewCoordinate(points[2]), viewCoordinate(points[3]));

    model::CKavelDoc doc;
    model::CKavelTree &tree = *doc.GetTreeView();
    if (!model::ReadDocument(input.Rest(), tree, nullptr))
        return 0;
    doc.SetMachineGeometry(g);
    doc.SetHpglScale(hpglScale);
    if (viewWritesMapping) {
        const QSize client(std::clamp(mapping[0], 0, kScreen), std::clamp(mapping[1], 0, kScreen));
        const int zoom = geometry::g_nZoomPercent[std::size_t(mapping[2]) % geometry::g_nZoomPercent.size()];
        const QSize field = geometry::ZoomedFieldSize(client, zoom, g.FieldX, g.FieldY);
        geometry::UpdateViewMapping(doc, field,
                                    QPoint(std::clamp(mapping[3], 0, field.width()), std::clamp(mapping[4], 0, field.height())));
    } else {
        doc.SetMachineExtent({mapping[0], mapping[1]});
        doc.SetMachineOrigin({mapping[2], mapping[3]});
        doc.SetViewExtent({mapping[4], mapping[5]});
        doc.SetViewOrigin({mapping[6], mapping[7]});
        doc.SetScrollPosition({viewCoordinate(mapping[8]), viewCoordinate(mapping[9])});
    }

    model::NullPreviewPainter painter;
    tree.DrawJob(painter, &doc);
    DragView view(doc, release, (dragFlags & 2) != 0);
    tree.OnViewLButton(view, (dragFlags & 1) != 0, press);
    tree.DrawJob(painter, &doc);
    (void)doc.TakePreviewProblems();

    const QByteArray written = model::WriteDocument(tree, nullptr);
    model::CKavelTree again;
    fuzz_support::Check(model::ReadDocument(written, again, nullptr));
    fuzz_support::Check(model::WriteDocument(again, nullptr) == written);
    geometry::SetDotRadii({});
    return 0;
}
