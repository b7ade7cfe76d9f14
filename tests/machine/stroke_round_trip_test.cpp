// Marks laid out for the preview and the same marks encoded and carried out by the simulated
// controller: what the controller draws follows the preview's strokes, for texts, logos,
// Data Matrix symbols and path points, packed or not, across block boundaries.
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/shape_file_writer.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "machine/stroke_encoder.h"
#include "model/fields.h"
#include "sim/descriptors.h"
#include "sim/plot_svg.h"
#include "tests/sim/sim_host.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace geometry;
using machine::MotionBlockWriter;
using machine::StrokeEncoder;
using sim::PlotPoint;
using sim::Stroke;

// Writes each block to the simulated controller as one bulk transfer and waits for it.
class SimBlockWriter : public MotionBlockWriter {
public:
    explicit SimBlockWriter(sim::Norq3Device &device)
        : m_device(device)
    {
    }

    bool DeviceReady() override { return true; }

    Result WriteBlock(std::span<const std::uint8_t> bytes) override
    {
        sim_test::SubmitPiece(m_device, sim_test::Bytes(bytes.begin(), bytes.end()), m_completions);
        m_device.waitIdle();
        ++m_blocks;
        const auto results = m_completions.results();
        return !results.empty() && results.back().status == sim::UsbStatus::Success ? Result::Written : Result::Failed;
    }

    int Blocks() const { return m_blocks; }

private:
    sim::Norq3Device &m_device;
    sim_test::Completions m_completions;
    int m_blocks = 0;
};

struct Form {
    int blockSize;
    bool quickLogo;
};

std::string FormName(const ::testing::TestParamInfo<Form> &info)
{
    return "Block" + std::to_string(info.param.blockSize) + (info.param.quickLogo ? "Packed" : "Unpacked");
}

// 64 x 64 units of 100 steps each; `ySign` -1 runs the field's Y the other way.
geometry::StrokeGeometry Steps100PerUnit(int ySign = 1)
{
    geometry::StrokeGeometry geometry;
    geometry.machine.FieldX = 64 * 65536;
    geometry.machine.FieldY = ySign * 64 * 65536;
    geometry.machine.StepX = geometry.machine.StepY = 6400;
    return geometry;
}

class StrokeRoundTripTest : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim_test::SetConfiguration(m_device, sim::kConfigurationValue).status, sim::UsbStatus::Success);
        QDir(m_folder.path()).mkpath(QStringLiteral("qz"));
        for (const char *font : {"Simplex", "Script"})
            QFile::copy(QStringLiteral(KAVEL_RUN_DIR "/qz/%1.qzf").arg(QLatin1String(font)),
                        m_folder.filePath(QStringLiteral("qz/%1.qzf").arg(QLatin1String(font))));
    }

    // The previews leave this thread's dot radii set.
    void TearDown() override { SetDotRadii({}); }

    // The marked strokes a pen was given, as the controller would draw them: repeated points
    // merged, lines of no length left out (the encoder sends no movement for them).
    static std::vector<Stroke> Expected(const StrokeListPen &pen)
    {
        std::vector<Stroke> strokes;
        for (const DrawnStroke &drawn : pen.MarkedStrokes()) {
            Stroke stroke;
            for (const StepPoint &p : drawn.points) {
                if (stroke.empty() || stroke.back() != PlotPoint{p.x, p.y})
                    stroke.push_back({p.x, p.y});
            }
            if (drawn.dot || stroke.size() > 1)
                strokes.push_back(stroke);
        }
        return strokes;
    }

    // Every point sent is drawn in order; between two of them the controller's micro-steps
    // stay within a step and a half of the straight line.
    static void ExpectPlotFollows(const std::vector<Stroke> &plotted, const std::vector<Stroke> &expected)
    {
        ASSERT_EQ(plotted.size(), expected.size());
        for (std::size_t s = 0; s < expected.size(); ++s) {
            const Stroke &want = expected[s];
            const Stroke &got = plotted[s];
            ASSERT_EQ(got.front(), want.front()) << "stroke " << s;
            std::size_t reached = 0;
            for (const PlotPoint &p : got) {
                if (reached + 1 < want.size() && p == want[reached + 1]) {
                    ++reached;
                    continue;
                }
                if (p == want[reached])
                    continue;
                ASSERT_LT(reached + 1, want.size()) << "stroke " << s << " runs past its end";
                const PlotPoint a = want[reached], b = want[reached + 1];
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                const double off = std::abs(double(b.x - a.x) * (p.y - a.y) - double(b.y - a.y) * (p.x - a.x)) / length;
                EXPECT_LE(off, 1.5) << "stroke " << s << " point " << p.x << "," << p.y;
            }
            EXPECT_EQ(reached + 1, want.size()) << "stroke " << s;
        }
    }

    // Sends a text as the marking executor does: glyph by glyph, the last one ending the
    // sequence for good.
    void SendText(QStringView params, const StrokeGeometry &geometry)
    {
        StrokeTransform t;
        TextArcContext arc;
        model::EvalContext eval{nullptr, false, {}};
        const QString text = model::GetField(params, TEXT_FIELD_TEXT);
        ASSERT_TRUE(BuildTextGeometry(params, text, t, geometry, nullptr, arc, eval));
        qsizetype index = 0;
        ASSERT_TRUE(WalkTextGlyphs(
            text, *t.shapeFile, t, arc,
            [&](const ShapeEntry &glyph, StrokeTransform &transform) {
                transform.shape = &glyph;
                const bool last = ++index == text.size();
                return m_encoder.SendStrokes(transform, false, last, GetParam().quickLogo, m_writer) == 0;
            },
            nullptr));
    }

    void MarkVin(QStringView params);
    void MarkStar(int ySign);

    void WriteSvg(const char *name)
    {
        std::string error;
        const std::string file = std::string(KAVEL_TEST_OUTPUT_DIR "/") + name + "-"
                                 + FormName({GetParam(), 0}) + ".svg";
        EXPECT_TRUE(sim::WritePlotSvg(m_device.controller().plot(), file, &error)) << error;
    }

    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    sim::Norq3Device m_device;
    SimBlockWriter m_writer{m_device};
    StrokeEncoder m_encoder{GetParam().blockSize};
};

TEST_P(StrokeRoundTripTest, TextsAreDrawnAsThePreviewShowsThem)
{
    // A small height packs most moves; a larger one packs few. On a field whose Y runs the
    // other way the strokes run down the steps.
    for (const int ySign : {1, -1}) {
        for (const char16_t *params : {u"Simplex,1HGCM82633A004352,0.5,1,10,20,0,0,0,0,Left,F,,0",
                                       u"Script,Kavel 17,2.1,1.5,10,20,0,0,15,0,Center,F,,0",
                                       u"Simplex,VIN,1,1,30,40,0,0,0,0,Right,F,,3.0"}) {
            SCOPED_TRACE(QString::fromUtf16(params).toStdString() + " Y sign " + std::to_string(ySign));
            m_device.clearLogs();
            model::EvalContext eval{nullptr, false, {}};
            StrokeListPen pen;
            ASSERT_TRUE(DrawMarkText(pen, params, Steps100PerUnit(ySign), nullptr, eval));
            SendText(params, Steps100PerUnit(ySign));
            ExpectPlotFollows(m_device.controller().plot().strokes, Expected(pen));
        }
    }
    WriteSvg("text");
    EXPECT_GT(m_writer.Blocks(), 2);
}

// A star and a circle in a logo file of their own, marked on a field whose Y runs as `ySign`
// says.
void StrokeRoundTripTest::MarkStar(int ySign)
{
    ShapeDesign design;
    std::vector<StrokeElement> star{{'J', 0, 0, 100}};
    for (int i = 1; i <= 5; ++i) {
        const double angle = i * 4 * 3.14159265358979 / 5;
        star.push_back({'N', 0, std::int16_t(std::lround(100 * std::sin(angle))), std::int16_t(std::lround(100 * std::cos(angle)))});
    }
    for (int i = 0; i <= 40; ++i) // a fine circle: every move a few steps
        star.push_back({'N', 0, std::int16_t(std::lround(60 * std::sin(i * 0.157))), std::int16_t(std::lround(60 * std::cos(i * 0.157)))});
    design.entries.push_back({1, 0, 0, star});
    ASSERT_EQ(WriteShapeFile(m_folder.filePath(QStringLiteral("qz/star.qzl")), design), QString());

    const QString params = QStringLiteral("star,20,1,10,20,0,0,30,0");
    model::EvalContext eval{nullptr, false, {}};
    StrokeListPen pen;
    ASSERT_TRUE(DrawMarkLogo(pen, params, Steps100PerUnit(ySign), nullptr, eval));
    StrokeTransform t;
    ASSERT_TRUE(BuildLogoGeometry(params, t, Steps100PerUnit(ySign), nullptr, eval));
    EXPECT_EQ(m_encoder.SendStrokes(t, false, true, GetParam().quickLogo, m_writer), 0);
    ExpectPlotFollows(m_device.controller().plot().strokes, Expected(pen));
}

TEST_P(StrokeRoundTripTest, LogosAreDrawnAsThePreviewShowsThem)
{
    MarkStar(1);
    WriteSvg("logo");
}

TEST_P(StrokeRoundTripTest, LogosOnAFieldWhoseYRunsDownAreDrawnAsThePreviewShowsThem)
{
    MarkStar(-1);
}

// Sends the modules of a VIN symbol as the marking executor does, in lists from the same
// origin, and expects a dot at each dark module's point, or its outline around the point.
void StrokeRoundTripTest::MarkVin(QStringView params)
{
    model::EvalContext eval{nullptr, false, {}};
    StrokeTransform t;
    Mark2dLayout layout;
    ASSERT_TRUE(BuildMark2dGeometry(params, t, layout, Steps100PerUnit(), nullptr, eval));
    auto symbol = EncodeDataMatrix(layout.columns, layout.rows, layout.encoding, u"1HGCM82633A004352");
    ASSERT_TRUE(symbol);
    std::vector<std::vector<StrokeElement>> lists;
    ASSERT_TRUE(BuildModuleStrokes(*symbol, layout, t, lists));
    const std::int32_t originX = t.originX, originY = t.originY;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        ShapeEntry entry;
        entry.elements = lists[i];
        t.shape = &entry;
        t.originX = originX;
        t.originY = originY;
        EXPECT_EQ(m_encoder.SendStrokes(t, true, i + 1 == lists.size(), GetParam().quickLogo, m_writer), 0);
    }
    std::vector<Stroke> expected;
    for (int row = 0; row < symbol->Rows(); ++row) {
        for (int column = 0; column < symbol->Columns(); ++column) {
            if (!IsDataMatrixModuleDark(*symbol, row, column))
                continue;
            const StepPoint p = ModuleOrigin(originX, originY, layout.pitch, row, column);
            if (layout.dot.xc == 0 && layout.dot.xs == 0) {
                expected.push_back({{p.x, p.y}});
            } else {
                // Dot size 10 steps turned by 90 degrees: a diamond with corners 5 steps away.
                expected.push_back({{p.x - 5, p.y}, {p.x, p.y + 5}, {p.x + 5, p.y}, {p.x, p.y - 5}, {p.x - 5, p.y}});
            }
        }
    }
    ExpectPlotFollows(m_device.controller().plot().strokes, expected);
}

TEST_P(StrokeRoundTripTest, DataMatrixDotsAreMarkedOnTheirModules)
{
    MarkVin(u"16x16,A,1HGCM82633A004352,0.2,0,10,20,0,0,0,F");
    WriteSvg("datamatrix-dots");
}

TEST_P(StrokeRoundTripTest, DataMatrixOutlinesAreMarkedAroundTheirModules)
{
    MarkVin(u"16x16,A,1HGCM82633A004352,0.2,0.1,10,20,0,0,90,F");
    WriteSvg("datamatrix-outlines");
}

TEST_P(StrokeRoundTripTest, PathPointMovesThereWithoutMarking)
{
    model::EvalContext eval{nullptr, false, {}};
    StrokeTransform t;
    ASSERT_TRUE(BuildPathGeometry(u"12.5,-3,0,0", t, Steps100PerUnit(), nullptr, eval));
    EXPECT_EQ(m_encoder.SendStrokes(t, true, true, GetParam().quickLogo, m_writer), 0);
    EXPECT_TRUE(m_device.controller().plot().strokes.empty());
    EXPECT_EQ(m_device.controller().position().x, 1250);
    EXPECT_EQ(m_device.controller().position().y, -300);
}

INSTANTIATE_TEST_SUITE_P(Forms, StrokeRoundTripTest,
                         ::testing::Values(Form{50, true}, Form{50, false}, Form{4, true}, Form{200, true}), FormName);

// One small drawing kept for a person to look at: "K1" in Simplex, packed.
TEST(StrokePlotDrawingTest, SmallTextDrawsTheKeptPicture)
{
    sim::Norq3Device device;
    ASSERT_EQ(sim_test::SetConfiguration(device, sim::kConfigurationValue).status, sim::UsbStatus::Success);
    testing_support::ScopedWorkingDirectory run(QStringLiteral(KAVEL_RUN_DIR));
    SimBlockWriter writer(device);
    StrokeEncoder encoder(50);
    StrokeTransform t;
    TextArcContext arc;
    model::EvalContext eval{nullptr, false, {}};
    ASSERT_TRUE(BuildTextGeometry(u"Simplex,K1,0.5,1,1,1,0,0,0,0,Left,F,,0", u"K1", t, Steps100PerUnit(), nullptr, arc, eval));
    int index = 0;
    ASSERT_TRUE(WalkTextGlyphs(
        u"K1", *t.shapeFile, t, arc,
        [&](const ShapeEntry &glyph, StrokeTransform &transform) {
            transform.shape = &glyph;
            return encoder.SendStrokes(transform, false, ++index == 2, true, writer) == 0;
        },
        nullptr));
    std::string error;
    EXPECT_TRUE(sim::WritePlotSvg(device.controller().plot(), KAVEL_TEST_OUTPUT_DIR "/text_k1.svg", &error)) << error;
    QFile kept(QStringLiteral(KAVEL_TEST_DATA_DIR "/text_k1.svg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(sim::PlotToSvg(device.controller().plot()), kept.readAll().toStdString());
}

} // namespace
