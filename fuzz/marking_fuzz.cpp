// A text, logo, Data Matrix or path mark of any content is built and sent as its executor
// marks it: the builders lay it out on a machine field, an HPGL scale and a thread item offset
// of any values, and the stroke encoder turns every shape into motion records, in blocks of any
// block size, packed or not. Nothing overflows or wraps on the way (the sanitizers watch);
// every block holds whole records and no more than the encoder's block size allows, and a
// sending to a device that takes every block is never interrupted.
//
// Input, little-endian: the machine geometry (StepX, StepY, StepW, StepZ, FieldX, FieldY,
// FieldW, FieldZ as 32-bit integers), the item offset (X, Y, Z, W as 64-bit integers, held
// within the 2^62 that a machine's offset and a Matrix's cells reach), the HPGL scale (a
// double), the block size (a byte), a byte of flags (bit 0 packing allowed, bit 1 no lead
// shift for the text's glyphs), the kind ('T' text, 'L' logo, '2' Data Matrix, any other a path
// point), then the parameter string in UTF-8. The qz folder holds the font "Roman" and the logo
// "Square".
#include "datasources/transfer_format.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/mark_folder.h"
#include "geometry/datamatrix.h"
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "machine/mark_executors.h"
#include "machine/stroke_encoder.h"
#include "model/fields.h"
#include "platform/process_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// A device that takes every block and checks that it holds whole records, no more than the
// block size allows.
class TakingWriter : public machine::MotionBlockWriter {
public:
    explicit TakingWriter(int blockSize) : m_limit(std::size_t(blockSize + 4) * machine::kMotionRecordSize) {}

    bool DeviceReady() override { return true; }
    Result WriteBlock(std::span<const std::uint8_t> bytes) override
    {
        fuzz_support::Check(!bytes.empty() && bytes.size() % machine::kMotionRecordSize == 0 && bytes.size() <= m_limit);
        return Result::Written;
    }

private:
    std::size_t m_limit;
};

class Marking {
public:
    Marking(int blockSize, bool quickLogo) : m_encoder(blockSize), m_writer(m_encoder.BlockSize()), m_quickLogo(quickLogo)
    {
    }

    void Send(geometry::StrokeTransform &t, bool noLeadShift, bool lastPart)
    {
        const int sent = m_encoder.SendStrokes(t, noLeadShift, lastPart, m_quickLogo, m_writer);
        fuzz_support::Check(sent == machine::SEND_DONE || sent == machine::SEND_INCOMPLETE);
    }

    void Text(const QString &params, const geometry::StrokeGeometry &field, model::EvalContext &eval, bool noLeadShift)
    {
        // The whole text, as a run marks it.
        const QString text = model::ExpandField(params, model::TEXT_FIELD_TEXT);
        geometry::StrokeTransform t;
        geometry::TextArcContext arc;
        if (!geometry::BuildTextGeometry(params, text, t, field, nullptr, arc, eval) || !t.shape || text.isEmpty())
            return;
        const qsizetype last = text.size() - 1;
        qsizetype index = 0;
        geometry::WalkTextGlyphs(text, *t.shapeFile, t, arc,
                                 [&](const geometry::ShapeEntry &glyph, geometry::StrokeTransform &at) {
                                     at.shape = &glyph;
                                     Send(at, noLeadShift, index++ == last);
                                     return true;
                                 },
                                 nullptr);
    }

    void Logo(const QString &params, const geometry::StrokeGeometry &field, model::EvalContext &eval)
    {
        geometry::StrokeTransform t;
        if (geometry::BuildLogoGeometry(params, t, field, nullptr, eval))
            Send(t, false, true);
    }

    void Symbol(const QString &params, const geometry::StrokeGeometry &field, model::EvalContext &eval)
    {
        geometry::StrokeTransform t;
        geometry::Mark2dLayout layout;
        if (!geometry::BuildMark2dGeometry(params, t, layout, field, nullptr, eval))
            return;
        // As much of the data as a run puts into the symbol.
        const QString text = datasources::DecodeCaretControls(model::ExpandField(params, geometry::MARK2D_FIELD_TEXT),
                                                              machine::kRunTimeDataCapacity);
        const auto symbol = geometry::EncodeDataMatrix(layout.columns, layout.rows, layout.encoding, text);
        if (!symbol)
            return;
        // Each list goes out from the symbol's origin, as the executor sends it.
        std::vector<std::vector<geometry::StrokeElement>> lists;
        if (!geometry::BuildModuleStrokes(*symbol, layout, t, lists))
            return;
        const std::int32_t originX = t.originX, originY = t.originY;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            geometry::ShapeEntry modules;
            modules.loaded = 1;
            modules.elements = std::move(lists[i]);
            t.shape = &modules;
            t.originX = originX;
            t.originY = originY;
            Send(t, true, i + 1 == lists.size());
        }
    }

    void Path(const QString &params, const geometry::StrokeGeometry &field, model::EvalContext &eval)
    {
        geometry::StrokeTransform t;
        if (geometry::BuildPathGeometry(params, t, field, nullptr, eval))
            Send(t, true, true);
    }

private:
    machine::StrokeEncoder m_encoder;
    TakingWriter m_writer;
    bool m_quickLogo;
};

// A cell of a Matrix lies its column (below 2^31) times its spacing (a 16.16 number) from the
// machine's offset (another): within 2^62.
constexpr std::int64_t kMaxItemOffset = std::int64_t(1) << 62;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    platform::SetWorkingDirectory(fuzz_support::MarkFolder());

    fuzz_support::InputReader input(data, size);
    geometry::StrokeGeometry field;
    model::MachineGeometry &g = field.machine;
    for (int *value : {&g.StepX, &g.StepY, &g.StepW, &g.StepZ, &g.FieldX, &g.FieldY, &g.FieldW, &g.FieldZ})
        *value = input.Take<std::int32_t>();
    geometry::ItemOffset offset;
    for (std::int64_t *value : {&offset.dx, &offset.dy, &offset.dz, &offset.dw})
        *value = std::clamp(input.Take<std::int64_t>(), -kMaxItemOffset, kMaxItemOffset);
    field.hpglScale = input.Take<double>();
    const int blockSize = input.Take<std::uint8_t>();
    const std::uint8_t flags = input.Take<std::uint8_t>();
    const char kind = input.Take<char>();
    const QByteArrayView rest = input.Rest();
    const QString params = QString::fromUtf8(rest.data(), rest.size());

    geometry::SetItemOffset(offset);
    Marking marking(blockSize, (flags & 1) != 0);
    model::EvalContext eval{nullptr, false, {}};
    switch (kind) {
    case 'T': marking.Text(params, field, eval, (flags & 2) != 0); break;
    case 'L': marking.Logo(params, field, eval); break;
    case '2': marking.Symbol(params, field, eval); break;
    default: marking.Path(params, field, eval); break;
    }
    geometry::SetItemOffset({});
    geometry::SetDotRadii({});
    return 0;
}
