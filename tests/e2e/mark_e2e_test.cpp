// A Data Matrix mark run by its executor on a machine opened through a real device host: the
// simulated controller's plot of what it marked must read back as the data, with an
// independent reader.
#include "geometry/graphic_node.h"
#include "geometry/preview_mapping.h"
#include "geometry/stroke_units.h"
#include "geometry/text_layout.h"
#include "machine/mark_executors.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "model/preview_painter.h"
#include "platform/service.h"
#include "tests/e2e/sim_machines.h"
#include "tests/support/datamatrix_image_readers.h"
#include "tests/support/datamatrix_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>

using namespace machine;

namespace {

// The dots of a plot written as SVG, as (x, y) with y growing downward.
std::vector<std::pair<int, int>> PlottedDots(const QByteArray &svg)
{
    std::vector<std::pair<int, int>> dots;
    static const QRegularExpression circle(uR"re(<circle[^>]*cx="(-?\d+)" cy="(-?\d+)")re"_qs);
    for (auto it = circle.globalMatch(QString::fromUtf8(svg)); it.hasNext();) {
        const auto m = it.next();
        dots.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return dots;
}

// The smallest gap between distinct values: the module pitch, since the finder's solid edges
// hold neighbouring modules.
int Pitch(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    int pitch = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const int gap = values[i] - values[i - 1];
        if (gap > 0 && (pitch == 0 || gap < pitch))
            pitch = gap;
    }
    return pitch;
}

// The modules of a symbol plotted dot by dot, in the part's own orientation: row 0 at the
// part's bottom, column 0 at its left.
struct PlottedSymbol {
    int rows = 0;
    int columns = 0;
    std::set<std::pair<int, int>> dark; // (row, column)
    bool isDark(int row, int column) const { return dark.count({row, column}) != 0; }
};

// The plot shows controller steps (Y upward); a field size below zero counts its axis the
// other way on the part, so the part's bottom-left module may stand at another corner.
PlottedSymbol SymbolOnThePart(const QByteArray &svg, const model::MachineGeometry &geometry)
{
    PlottedSymbol symbol;
    const auto dots = PlottedDots(svg);
    if (dots.empty())
        return symbol;
    std::vector<int> xs, ys;
    for (const auto &[x, y] : dots) {
        xs.push_back(x);
        ys.push_back(y);
    }
    const int pitchX = Pitch(xs), pitchY = Pitch(ys);
    if (pitchX <= 0 || pitchY <= 0)
        return symbol;
    const auto [left, right] = std::minmax_element(xs.begin(), xs.end());
    const auto [top, bottom] = std::minmax_element(ys.begin(), ys.end());
    const bool partXRight = geometry.FieldX > 0, partYUp = geometry.FieldY > 0;
    for (const auto &[x, y] : dots) {
        const int row = ((partYUp ? *bottom - y : y - *top) + pitchY / 2) / pitchY;
        const int column = ((partXRight ? x - *left : *right - x) + pitchX / 2) / pitchX;
        symbol.dark.insert({row, column});
        symbol.rows = std::max(symbol.rows, row + 1);
        symbol.columns = std::max(symbol.columns, column + 1);
    }
    return symbol;
}

class MarkE2eTest : public e2e::SimMachinesFixture {
protected:
    MarkE2eTest() : SimMachinesFixture("[Machines]\nDefault=USB1\n[USB1]\n", {QStringLiteral("USB1")}, {}) {}

    // Runs the Mark 2D `params` on the machine and reads back the symbol the controller plotted.
    PlottedSymbol mark2d(const QString &params, QString *textAfter = nullptr)
    {
        platform::Event quit(platform::Event::Reset::Manual);
        RunContext ctx(machine(0), quit);
        ExecNode node(model::NODE_MARK_2D, ExecMark2d, model::TreeItem(3), params);
        ctx.current = &node;
        EXPECT_EQ(ExecMark2d(ctx), EXEC_DONE) << m_dialogs.messages().join(u'\n').toStdString();
        EXPECT_FALSE(ctx.partFailed);
        if (textAfter)
            *textAfter = node.text;
        QByteArray svg;
        plotSvg("USB1", m_folder.filePath("plot.svg"), svg);
        return SymbolOnThePart(svg, machine(0).m_geometry);
    }
};

TEST_F(MarkE2eTest, AMarkedDataMatrixReadsBackAsItsData)
{
    QString after;
    const PlottedSymbol symbol = mark2d(u"Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"_qs, &after);
    EXPECT_EQ(after, u"Auto,ASCII,SN0100,0.2,0,10,20,0,0,0,I,1"_qs);
    ASSERT_FALSE(symbol.dark.empty());
    const auto reading = testing_support::ReadDataMatrix(
        symbol.rows, symbol.columns, [&](int row, int column) { return symbol.isDark(row, column); });
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.text, "SN0099");
}

TEST_F(MarkE2eTest, ADataMatrixMarksAllOfItsHundredCharacters)
{
    // 100 digits: 50 codewords, which the 32x32 symbol holds; the preview's limit of 80
    // characters does not apply to what is marked.
    std::string digits;
    for (int i = 0; i < 100; ++i)
        digits += char('0' + (i * 7 + i / 10) % 10);
    const PlottedSymbol symbol = mark2d(u"Auto,ASCII,%1,0.2,0,10,20,0,0,0,F,"_qs.arg(QString::fromStdString(digits)));
    EXPECT_EQ(symbol.rows, 32);
    EXPECT_EQ(symbol.columns, 32);
    // The plot's rows count upward, the picture's downward.
    const testing_support::ImageReadings read = testing_support::ReadModulePicture(
        symbol.rows, symbol.columns, [&](int row, int column) { return symbol.isDark(symbol.rows - 1 - row, column); });
    EXPECT_EQ(read.zxing, digits);
    EXPECT_FALSE(read.zxingMirrored);
    EXPECT_EQ(read.libdmtx, digits);
}

// A rotation beyond a full turn, up to the largest a field holds, turns the marked symbol by
// its remainder: an independent reader finds it turned so. (The angle was once formed in 32
// bits, which wrapped from 16 384 degrees on.)
TEST_F(MarkE2eTest, ADataMatrixTurnedBeyondAFullTurnIsMarkedTurnedByTheRemainder)
{
    const std::pair<const char *, int> turns[] = {{"19890", 90}, {"-16380", 180}, {"32670", -90}, {"-32760", 0}};
    for (const auto &[rotate, turn] : turns) {
        SCOPED_TRACE(rotate);
        platform::Event quit(platform::Event::Reset::Manual);
        RunContext ctx(machine(0), quit);
        // A pass to the origin lifts the stylus from the last dot of the symbol before, so
        // that the plot shows this symbol alone.
        ExecNode away(model::NODE_PATH_THRU, ExecPathThru, model::TreeItem(4), u"0,0,0,0"_qs);
        ctx.current = &away;
        ASSERT_EQ(ExecPathThru(ctx), EXEC_DONE);
        ASSERT_EQ(m_host.control("idle USB1"), "ok");
        ASSERT_EQ(m_host.control("clear-logs USB1"), "ok");
        ExecNode node(model::NODE_MARK_2D, ExecMark2d, model::TreeItem(3),
                      u"Auto,ASCII,KM-2D 42,0.2,0,3,3,0,0,%1,F,"_qs.arg(QLatin1String(rotate)));
        ctx.current = &node;
        ASSERT_EQ(ExecMark2d(ctx), EXEC_DONE) << m_dialogs.messages().join(u'\n').toStdString();
        QByteArray svg;
        ASSERT_NO_FATAL_FAILURE(plotSvg("USB1", m_folder.filePath("plot.svg"), svg));
        // The default field runs Y the other way on the part.
        std::vector<std::pair<int, int>> dots;
        std::vector<int> xs;
        for (const auto &[x, y] : PlottedDots(svg)) {
            dots.emplace_back(x, -y);
            xs.push_back(x);
        }
        ASSERT_FALSE(dots.empty());
        const testing_support::ImageReadings read = testing_support::ReadDotPicture(dots, Pitch(xs));
        EXPECT_EQ(read.zxing, "KM-2D 42");
        EXPECT_EQ(read.zxingTurn, turn);
    }
}

// A Path Thru point beyond what a field's number holds is refused with a message and fails the
// part, and the head does not move; a point outside the field that the numbers hold is passed
// through.
TEST_F(MarkE2eTest, APathPointBeyondTheNumbersIsRefusedOneOutsideTheFieldIsPassedThrough)
{
    const auto pass = [&](const QString &params, RunContext &ctx) {
        ExecNode node(model::NODE_PATH_THRU, ExecPathThru, model::TreeItem(4), params);
        ctx.current = &node;
        return ExecPathThru(ctx);
    };
    platform::Event quit(platform::Event::Reset::Manual);
    RunContext outside(machine(0), quit);
    EXPECT_EQ(pass(u"10,1,0,0"_qs, outside), EXEC_DONE) << m_dialogs.messages().join(u'\n').toStdString();
    EXPECT_FALSE(outside.partFailed);
    ASSERT_EQ(m_host.control("idle USB1"), "ok");
    EXPECT_EQ(m_host.stateValue("USB1", "x"), 5000); // 10 units of a 4.0 field of 2000 steps
    EXPECT_EQ(m_host.stateValue("USB1", "y"), 500);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    const long long received = m_host.stateValue("USB1", "received");
    RunContext beyond(machine(0), quit);
    EXPECT_EQ(pass(u"99999,1,0,0"_qs, beyond), EXEC_FAILED);
    EXPECT_TRUE(beyond.partFailed);
    EXPECT_EQ(m_dialogs.messages(), QStringList{geometry::UnheldNumberMessage(u"99999"_qs)});
    ASSERT_EQ(m_host.control("idle USB1"), "ok");
    EXPECT_EQ(m_host.stateValue("USB1", "received"), received);
    EXPECT_EQ(m_host.stateValue("USB1", "x"), 5000);
}

// The configuration of the build's run folder, with which a new user marks and plots a first
// part.
QByteArray RunFolderConfiguration()
{
    QFile file(QStringLiteral(KAVEL_RUN_DIR "/KAVELMARK.INI"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RunFolderPlotE2eTest : public e2e::SimMachinesFixture {
protected:
    RunFolderPlotE2eTest() : SimMachinesFixture(RunFolderConfiguration(), {QStringLiteral("USB1")}, {}) {}
};

// The plot of the run folder's machine, taken as it is drawn, shows the part as it is marked
// and as the preview shows it: a Data Matrix in it reads unmirrored and unturned.
TEST_F(RunFolderPlotE2eTest, ThePlotAsDrawnShowsThePart)
{
    platform::Event quit(platform::Event::Reset::Manual);
    RunContext ctx(machine(0), quit);
    ExecNode node(model::NODE_MARK_2D, ExecMark2d, model::TreeItem(3), QStringLiteral("Auto,ASCII,abc,0.1,0,1,1,0,0,0,F,"));
    ctx.current = &node;
    ASSERT_EQ(ExecMark2d(ctx), EXEC_DONE) << m_dialogs.messages().join(u'\n').toStdString();
    QByteArray svg;
    ASSERT_NO_FATAL_FAILURE(plotSvg("USB1", m_folder.filePath("plot.svg"), svg));
    const std::vector<std::pair<int, int>> dots = PlottedDots(svg);
    ASSERT_FALSE(dots.empty());
    std::vector<int> xs;
    for (const auto &[x, y] : dots)
        xs.push_back(x);
    const testing_support::ImageReadings read = testing_support::ReadDotPicture(dots, Pitch(xs));
    EXPECT_EQ(read.zxing, "abc");
    EXPECT_FALSE(read.zxingMirrored);
    EXPECT_EQ(read.zxingTurn, 0);
    EXPECT_EQ(read.libdmtx, "abc");
}

// A field whose axes run either way (the signs of FieldX and FieldY), its steps per unit the
// same on both axes or not (StepY), and a symbol turned by 0, 90, 180 or 270 degrees.
using FieldAndTurn = std::tuple<int, int, int, int>;

constexpr int kStepX = 2000;

QByteArray FieldConfiguration(int xSign, int ySign, int stepY)
{
    return "[Machines]\nDefault=USB1\n[USB1]\nConfigXY=Field\n[Field]\nFieldX=" + QByteArray(xSign < 0 ? "-" : "")
           + "4.0\nStepX=" + QByteArray::number(kStepX) + "\nFieldY=" + QByteArray(ySign < 0 ? "-" : "")
           + "4.0\nStepY=" + QByteArray::number(stepY) + "\n";
}

class MarkFieldE2eTest : public e2e::SimMachinesFixture, public testing::WithParamInterface<FieldAndTurn> {
protected:
    MarkFieldE2eTest()
        : SimMachinesFixture(FieldConfiguration(std::get<0>(GetParam()), std::get<1>(GetParam()), std::get<3>(GetParam())),
                             {QStringLiteral("USB1")}, {})
    {
    }
};

// Whichever way the field's axes run, however many steps make a unit on each, the symbol on
// the part is the symbol itself, never its mirror image: standard readers refuse a mirrored
// symbol. The plot (controller steps, Y upward) is seen as the part shows it: a step axis
// whose field size is below zero runs the other way there, and both axes are brought to the
// part's units (both fields are 4 units: X steps times StepY, Y steps times StepX).
TEST_P(MarkFieldE2eTest, ADataMatrixReadsUnmirroredOnThePart)
{
    const auto [xSign, ySign, turn, stepY] = GetParam();
    ASSERT_EQ(machine(0).m_geometry.FieldX < 0, xSign < 0);
    ASSERT_EQ(machine(0).m_geometry.FieldY < 0, ySign < 0);
    ASSERT_EQ(machine(0).m_geometry.StepY, stepY);
    platform::Event quit(platform::Event::Reset::Manual);
    RunContext ctx(machine(0), quit);
    ExecNode node(model::NODE_MARK_2D, ExecMark2d, model::TreeItem(3),
                  QStringLiteral("Auto,ASCII,KM-2D 42,0.2,0,3,3,0,0,%1,F,").arg(turn));
    ctx.current = &node;
    ASSERT_EQ(ExecMark2d(ctx), EXEC_DONE) << m_dialogs.messages().join(u'\n').toStdString();

    QByteArray svg;
    ASSERT_NO_FATAL_FAILURE(plotSvg("USB1", m_folder.filePath("plot.svg"), svg));
    // On the part: right is X times the sign of FieldX, down is the plot's down times the
    // sign of FieldY.
    std::vector<std::pair<int, int>> dots;
    for (const auto &[x, y] : PlottedDots(svg))
        dots.emplace_back(xSign * x * stepY, ySign * y * kStepX);
    ASSERT_FALSE(dots.empty());
    std::vector<int> xs, ys;
    for (const auto &[x, y] : dots) {
        xs.push_back(x);
        ys.push_back(y);
    }
    const int pitch = Pitch(xs);
    ASSERT_GT(pitch, 0);
    ASSERT_EQ(Pitch(ys), pitch);
    const testing_support::ImageReadings read = testing_support::ReadDotPicture(dots, pitch);
    EXPECT_EQ(read.zxing, "KM-2D 42");
    EXPECT_FALSE(read.zxingMirrored);
    // Turned as much as the node asks, and once only: the module walk is not turned again.
    EXPECT_EQ(read.zxingTurn, turn > 180 ? turn - 360 : turn);
    EXPECT_EQ(read.libdmtx, "KM-2D 42");
}

INSTANTIATE_TEST_SUITE_P(AxesEitherWay, MarkFieldE2eTest,
                         testing::Combine(testing::Values(1, -1), testing::Values(1, -1), testing::Values(0, 90, 180, 270),
                                          testing::Values(kStepX, 3000)),
                         [](const testing::TestParamInfo<FieldAndTurn> &info) {
                             return std::string(std::get<0>(info.param) > 0 ? "XRight" : "XLeft")
                                    + (std::get<1>(info.param) > 0 ? "YUp" : "YDown") + "Turned"
                                    + std::to_string(std::get<2>(info.param))
                                    + (std::get<3>(info.param) == kStepX ? "SquareSteps" : "UnequalSteps");
                         });

// A field of 250 000 steps over 100 units, with Y running the other way on the part, as a
// large machine has it.
class LargeFieldE2eTest : public e2e::SimMachinesFixture {
protected:
    LargeFieldE2eTest()
        : SimMachinesFixture("[Machines]\nDefault=USB1\n[USB1]\nConfigXY=Large\n"
                             "[Large]\nFieldX=100\nStepX=250000\nFieldY=-100\nStepY=250000\n",
                             {QStringLiteral("USB1")}, {})
    {
    }
};

// One document through the preview and through a run on the controller: a 32 x 32 symbol
// whose far dots lie beyond what a mark's strokes hold, and a text on an arc of half its
// height, which runs through the arc's centre. The preview refuses each with the reason the
// run gives, and the run marks neither.
TEST_F(LargeFieldE2eTest, ThePreviewAndARunOfOneDocumentRefuseWhatCannotBeMarkedForTheSameReasons)
{
    const testing_support::ScopedWorkingDirectory runFolder{QStringLiteral(KAVEL_RUN_DIR)};
    const std::initializer_list<std::pair<int, QString>> records = {
        {model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
        {model::NODE_MARK_2D, u"32x32,ASCII,ABC,0.45,0,10,10,0,0,0,F,"_qs},
        {model::NODE_MARK_TEXT, u"Simplex,AB,2,1,50,50,0,0,0,1,Center,F,,0"_qs},
    };

    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelDoc doc;
    for (const auto &[type, text] : records)
        doc.GetTreeView()->AddNode(model::TreeItem(), type, text);
    doc.SetMachineGeometry(machine(0).m_geometry);
    geometry::UpdateViewMapping(doc, QSize(800, 800), QPoint(0, 0));
    model::NullPreviewPainter painter;
    doc.GetTreeView()->DrawJob(painter, &doc);
    QStringList previewed;
    for (const platform::UserMessage &problem : doc.TakePreviewProblems())
        previewed << problem.text;
    ASSERT_EQ(previewed.size(), 2) << previewed.join(u'\n').toStdString();
    EXPECT_TRUE(previewed[0].startsWith(u"The Data Matrix symbol is too large for a mark: its dots lie up to "_qs))
        << previewed[0].toStdString();
    EXPECT_EQ(previewed[1], geometry::ArcThroughCentreMessage(u"1"_qs, u"2"_qs));

    runJob(0, records);
    ASSERT_TRUE(jobEnds(0));
    // The symbol's refusal comes as the machine's alert, the text's as a message.
    EXPECT_EQ(m_dialogs.messages(), (QStringList{u"USB1|"_qs + previewed[0], previewed[1]}));
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{u"FAIL"_qs});
    EXPECT_TRUE(plottedStrokes("USB1").empty());
}

} // namespace
