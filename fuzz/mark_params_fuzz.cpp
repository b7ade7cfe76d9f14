// The parameter string of a mark, of any content, goes through the builders and previews of
// its kind on fields whose axes run each of the four ways, at a scale where the numbers a field
// holds reach beyond the steps: nothing overflows or wraps on the way (the sanitizers watch),
// and a mark that is drawn has nothing to report. A symbol that builds is also turned into the
// module strokes its marking sends.
//
// Input: the first byte chooses the kind ('T' text, 'L' logo, '2' Data Matrix, anything else
// a path point); the rest is the parameter string in UTF-8. The qz folder holds the font
// "Roman" and the logo "Square".
#include "fuzz/fuzz_support.h"
#include "fuzz/mark_folder.h"
#include "geometry/datamatrix.h"
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "model/fields.h"
#include "platform/process_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// 2 500 steps to the unit on X and Y, with a W axis of 3 600 steps to the turn and a Z axis.
std::array<geometry::StrokeGeometry, 4> Fields()
{
    std::array<geometry::StrokeGeometry, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        model::MachineGeometry &g = fields[i].machine;
        g.StepX = g.StepY = 10000;
        g.FieldX = (i & 1 ? -4 : 4) * 65536;
        g.FieldY = (i & 2 ? -4 : 4) * 65536;
        g.StepW = 3600;
        g.FieldW = 360 * 65536;
        g.StepZ = 1000;
        g.FieldZ = 65536;
        fields[i].hpglScale = 0.2;
    }
    return fields;
}

// A mark that is drawn has nothing to report.
void CheckResult(bool drawn, const model::EvalContext &eval)
{
    fuzz_support::Check(!drawn || eval.messages.isEmpty());
}

void MarkSymbol(const QString &params, const geometry::StrokeGeometry &field)
{
    geometry::StrokeTransform transform;
    geometry::Mark2dLayout layout;
    model::EvalContext eval{nullptr, false, {}};
    if (!geometry::BuildMark2dGeometry(params, transform, layout, field, nullptr, eval))
        return;
    // What the marking sends: the module strokes of the symbol, each within 16 bits.
    const auto symbol = geometry::EncodeDataMatrix(layout.columns, layout.rows, layout.encoding,
                                                   model::GetField(params, geometry::MARK2D_FIELD_TEXT).left(80));
    if (!symbol)
        return;
    std::vector<std::vector<geometry::StrokeElement>> lists;
    (void)geometry::BuildModuleStrokes(*symbol, layout, transform, lists);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::array<geometry::StrokeGeometry, 4> fields = Fields();
    fuzz_support::InstallSilentDialogs();
    platform::SetWorkingDirectory(fuzz_support::MarkFolder());
    if (size == 0)
        return 0;
    const char kind = char(data[0]);
    const QString params = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    for (const geometry::StrokeGeometry &field : fields) {
        geometry::StrokeListPen pen;
        geometry::TrackerFrame tracker;
        model::EvalContext eval{nullptr, false, {}};
        switch (kind) {
        case 'T':
            CheckResult(geometry::DrawMarkText(pen, params, field, &tracker, eval), eval);
            break;
        case 'L':
            CheckResult(geometry::DrawMarkLogo(pen, params, field, &tracker, eval), eval);
            break;
        case '2':
            CheckResult(geometry::DrawMark2d(pen, params, field, &tracker, eval), eval);
            MarkSymbol(params, field);
            break;
        default: {
            geometry::StrokeTransform transform;
            CheckResult(geometry::BuildPathGeometry(params, transform, field, &tracker, eval), eval);
            break;
        }
        }
    }
    geometry::SetDotRadii({});
    return 0;
}
