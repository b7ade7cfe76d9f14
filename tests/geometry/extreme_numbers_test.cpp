// The numbers a mark's fields and a machine's geometry can hold at their extremes: every
// builder either lays the mark out as the smaller numbers would, or refuses it with a
// message; none wraps a value or overflows on the way.
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/shape_file_writer.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "stroke_test_fields.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using namespace geometry;
using stroke_test::Field;
using stroke_test::Fixed;
using stroke_test::TenStepsPerFontUnit;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class ExtremeNumbersTest : public ::testing::Test {
protected:
    ExtremeNumbersTest()
    {
        // A logo box from (-100, -50) to (100, 50) beside the default font of the run folder.
        QDir(m_folder.path()).mkpath(QStringLiteral("qz"));
        QFile::copy(QStringLiteral(KAVEL_RUN_DIR "/qz/Simplex.qzf"), m_folder.filePath(QStringLiteral("qz/Simplex.qzf")));
        ShapeDesign design;
        design.entries.push_back(
            {1, 0, 0, {{'J', 0, -100, -50}, {'N', 0, 100, -50}, {'N', 0, 100, 50}, {'N', 0, -100, 50}}});
        EXPECT_EQ(WriteShapeFile(m_folder.filePath(QStringLiteral("qz/ExtremeBox.qzl")), design), QString());
    }
    void TearDown() override
    {
        SetItemOffset({});
        SetDotRadii({});
    }

    // The matrix the builder of `kind` gives the parameter string with `rotate` in its
    // rotate field; false when the build fails.
    bool Matrix(char kind, const QString &rotate, const StrokeGeometry &geometry, StrokeTransform &t)
    {
        m_eval.messages.clear();
        Mark2dLayout layout;
        TextArcContext arc;
        switch (kind) {
        case 'T':
            return BuildTextGeometry(u"Simplex,AB,1,1,10,20,0,0,%1,0,Left,F,,0"_qs.arg(rotate), u"AB", t, geometry, nullptr,
                                     arc, m_eval);
        case 'L':
            return BuildLogoGeometry(u"ExtremeBox,10,1,10,20,0,0,%1,0"_qs.arg(rotate), t, geometry, nullptr, m_eval);
        default:
            return BuildMark2dGeometry(u"10x10,A,123,0.1,0.05,10,20,0,0,%1,F,"_qs.arg(rotate), t, layout, geometry,
                                       nullptr, m_eval);
        }
    }

    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    model::EvalContext m_eval{nullptr, false, {}};
};

// An angle beyond a turn (up to the largest a field holds) turns a text, a logo and a symbol as
// its remainder does, on every field direction. The stored constant for pi is not exact, so
// the matrix may differ in its last unit.
TEST_F(ExtremeNumbersTest, AnglesBeyondATurnTurnAsTheirRemainder)
{
    const struct {
        const char16_t *rotate;
        const char16_t *remainder;
    } angles[] = {
        {u"20000", u"200"},       {u"16384", u"184"},     {u"-16385", u"-185"},
        {u"-32768", u"-8"},       {u"32767.5", u"7.5"},   {u"0x7FFF", u"7"},
    };
    for (const char kind : {'T', 'L', '2'}) {
        for (const double fieldX : {64.0, -64.0}) {
            for (const double fieldY : {64.0, -64.0}) {
                const StrokeGeometry geometry = Field(fieldX, 6400, fieldY, 6400);
                for (const auto &a : angles) {
                    SCOPED_TRACE(testing::Message() << kind << " " << fieldX << " " << fieldY << " "
                                                    << QString::fromUtf16(a.rotate).toStdString());
                    StrokeTransform turned, plain;
                    ASSERT_TRUE(Matrix(kind, QString::fromUtf16(a.rotate), geometry, turned))
                        << m_eval.messages.join(u'\n').toStdString();
                    ASSERT_TRUE(Matrix(kind, QString::fromUtf16(a.remainder), geometry, plain));
                    EXPECT_NEAR(turned.mxx, plain.mxx, 1);
                    EXPECT_NEAR(turned.mxy, plain.mxy, 1);
                    EXPECT_NEAR(turned.myy, plain.myy, 1);
                    EXPECT_NEAR(turned.myx, plain.myx, 1);
                    EXPECT_NEAR(turned.originX, plain.originX, 1);
                    EXPECT_NEAR(turned.originY, plain.originY, 1);
                }
            }
        }
    }
}

// On a mirrored field the arc's radius is negated; -32768, the most negative radius a field
// holds, still lays the text along its circle: every joint between glyphs lies on the circle
// of the middle radius around X/Y.
TEST_F(ExtremeNumbersTest, MostNegativeRadiusOnAMirroredFieldFollowsItsCircle)
{
    for (const bool mirrored : {true, false}) {
        SCOPED_TRACE(mirrored);
        const StrokeGeometry geometry = TenStepsPerFontUnit(mirrored); // 100 steps per unit
        StrokeTransform t;
        TextArcContext arc;
        const QString params = QStringLiteral("Simplex,AAAA,21,1,100,100,0,0,0,-32768,Center,F,,0");
        ASSERT_TRUE(BuildTextGeometry(params, u"AAAA", t, geometry, nullptr, arc, m_eval))
            << m_eval.messages.join(u'\n').toStdString();
        EXPECT_EQ(arc.radius, mirrored ? std::int64_t(32768) * 65536 : std::int64_t(-32768) * 65536);
        ASSERT_TRUE(arc.IsArc(t));
        // 3 276 800 steps of radius, less or more half the text height of 2100 steps.
        const double centreX = 10000, centreY = 10000;
        const std::vector<StepPoint> joints = stroke_test::GlyphJoints(u"AAAA", t, arc);
        ASSERT_EQ(joints.size(), 5u);
        for (const StepPoint &joint : joints)
            EXPECT_NEAR(std::hypot(joint.x - centreX, joint.y - centreY), 3276800.0, 1100.0);
        EXPECT_TRUE(m_eval.messages.isEmpty());
    }
}

// An HPGL scale a machine cannot use (not a number, not positive, beyond what a logo of height
// 1.0 holds in 16.16) is refused by the logo builder with a message naming the scale, instead
// of laying the logo out mirrored or blaming the mark; the extremes it can use are built.
TEST_F(ExtremeNumbersTest, HpglScalesAMachineCannotUseAreRefusedByTheLogoBuilder)
{
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double scale;
        const char *named; // none: built
    } cases[] = {
        {-5, "HPGL scale -5 "},     {kInf, "HPGL scale inf "},         {-kInf, "HPGL scale -inf "},
        {kNan, "HPGL scale nan "},  {1e40, "HPGL scale 1e+40 "},       {0, "HPGL scale 0 "},
        {32768, "HPGL scale 32768 "}, {0.000009, "HPGL scale 9e-06 "}, {0.00001, nullptr},
        {32767.99998, nullptr},     {0.2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        m_eval.messages.clear();
        StrokeGeometry geometry = Field(64, 6400, 64, 6400);
        geometry.hpglScale = c.scale;
        StrokeTransform t;
        TrackerFrame tracker;
        const bool built = BuildLogoGeometry(u"ExtremeBox,1,1,10,20,0,0,0,0", t, geometry, &tracker, m_eval);
        if (!c.named) {
            EXPECT_TRUE(built) << m_eval.messages.join(u'\n').toStdString();
            EXPECT_TRUE(m_eval.messages.isEmpty());
            continue;
        }
        EXPECT_FALSE(built);
        ASSERT_EQ(m_eval.messages.size(), 1);
        EXPECT_TRUE(m_eval.messages.front().contains(QLatin1String(c.named))) << m_eval.messages.front().toStdString();
        EXPECT_TRUE(m_eval.messages.front().contains(HpglScaleRange())) << m_eval.messages.front().toStdString();
    }
}

// A text on an arc whose letters' middle line would run through the arc's centre (a radius of
// half its height, negated where the field's axes turn it) is refused with that reason, on
// every field direction, as the preview and the marking both build it.
TEST_F(ExtremeNumbersTest, AnArcThroughItsOwnCentreIsRefusedWithItsReason)
{
    for (const double fieldX : {4.0, -4.0}) {
        for (const double fieldY : {4.0, -4.0}) {
            SCOPED_TRACE(testing::Message() << fieldX << " " << fieldY);
            const StrokeGeometry geometry = Field(fieldX, 2000, fieldY, 2000);
            // The radius that brings the middle of a text 2 high to the centre on this field: the
            // field's X direction turns the arc.
            const QString radius = fieldX < 0 ? u"-1"_qs : u"1"_qs;
            for (const char16_t *justify : {u"Center", u"Left", u"Arc"}) {
                m_eval.messages.clear();
                StrokeTransform t;
                TextArcContext arc;
                const QString params = u"Simplex,AB,2,1,1,1,0,0,0,%1,%2,F,,0"_qs.arg(radius, QString::fromUtf16(justify));
                EXPECT_FALSE(BuildTextGeometry(params, u"AB", t, geometry, nullptr, arc, m_eval)) << params.toStdString();
                EXPECT_EQ(m_eval.messages, QStringList{ArcThroughCentreMessage(radius, u"2"_qs)}) << params.toStdString();
                // Half a unit further out the text follows its arc.
                m_eval.messages.clear();
                const QString wider = u"Simplex,AB,2,1,1,1,0,0,0,%1,%2,F,,0"_qs.arg(radius + u".5"_qs, QString::fromUtf16(justify));
                EXPECT_TRUE(BuildTextGeometry(wider, u"AB", t, geometry, nullptr, arc, m_eval))
                    << m_eval.messages.join(u'\n').toStdString();
            }
        }
    }
}

// A field's number that 16.16 cannot hold (the language would wrap it) is refused with a
// message naming it, by every builder; the extremes a field holds are built.
TEST_F(ExtremeNumbersTest, NumbersAFieldCannotHoldAreRefusedByEveryBuilder)
{
    const StrokeGeometry small = Field(32767, 32767, 32767, 32767); // one step per unit
    const struct {
        const char *what;
        char kind;
        const char16_t *params;
        const char16_t *unheld; // none: built
    } cases[] = {
        {"path beyond the range", 'P', u"99999,1,0,0", u"99999"},
        {"path at both ends of the range", 'P', u"-32768,32767.99998,0,0", nullptr},
        {"path outside the field within the range", 'P', u"-20000,20000,0,0", nullptr},
        {"path through a formula", 'P', u"1,30000+30000,0,0", u"30000+30000"},
        {"text position", 'T', u"Simplex,A,1,1,40000,1,0,0,0,0,Left,F,,0", u"40000"},
        {"text radius", 'T', u"Simplex,A,1,1,1,1,0,0,0,0x12345,Left,F,,0", u"0x12345"},
        {"logo height", 'L', u"ExtremeBox,32768,1,1,1,0,0,0,0", u"32768"},
        {"logo rotation", 'L', u"ExtremeBox,1,1,1,1,0,0,99999,0", u"99999"},
        {"symbol pitch", '2', u"10x10,A,123,546:8,0,1,1,0,0,0,F,", u"546:8"},
        {"symbol at the extremes", '2', u"10x10,A,123,1,0,-32768,-32768,0,0,-32768,F,", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_eval.messages.clear();
        StrokeTransform t;
        Mark2dLayout layout;
        TextArcContext arc;
        const QString params = QString::fromUtf16(c.params);
        bool built = false;
        switch (c.kind) {
        case 'P': built = BuildPathGeometry(params, t, small, nullptr, m_eval); break;
        case 'T': built = BuildTextGeometry(params, u"A", t, small, nullptr, arc, m_eval); break;
        case 'L': built = BuildLogoGeometry(params, t, small, nullptr, m_eval); break;
        default: built = BuildMark2dGeometry(params, t, layout, small, nullptr, m_eval); break;
        }
        if (c.unheld) {
            EXPECT_FALSE(built);
            EXPECT_EQ(m_eval.messages, QStringList{UnheldNumberMessage(QString::fromUtf16(c.unheld))});
        } else {
            EXPECT_TRUE(built) << m_eval.messages.join(u'\n').toStdString();
            EXPECT_TRUE(m_eval.messages.isEmpty());
        }
    }
    // The point outside the field lands where its numbers say.
    StrokeTransform t;
    ASSERT_TRUE(BuildPathGeometry(u"-20000,20000,0,0", t, small, nullptr, m_eval));
    EXPECT_EQ(t.originX, -20000); // one step per unit
    EXPECT_EQ(t.originY, 20000);
}

// A machine geometry holding the most negative value, whose magnitude 32 bits cannot hold,
// lays every mark out as the next value up does.
TEST_F(ExtremeNumbersTest, MostNegativeGeometryBehavesAsTheNextValueUp)
{
    StrokeGeometry extreme;
    extreme.machine = {kMin, kMin, kMin, kMin, kMin, kMin, kMin, kMin};
    StrokeGeometry nextUp;
    nextUp.machine = {-kMax, -kMax, -kMax, -kMax, -kMax, -kMax, -kMax, -kMax};
    const QString marks[] = {
        u"P:1,1,1,1"_qs,
        u"T:Simplex,AB,1,1,1,1,1,1,30,2,Center,F,,0"_qs,
        u"T:Simplex,AB,1,1,1,1,1,1,30,2,W axis,F,,0"_qs,
        u"T:Simplex,AB,1,1,1,1,1,1,30,2,Z Slope,F,,0"_qs,
        u"L:ExtremeBox,1,1,1,1,1,1,30,2"_qs,
        u"2:10x10,A,123,1,0.5,1,1,1,1,30,F,"_qs,
    };
    for (const QString &mark : marks) {
        SCOPED_TRACE(mark.toStdString());
        const QString params = mark.mid(2);
        StrokeListPen extremePen, nextUpPen;
        TrackerFrame extremeTracker, nextUpTracker;
        model::EvalContext extremeEval{nullptr, false, {}}, nextUpEval{nullptr, false, {}};
        bool extremeDrawn = false, nextUpDrawn = false;
        switch (mark.at(0).unicode()) {
        case u'P': {
            StrokeTransform a, b;
            extremeDrawn = BuildPathGeometry(params, a, extreme, &extremeTracker, extremeEval);
            nextUpDrawn = BuildPathGeometry(params, b, nextUp, &nextUpTracker, nextUpEval);
            EXPECT_EQ(a.originX, b.originX);
            EXPECT_EQ(a.originY, b.originY);
            break;
        }
        case u'T':
            extremeDrawn = DrawMarkText(extremePen, params, extreme, &extremeTracker, extremeEval);
            nextUpDrawn = DrawMarkText(nextUpPen, params, nextUp, &nextUpTracker, nextUpEval);
            break;
        case u'L':
            extremeDrawn = DrawMarkLogo(extremePen, params, extreme, &extremeTracker, extremeEval);
            nextUpDrawn = DrawMarkLogo(nextUpPen, params, nextUp, &nextUpTracker, nextUpEval);
            break;
        default:
            extremeDrawn = DrawMark2d(extremePen, params, extreme, &extremeTracker, extremeEval);
            nextUpDrawn = DrawMark2d(nextUpPen, params, nextUp, &nextUpTracker, nextUpEval);
            break;
        }
        EXPECT_EQ(extremeDrawn, nextUpDrawn);
        EXPECT_EQ(extremeEval.messages, nextUpEval.messages);
        EXPECT_EQ(extremePen.Strokes(), nextUpPen.Strokes());
        EXPECT_EQ(extremeTracker.left, nextUpTracker.left);
        EXPECT_EQ(extremeTracker.top, nextUpTracker.top);
        EXPECT_EQ(extremeTracker.right, nextUpTracker.right);
        EXPECT_EQ(extremeTracker.bottom, nextUpTracker.bottom);
    }
}

// A symbol whose dots lie further from its first module than a mark's strokes hold (a pitch the
// dialog takes, on a machine of 2 500 steps per unit) cannot be marked: the preview refuses it
// with the reason the marking gives. A symbol within a stroke's reach whose origin (a far
// Matrix cell) takes its far modules beyond the steps is refused as out of range.
TEST_F(ExtremeNumbersTest, SymbolsBeyondAStrokesReachOrTheStepsAreRefused)
{
    const StrokeGeometry geometry = Field(1.0, 2500, 1.0, 2500);
    for (const char16_t *params : {u"32x32,A,123,20000,0,0,0,0,0,0,F,", u"32x32,A,123,32767,0,0,0,0,0,0,F,",
                                   u"32x32,A,123,27000,0,30000,0,0,0,0,F,", u"32x32,A,123,0.45,0,0,0,0,0,0,F,"}) {
        SCOPED_TRACE(QString::fromUtf16(params).toStdString());
        m_eval.messages.clear();
        StrokeListPen pen;
        TrackerFrame tracker;
        EXPECT_FALSE(DrawMark2d(pen, QString::fromUtf16(params), geometry, &tracker, m_eval));
        ASSERT_EQ(m_eval.messages.size(), 1);
        EXPECT_TRUE(m_eval.messages.front().startsWith(u"The Data Matrix symbol is too large for a mark"))
            << m_eval.messages.front().toStdString();
        EXPECT_TRUE(pen.Strokes().empty());
    }
    // 9 modules of 2 500 steps from an origin 1 147 steps short of the largest step count.
    SetItemOffset({std::int64_t(858993) * 65536, 0, 0, 0});
    m_eval.messages.clear();
    StrokeListPen pen;
    TrackerFrame tracker;
    EXPECT_FALSE(DrawMark2d(pen, u"10x10,A,123,1,0,0,0,0,0,0,F,", geometry, &tracker, m_eval));
    EXPECT_EQ(m_eval.messages, QStringList{OutOfRangeMessage()});
    EXPECT_TRUE(pen.Strokes().empty());
}

// A Matrix cell may lie beyond what a field's number holds: its whole displacement reaches the
// steps, and a mark it takes beyond them is refused rather than wrapped.
TEST_F(ExtremeNumbersTest, MatrixCellsBeyondAFieldsNumbersKeepTheirWholeDisplacement)
{
    const StrokeGeometry oneStepAUnit = Field(32767, 32767, 32767, 32767);
    SetItemOffset({std::int64_t(100000) * 65536, std::int64_t(-100000) * 65536, 0, 0});
    StrokeTransform t;
    ASSERT_TRUE(BuildPathGeometry(u"1,1,0,0", t, oneStepAUnit, nullptr, m_eval));
    EXPECT_EQ(t.originX, 100001);
    EXPECT_EQ(t.originY, -99999);
    SetItemOffset({std::int64_t(kMax) * 65536, 0, 0, 0});
    EXPECT_FALSE(BuildPathGeometry(u"1,1,0,0", t, oneStepAUnit, nullptr, m_eval));
    EXPECT_EQ(m_eval.messages, QStringList{OutOfRangeMessage()});
}

} // namespace
