// Layout and encoding of what a typical part carries: a 17-character VIN in Simplex and the
// VIN as a 16x16 Data Matrix of dots, on the default field (4.0 x -4.0 units, 2000 steps).
// Each part is timed alone, and the time to the first block written is timed from the start
// of the call. The counter mark_ms is the time the machine needs to mark the same records at
// the default speeds (500 steps/s marking, 2000 steps/s travel), for the ratio.
#include "geometry/mark2d_geometry.h"
#include "geometry/text_layout.h"
#include "machine/stroke_encoder.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace geometry;
using machine::MotionBlockWriter;
using machine::MotionRecord;
using machine::StrokeEncoder;

// The VIN appears both inside the two parameter records and alone in kVin; kVin is what gets laid
// out and encoded, and its length decides which glyph is the last one.
const QString kTextParams = QStringLiteral("Simplex,1HGCM82633A004352,0.25,1,0.2,0.2,0,0,0,0,Left,F,,0");
const QString kVin = QStringLiteral("1HGCM82633A004352");
const QString kSymbolParams = QStringLiteral("16x16,A,1HGCM82633A004352,0.02,0,2.5,0.2,0,0,0,F");

class SilentDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override { return platform::IDOK; }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
};

// The fonts of the build's run folder, and no message boxes.
void Prepare()
{
    // Function-local statics make each step happen once, however many benchmarks call this; the
    // comma expression runs SetWorkingDirectory inside a static initializer.
    static SilentDialogs silent;
    static platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(silent);
    static const bool workingDirectory = (platform::SetWorkingDirectory(QStringLiteral(KAVEL_RUN_DIR)), true);
    benchmark::DoNotOptimize(workingDirectory);
}

// 2000 steps on each axis, with the Y field given as negative.
StrokeGeometry DefaultField()
{
    StrokeGeometry geometry;
    geometry.machine.FieldX = 4 * 65536;
    geometry.machine.StepX = 2000;
    geometry.machine.FieldY = -4 * 65536;
    geometry.machine.StepY = 2000;
    return geometry;
}

// Takes every block; keeps the records when asked, and the moment of the first block.
class BenchWriter : public MotionBlockWriter {
public:
    bool DeviceReady() override { return true; }
    Result WriteBlock(std::span<const std::uint8_t> bytes) override
    {
        if (!m_firstBlock)
            m_firstBlock = std::chrono::steady_clock::now();
        if (m_keep) {
            for (std::size_t at = 0; at < bytes.size(); at += machine::kMotionRecordSize)
                m_records.push_back(machine::DecodeMotionRecord(bytes.subspan(at).first<machine::kMotionRecordSize>()));
        }
        benchmark::DoNotOptimize(bytes.data());
        return Result::Written;
    }

    bool m_keep = false;
    std::vector<MotionRecord> m_records;
    std::optional<std::chrono::steady_clock::time_point> m_firstBlock;
};

// Counts every pen call, so the layout's output is used and cannot be left out by the optimizer.
class CountingPen : public StrokePen {
public:
    void MoveTo(StepPoint) override { ++m_count; }
    void LineTo(StepPoint, bool) override { ++m_count; }
    void Dot(StepPoint, bool) override { ++m_count; }
    long m_count = 0;
};

// Lays out the text, then sends each glyph through the encoder. The final flag is true only for
// the glyph whose index reaches kVin.size(), for example the 17th of 17. The walk stops as soon as
// SendStrokes returns nonzero, because the callback then returns false.
void SendText(StrokeEncoder &encoder, MotionBlockWriter &writer)
{
    StrokeTransform t;
    TextArcContext arc;
    model::EvalContext eval{nullptr, false, {}};
    BuildTextGeometry(kTextParams, kVin, t, DefaultField(), nullptr, arc, eval);
    qsizetype index = 0;
    WalkTextGlyphs(
        kVin, *t.shapeFile, t, arc,
        [&](const ShapeEntry &glyph, StrokeTransform &transform) {
            transform.shape = &glyph;
            return encoder.SendStrokes(transform, false, ++index == kVin.size(), true, writer) == 0;
        },
        nullptr);
}

struct SymbolStrokes {
    StrokeTransform transform;
    std::vector<std::vector<StrokeElement>> lists;
};

// Geometry comes from the record first; the symbol is then encoded at the layout's columns, rows
// and encoding, and its modules are turned into stroke lists.
SymbolStrokes LayOutSymbol()
{
    SymbolStrokes strokes;
    Mark2dLayout layout;
    model::EvalContext eval{nullptr, false, {}};
    BuildMark2dGeometry(kSymbolParams, strokes.transform, layout, DefaultField(), nullptr, eval);
    const auto symbol = EncodeDataMatrix(layout.columns, layout.rows, layout.encoding, kVin);
    BuildModuleStrokes(*symbol, layout, strokes.transform, strokes.lists);
    return strokes;
}

// The origin is restored from the layout before each list, so every list starts from the same
// origin whatever the encoder left in t; only the last list is flagged as final.
void SendSymbol(const SymbolStrokes &strokes, StrokeEncoder &encoder, MotionBlockWriter &writer)
{
    StrokeTransform t = strokes.transform;
    ShapeEntry entry;
    for (std::size_t i = 0; i < strokes.lists.size(); ++i) {
        entry.elements = strokes.lists[i];
        t.shape = &entry;
        t.originX = strokes.transform.originX;
        t.originY = strokes.transform.originY;
        encoder.SendStrokes(t, true, i + 1 == strokes.lists.size(), true, writer);
    }
}

// The time the records take on the machine: marked moves and packed steps at the mark speed,
// travel at the final speed, from the first record's point.
double MarkingMilliseconds(const std::vector<MotionRecord> &records)
{
    constexpr double kMark = 500.0, kTravel = 2000.0;
    double seconds = 0;
    double x = 0, y = 0;
    bool placed = false;
    for (const MotionRecord &r : records) {
        if (r.code == machine::MOTION_END)
            continue;
        if (r.code & machine::MOTION_PACKED) {
            for (int k = 0; k < machine::kPackedSteps; ++k) {
                const int dx = machine::PackedStep(r.x, k), dy = machine::PackedStep(r.y, k);
                seconds += std::hypot(dx, dy) / kMark;
                x += dx;
                y += dy;
            }
            continue;
        }
        const double length = placed ? std::hypot(r.x - x, r.y - y) : 0.0;
        // Only the low byte is compared, and a move counts as marked both with and without
        // MOTION_LOWER.
        const bool marking = (r.code & 0xff) == machine::MOTION_MARK || (r.code & 0xff) == (machine::MOTION_MARK | machine::MOTION_LOWER);
        seconds += length / (marking ? kMark : kTravel);
        x = r.x;
        y = r.y;
        placed = true;
    }
    return seconds * 1000.0;
}

// The records are kept only in these helpers, outside the timed loops, so decoding never adds to
// the measured time.
double TextMarkingMilliseconds()
{
    StrokeEncoder encoder(50);
    BenchWriter writer;
    writer.m_keep = true;
    SendText(encoder, writer);
    return MarkingMilliseconds(writer.m_records);
}

double SymbolMarkingMilliseconds()
{
    StrokeEncoder encoder(50);
    BenchWriter writer;
    writer.m_keep = true;
    SendSymbol(LayOutSymbol(), encoder, writer);
    return MarkingMilliseconds(writer.m_records);
}

// Times layout alone: the glyphs go to a counting pen, with no encoder involved.
void BM_VinTextLayout(benchmark::State &state)
{
    Prepare();
    for (auto _ : state) {
        StrokeTransform t;
        TextArcContext arc;
        model::EvalContext eval{nullptr, false, {}};
        BuildTextGeometry(kTextParams, kVin, t, DefaultField(), nullptr, arc, eval);
        CountingPen pen;
        WalkTextGlyphs(
            kVin, *t.shapeFile, t, arc,
            [&](const ShapeEntry &glyph, StrokeTransform &transform) { return DrawStrokes(pen, &glyph, transform, false); },
            nullptr);
        benchmark::DoNotOptimize(pen.m_count);
    }
    state.counters["mark_ms"] = TextMarkingMilliseconds();
}
BENCHMARK(BM_VinTextLayout)->Unit(benchmark::kMicrosecond);

void BM_VinTextLayoutAndEncode(benchmark::State &state)
{
    Prepare();
    // The encoder and writer are reused across iterations; the writer keeps no records, so the
    // loop times layout plus encoding.
    StrokeEncoder encoder(50);
    BenchWriter writer;
    for (auto _ : state)
        SendText(encoder, writer);
    state.counters["mark_ms"] = TextMarkingMilliseconds();
}
BENCHMARK(BM_VinTextLayoutAndEncode)->Unit(benchmark::kMicrosecond);

void BM_VinSymbolLayout(benchmark::State &state)
{
    Prepare();
    for (auto _ : state) {
        SymbolStrokes strokes = LayOutSymbol();
        benchmark::DoNotOptimize(strokes.lists.data());
    }
    state.counters["mark_ms"] = SymbolMarkingMilliseconds();
}
BENCHMARK(BM_VinSymbolLayout)->Unit(benchmark::kMicrosecond);

// The symbol is laid out once before the loop, so only the encoding is timed.
void BM_VinSymbolEncode(benchmark::State &state)
{
    Prepare();
    const SymbolStrokes strokes = LayOutSymbol();
    StrokeEncoder encoder(50);
    BenchWriter writer;
    for (auto _ : state)
        SendSymbol(strokes, encoder, writer);
    state.counters["mark_ms"] = SymbolMarkingMilliseconds();
}
BENCHMARK(BM_VinSymbolEncode)->Unit(benchmark::kMicrosecond);

// From the start of a text's layout to its first block handed to the writer.
void BM_VinTextFirstBlock(benchmark::State &state)
{
    Prepare();
    StrokeEncoder encoder(50);
    for (auto _ : state) {
        // A new writer for each iteration, so m_firstBlock holds the first block of this call and
        // not an earlier one.
        BenchWriter writer;
        const auto start = std::chrono::steady_clock::now();
        SendText(encoder, writer);
        state.SetIterationTime(std::chrono::duration<double>(*writer.m_firstBlock - start).count());
    }
}
// With manual time, the figure reported is what SetIterationTime recorded, not the whole call.
BENCHMARK(BM_VinTextFirstBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
