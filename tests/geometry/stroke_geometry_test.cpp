// Logos, Data Matrix modules and path points built into stroke transforms, on the fields
// the machines have.
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/shape_file_writer.h"
#include "geometry/stroke_thread_state.h"
#include "model/language.h"
#include "stroke_test_fields.h"
#include "tests/support/datamatrix_reader.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace {

using namespace geometry;
using stroke_test::Field;
using stroke_test::Fixed;

// Logos are written into a fresh working directory; TearDown clears the item offset and the dot
// radii, state that the geometry keeps between calls, so no setting reaches the next test.
class StrokeGeometryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetItemOffset({});
        SetDotRadii({});
    }

    // Writes a logo file qz/<name>.qzl into the test's working directory.
    void WriteLogo(const QString &name, std::vector<StrokeElement> elements)
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("qz"));
        ShapeDesign design;
        design.fontHeight = 0;
        // An empty element list writes a logo with no entries at all, which cannot be drawn.
        if (!elements.empty())
            design.entries.push_back({1, 0, 0, std::move(elements)});
        ASSERT_EQ(WriteShapeFile(m_folder.filePath(QStringLiteral("qz/%1.qzl").arg(name)), design), QString());
    }

    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    // The messages list of this context gathers the errors that a build reports.
    model::EvalContext m_eval{nullptr, false, {}};
};

// A box from (-100, -50) to (100, 50) in logo units.
std::vector<StrokeElement> Box()
{
    // The outline starts with a jump to the lower-left corner and closes on it, so the first
    // marked point is that corner.
    return {{'J', 0, -100, -50}, {'N', 0, 100, -50}, {'N', 0, 100, 50}, {'N', 0, -100, 50}, {'N', 0, -100, -50}};
}

TEST_F(StrokeGeometryTest, PathPointLandsOnItsStepsWithASquareTracker)
{
    StrokeTransform t;
    TrackerFrame tracker;
    // Position 1.0 on a 4.0 field of 2000 steps gives 2000 × 1.0 / 4.0 = 500 on each axis, and the
    // negative Y field still yields 500; the tracker is a 50-step square around the point.
    ASSERT_TRUE(BuildPathGeometry(u"1.0,1.0,0,0", t, Field(4.0, 2000, -4.0, 2000), &tracker, m_eval));
    EXPECT_EQ(t.originX, 500);
    EXPECT_EQ(t.originY, 500);
    EXPECT_EQ(t.shape, &JumpShape());
    EXPECT_EQ(tracker.right - tracker.left, 50);
    EXPECT_EQ(tracker.bottom - tracker.top, 50);
    EXPECT_EQ(tracker.centreX, 500);
}

TEST_F(StrokeGeometryTest, ItemOffsetBelongsToTheThreadThatSetItAndMovesEveryMark)
{
    // The offset adds to the position: x 1.0 + 1.0 = 2.0 gives 1000 steps, and y 1.0 - 0.5 = 0.5
    // gives 250.
    SetItemOffset({Fixed(1.0), Fixed(-0.5), 0, 0});
    StrokeTransform here;
    ASSERT_TRUE(BuildPathGeometry(u"1.0,1.0", here, Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_EQ(here.originX, 1000);
    EXPECT_EQ(here.originY, 250);

    StrokeTransform there;
    ItemOffset seenThere{1, 1, 1, 1};
    // A new thread starts with a zero offset, so its point lands at 500, and the offset it sets
    // does not change the one this thread set.
    std::thread other([&] {
        model::EvalContext eval{nullptr, false, {}};
        seenThere = CurrentItemOffset();
        BuildPathGeometry(u"1.0,1.0", there, Field(4.0, 2000, 4.0, 2000), nullptr, eval);
        SetItemOffset({Fixed(2.0), 0, 0, 0});
    });
    other.join();
    EXPECT_EQ(seenThere, ItemOffset{});
    EXPECT_EQ(there.originX, 500);
    EXPECT_EQ(CurrentItemOffset(), (ItemOffset{Fixed(1.0), Fixed(-0.5), 0, 0}));
}

TEST_F(StrokeGeometryTest, ZeroFieldGivesMinusOneInsteadOfFailing)
{
    StrokeTransform t;
    // A zero field size on X yields -1 for that axis instead of a failed build, while Y still
    // computes to 500.
    EXPECT_TRUE(BuildPathGeometry(u"1.0,1.0", t, Field(0.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_EQ(t.originX, -1);
    EXPECT_EQ(t.originY, 500);
}

TEST_F(StrokeGeometryTest, PositionBeyondTheStepsIsReportedNotWrapped)
{
    StrokeTransform t;
    // 30000 × 2000000 / 1.0 is far past what the steps can hold, so the build fails with the
    // out-of-range message instead of wrapping around.
    EXPECT_FALSE(BuildPathGeometry(u"30000,1.0", t, Field(1.0, 2000000, 1.0, 2000), nullptr, m_eval));
    EXPECT_EQ(m_eval.messages, QStringList{OutOfRangeMessage()});
}

TEST_F(StrokeGeometryTest, NumberThatDoesNotEvaluateFailsAfterTheBuild)
{
    StrokeTransform t;
    // The unbalanced '(2' does not evaluate, yet X is already built to 500 when the failure is
    // reported.
    EXPECT_FALSE(BuildPathGeometry(u"1.0,(2", t, Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_EQ(t.originX, 500);
    EXPECT_FALSE(m_eval.messages.isEmpty());
}

TEST_F(StrokeGeometryTest, LogoLowerLeftCornerLandsExactlyOnItsPosition)
{
    WriteLogo(QStringLiteral("cornerbox"), Box());
    // Whatever the height, the aspect and the rotation, the box's lower-left corner, its first
    // marked point, must land exactly on position 1.0, 2.0, which is step 500, 1000.
    for (const char16_t *params : {u"cornerbox,10,1,1.0,2.0,0,0,0,0", u"cornerbox,10,1.5,1.0,2.0,0,0,30,0",
                                   u"cornerbox,7,0.5,1.0,2.0,0,0,-75,0"}) {
        SCOPED_TRACE(QString::fromUtf16(params).toStdString());
        StrokeTransform t;
        ASSERT_TRUE(BuildLogoGeometry(params, t, Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
        StrokeListPen pen;
        ASSERT_TRUE(DrawStrokes(pen, t.shape, t, false));
        ASSERT_FALSE(pen.MarkedStrokes().empty());
        EXPECT_EQ(pen.MarkedStrokes().front().points.front(), (StepPoint{500, 1000}));
    }
}

TEST_F(StrokeGeometryTest, LogoScalesByTheHpglScaleWithTrackerAroundTheOutline)
{
    WriteLogo(QStringLiteral("scalebox"), Box());
    // Height 10 at the default HPGL scale: h = 2.0 in 16.16, two X steps per logo unit.
    StrokeTransform t;
    TrackerFrame tracker;
    ASSERT_TRUE(BuildLogoGeometry(u"scalebox,10,1,1.0,2.0,0,0,0,0", t, Field(4.0, 2000, 4.0, 2000), &tracker, m_eval));
    EXPECT_EQ(t.mxx, 131072);
    EXPECT_EQ(t.myy, 131072);
    StrokeListPen pen;
    DrawStrokes(pen, t.shape, t, false);
    // The 200 by 100 box at two steps per unit spans 400 by 200 steps from 500, 1000, and the
    // tracker fits that outline exactly, with top as the larger Y.
    EXPECT_EQ(pen.MarkedStrokes().front().points,
              (std::vector<StepPoint>{{500, 1000}, {900, 1000}, {900, 1200}, {500, 1200}, {500, 1000}}));
    EXPECT_EQ(tracker.left, 500);
    EXPECT_EQ(tracker.right, 900);
    EXPECT_EQ(tracker.bottom, 1000);
    EXPECT_EQ(tracker.top, 1200);
}

TEST_F(StrokeGeometryTest, LogoRotationIsTheSameWhateverTheFieldSigns)
{
    WriteLogo(QStringLiteral("turnbox"), Box());
    TrackerFrame plain, mirrored;
    StrokeTransform a, b;
    // Negating both field sizes leaves the tracker's cosine and sine unchanged but flips the sign
    // of the transform's cross terms.
    ASSERT_TRUE(BuildLogoGeometry(u"turnbox,10,1,1,1,0,0,90,0", a, Field(4.0, 2000, 4.0, 2000), &plain, m_eval));
    ASSERT_TRUE(BuildLogoGeometry(u"turnbox,10,1,1,1,0,0,90,0", b, Field(-4.0, 2000, -4.0, 2000), &mirrored, m_eval));
    EXPECT_EQ(plain.cosine, mirrored.cosine);
    EXPECT_EQ(plain.negSine, mirrored.negSine);
    EXPECT_EQ(a.mxy, -b.mxy);
    EXPECT_EQ(a.myx, -b.myx);
}

TEST_F(StrokeGeometryTest, LogoRadiusWrapsItAroundTheWAxis)
{
    WriteLogo(QStringLiteral("wrapbox"), Box());
    StrokeGeometry geometry = Field(4.0, 2000, 4.0, 2000);
    geometry.machine.StepW = 36000;
    geometry.machine.FieldW = Fixed(360.0);
    StrokeTransform flat, wrapped;
    ASSERT_TRUE(BuildLogoGeometry(u"wrapbox,10,2,1,1,0,0,0,0", flat, geometry, nullptr, m_eval));
    // hw = 131072 x 36000 / 23592960 = 200; times cos 0 times the aspect 2.
    EXPECT_EQ(flat.mode, 0);
    EXPECT_EQ(flat.auxFactor, 400);
    // A non-zero last field turns on W mode and moves the aux factor away from the flat value of
    // 400.
    ASSERT_TRUE(BuildLogoGeometry(u"wrapbox,10,2,1,1,0,0,0,3", wrapped, geometry, nullptr, m_eval));
    EXPECT_EQ(wrapped.mode, 'W');
    EXPECT_NE(wrapped.auxFactor, flat.auxFactor);
}

TEST_F(StrokeGeometryTest, LogoThatCannotBeUsedFailsTheDraw)
{
    // An empty logo and a missing one both fail without drawing, and at least one message turns up
    // in the dialogs or in the eval list.
    WriteLogo(QStringLiteral("emptylogo"), {});
    StrokeTransform t;
    StrokeListPen pen;
    EXPECT_FALSE(DrawMarkLogo(pen, u"emptylogo,10,1,1,1,0,0,0,0", Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_FALSE(DrawMarkLogo(pen, u"nosuchlogo,10,1,1,1,0,0,0,0", Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_TRUE(pen.Strokes().empty());
    EXPECT_FALSE(m_dialogs.messages().isEmpty() && m_eval.messages.isEmpty());
}

TEST_F(StrokeGeometryTest, LogoNoMarkFieldDrawsInTheTravelPen)
{
    WriteLogo(QStringLiteral("ghostbox"), Box());
    StrokeListPen pen;
    // A trailing Y field draws the whole logo as travel strokes, so nothing gets marked.
    ASSERT_TRUE(DrawMarkLogo(pen, u"ghostbox,10,1,1,1,0,0,0,0,Y", Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    ASSERT_FALSE(pen.Strokes().empty());
    EXPECT_TRUE(pen.MarkedStrokes().empty());
}

TEST_F(StrokeGeometryTest, Mark2dSizeFieldGivesRowsAndColumns)
{
    struct Case {
        const char16_t *size;
        int rows;
        int columns;
    };
    // The size comes as rows x columns or as a single number for a square, while Auto leaves both
    // rows and columns at zero.
    for (const Case &c : {Case{u"8x18", 8, 18}, Case{u"12", 12, 12}, Case{u"Auto", 0, 0}, Case{u"16x16", 16, 16}}) {
        StrokeTransform t;
        Mark2dLayout layout;
        ASSERT_TRUE(BuildMark2dGeometry(QString::fromUtf16(c.size) + QStringLiteral(",A,X,0.04,0.01,1,1,0,0,0,F"),
                                        t, layout, Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.encoding, u'A');
    }
}

TEST_F(StrokeGeometryTest, Mark2dPreviewDotsAreTwoThirdsOfThePitchAndTheTrackerGrows)
{
    // The tracker grows over the rows, which run up the Y steps on a positive field and down
    // them on a negative one.
    for (const double fieldY : {4.0, -4.0}) {
        SCOPED_TRACE(fieldY);
        StrokeListPen pen;
        TrackerFrame tracker;
        // A 0.04 pitch is 0.04 × 2000 / 4.0 = 20 steps, so ten modules span 9 × 20 = 180 steps
        // across and 180 steps from 500 along Y, up to 680 or down to 320.
        ASSERT_TRUE(DrawMark2d(pen, u"10x10,A,123456,0.04,0.01,1,1,0,0,0,F", Field(4.0, 2000, fieldY, 2000), &tracker, m_eval));
        EXPECT_EQ(CurrentDotRadii(), (DotRadii{6, 6}));
        EXPECT_EQ(tracker.right - tracker.left, 180);
        EXPECT_EQ(tracker.bottom, 500);
        EXPECT_EQ(tracker.top, fieldY > 0 ? 680 : 320);
        // The dot shape marks a step beside its module point.
        for (const DrawnStroke &dot : pen.Strokes()) {
            EXPECT_GE(dot.points.front().y, std::min(tracker.top, tracker.bottom) - 1);
            EXPECT_LE(dot.points.front().y, std::max(tracker.top, tracker.bottom) + 1);
        }
    }
}

TEST_F(StrokeGeometryTest, Mark2dRunTimeDataIsNotPreviewed)
{
    StrokeListPen pen;
    // The same quoted data fails to preview when the last field is D, reporting language string
    // 295, and draws when it is F.
    EXPECT_FALSE(DrawMark2d(pen, u"Auto,A,\"@ABC\",0.04,0.01,1,1,0,0,0,D", Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_EQ(m_eval.messages, QStringList{model::g_language.GetString(295)});
    EXPECT_TRUE(pen.Strokes().empty());
    EXPECT_TRUE(DrawMark2d(pen, u"Auto,A,\"@ABC\",0.04,0.01,1,1,0,0,0,F", Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
    EXPECT_FALSE(pen.Strokes().empty());
}

// The dots of a VIN symbol, read back from their positions alone by a reader written apart
// from the encoder: every dot on its module's grid point, and the grid decodes to the VIN.
TEST_F(StrokeGeometryTest, VinSymbolDotsReadBackAsTheVin)
{
    struct Case {
        const char16_t *rotate;
        int columnX, columnY, rowX, rowY; // steps from one module to the next
        int dotX, dotY;                   // the dot shape's dot, one unit up from its origin
    };
    // At rotation 0, columns run along +X and rows along +Y, 20 steps apart; at 90, columns run
    // along +Y and rows along -X, and the dot's own offset turns with them.
    for (const Case &c : {Case{u"0", 20, 0, 0, 20, 0, 1}, Case{u"90", 0, 20, -20, 0, -1, 0}}) {
        SCOPED_TRACE(QString::fromUtf16(c.rotate).toStdString());
        StrokeListPen pen;
        const QString params = QStringLiteral("Auto,A,1HGCM82633A004352,0.04,0.01,1,2,0,0,%1,F").arg(QString::fromUtf16(c.rotate));
        ASSERT_TRUE(DrawMark2d(pen, params, Field(4.0, 2000, 4.0, 2000), nullptr, m_eval));
        std::set<std::pair<int, int>> dots;
        for (const DrawnStroke &stroke : pen.Strokes()) {
            ASSERT_TRUE(stroke.dot);
            ASSERT_FALSE(stroke.travel);
            dots.insert({stroke.points[0].x, stroke.points[0].y});
        }
        // A module is dark when a dot sits on its grid point, measured from the position 500, 1000
        // plus the dot's offset within its shape.
        const auto isDark = [&](int row, int column) {
            return dots.count({500 + c.dotX + column * c.columnX + row * c.rowX,
                               1000 + c.dotY + column * c.columnY + row * c.rowY}) > 0;
        };
        // The bottom row of the finder is solid: its length is the symbol's size.
        int size = 0;
        while (isDark(0, size))
            ++size;
        EXPECT_EQ(size, 16);
        const testing_support::DataMatrixReading reading = testing_support::ReadDataMatrix(size, size, isDark);
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.text, "1HGCM82633A004352");
        std::size_t dark = 0;
        for (int row = 0; row < size; ++row)
            for (int column = 0; column < size; ++column)
                dark += isDark(row, column);
        // The dark count must equal the number of distinct dot positions, so every dot lies on a
        // module of the grid and none strays off it.
        EXPECT_EQ(dark, dots.size());
    }
}

} // namespace
