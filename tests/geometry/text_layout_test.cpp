// Texts laid out in the stroke fonts the build generates: the strokes each option gives, the
// glyph search, and what the layout reports on bad input.
#include "geometry/shape_cache.h"
#include "geometry/shape_file_writer.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "model/language.h"
#include "stroke_test_fields.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace geometry;
using stroke_test::Field;
using stroke_test::TenStepsPerFontUnit;

using Points = std::vector<StepPoint>;

class TextLayoutTest : public ::testing::Test {
protected:
    // The layout leaves this thread's dot radii set, as the preview expects.
    void TearDown() override { SetDotRadii({}); }

    // The marked strokes of a Mark Text parameter string laid out in the preview.
    std::vector<Points> Marked(QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker = nullptr)
    {
        StrokeListPen pen;
        EXPECT_TRUE(DrawMarkText(pen, params, geometry, tracker, m_eval)) << m_eval.messages.join(u'\n').toStdString();
        std::vector<Points> strokes;
        for (const DrawnStroke &stroke : pen.MarkedStrokes())
            strokes.push_back(stroke.points);
        return strokes;
    }

    testing_support::ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::RecordingDialogs m_dialogs;
    model::EvalContext m_eval{nullptr, false, {}};
};

// Simplex 'A' (font height 210): J(90,210) N(10,0) J(90,210) N(170,0) J(40,70) N(140,70), then
// a jump to its advance, 180. At 10 steps per font unit from (1000, 2000):
const std::vector<Points> kLetterA = {{{1900, 4100}, {1100, 2000}}, {{1900, 4100}, {2700, 2000}}, {{1400, 2700}, {2400, 2700}}};

std::vector<Points> Shifted(std::vector<Points> strokes, int dx, int dy)
{
    for (Points &stroke : strokes)
        for (StepPoint &p : stroke)
            p = {p.x + dx, p.y + dy};
    return strokes;
}

TEST_F(TextLayoutTest, StraightLetterIsTheGlyphScaledToTheHeight)
{
    TrackerFrame tracker;
    EXPECT_EQ(Marked(u"Simplex,A,21,1,10,20,0,0,0,0,Left,F,,0", TenStepsPerFontUnit(), &tracker), kLetterA);
    EXPECT_EQ(tracker.left, 1000);
    EXPECT_EQ(tracker.right, 2800);
    EXPECT_EQ(tracker.bottom, 2000);
    EXPECT_EQ(tracker.top, 4100);
    EXPECT_EQ(m_dialogs.messages(), QStringList());
}

TEST_F(TextLayoutTest, JustifyMovesTheTextByItsAdvance)
{
    struct Case {
        const char16_t *justify;
        int shift; // of the first letter from X, in steps
    };
    // "AA" advances 360 font units, 3600 steps.
    for (const Case &c : {Case{u"Left", 0}, Case{u"Center", -1800}, Case{u"Right", -3600}, Case{u"Index", 0}}) {
        SCOPED_TRACE(QString::fromUtf16(c.justify).toStdString());
        TrackerFrame tracker;
        const std::vector<Points> strokes =
            Marked(QStringLiteral("Simplex,AA,21,1,10,20,0,0,0,0,%1,F,,0").arg(QString::fromUtf16(c.justify)),
                   TenStepsPerFontUnit(), &tracker);
        std::vector<Points> expected = Shifted(kLetterA, c.shift, 0);
        for (const Points &stroke : Shifted(kLetterA, c.shift + 1800, 0))
            expected.push_back(stroke);
        EXPECT_EQ(strokes, expected);
        EXPECT_EQ(tracker.left, 1000 + c.shift);
        EXPECT_EQ(tracker.right - tracker.left, 3600);
    }
}

TEST_F(TextLayoutTest, MirroredFieldDrawsTheLetterTheOtherWayAlongX)
{
    // FieldX negative: x runs the other way, the position stays in steps.
    const std::vector<Points> strokes = Marked(u"Simplex,A,21,1,10,20,0,0,0,0,Left,F,,0", TenStepsPerFontUnit(true));
    EXPECT_EQ(strokes, (std::vector<Points>{{{100, 4100}, {900, 2000}}, {{100, 4100}, {-700, 2000}}, {{600, 2700}, {-400, 2700}}}));
}

TEST_F(TextLayoutTest, AspectAndRotationTurnTheBaseline)
{
    // Aspect 2 doubles the advance; 90 degrees puts the baseline along +Y and the glyph's
    // height along -X.
    EXPECT_EQ(Marked(u"Simplex,A,21,2,10,20,0,0,0,0,Left,F,,0", TenStepsPerFontUnit()).front(),
              (Points{{2800, 4100}, {1200, 2000}}));
    EXPECT_EQ(Marked(u"Simplex,A,21,1,10,20,0,0,90,0,Left,F,,0", TenStepsPerFontUnit()).front(),
              (Points{{-1100, 2900}, {1000, 2100}}));
}

TEST_F(TextLayoutTest, FixedSpacingCentresEachGlyphInItsPitch)
{
    // Spacing 2.0 units = 200 steps = 20 font units; each glyph is shifted by half the pitch
    // before and after it, on top of its own advance.
    StrokeListPen pen;
    ASSERT_TRUE(DrawMarkText(pen, u"Simplex,AA,21,1,10,20,0,0,0,0,Left,F,,2.0", TenStepsPerFontUnit(), nullptr, m_eval));
    const std::vector<DrawnStroke> marked = pen.MarkedStrokes();
    ASSERT_EQ(marked.size(), 6u);
    EXPECT_EQ(marked[0].points.front(), (StepPoint{1900 + 100, 4100}));
    EXPECT_EQ(marked[3].points.front(), (StepPoint{1900 + 100 + 1800 + 200, 4100}));
}

TEST_F(TextLayoutTest, VerticalTextBoxIsCentredOnXAndAsHighAsItsGlyphs)
{
    const auto font = LoadShapeFile(QStringLiteral("Simplex"), SHAPE_KIND_FONT);
    ASSERT_TRUE(font);
    const int heights = FindGlyph(*font, u'A').entry->verticalAdvance + FindGlyph(*font, u'B').entry->verticalAdvance;
    const int widest = std::max(FindGlyph(*font, u'A').entry->advance, FindGlyph(*font, u'B').entry->advance);
    TrackerFrame tracker;
    StrokeListPen pen;
    ASSERT_TRUE(DrawMarkText(pen, u"Simplex,AB,21,1,10,20,0,0,0,0,Vertical,F,,0", TenStepsPerFontUnit(), &tracker, m_eval));
    EXPECT_EQ(tracker.top - tracker.bottom, heights * 10);
    EXPECT_EQ(tracker.right - tracker.left, widest * 10);
    EXPECT_EQ(tracker.left + tracker.right, 2 * 1000);
}

TEST_F(TextLayoutTest, WAndZJustifyNeverCurveTheText)
{
    StrokeGeometry geometry = TenStepsPerFontUnit();
    geometry.machine.StepW = 36000;
    geometry.machine.FieldW = stroke_test::Fixed(360.0);
    geometry.machine.StepZ = 6400;
    geometry.machine.FieldZ = stroke_test::Fixed(64.0);
    for (const char16_t *justify : {u"W axis", u"Z Slope", u"Index"}) {
        SCOPED_TRACE(QString::fromUtf16(justify).toStdString());
        StrokeTransform t;
        TextArcContext arc;
        const QString params = QStringLiteral("Simplex,A,21,1,10,20,0,0,0,5,%1,F,,0").arg(QString::fromUtf16(justify));
        ASSERT_TRUE(BuildTextGeometry(params, u"A", t, geometry, nullptr, arc, m_eval));
        EXPECT_EQ(arc.radius, 0);
        EXPECT_NE(t.auxFactor, 0);
        EXPECT_EQ(Marked(params, geometry).front(), kLetterA.front());
    }
    // Around the W axis the factor follows the sign of the rotation.
    StrokeTransform plus, minus;
    TextArcContext arc;
    ASSERT_TRUE(BuildTextGeometry(u"Simplex,A,21,1,10,20,0,0,30,5,W axis,F,,0", u"A", plus, geometry, nullptr, arc, m_eval));
    ASSERT_TRUE(BuildTextGeometry(u"Simplex,A,21,1,10,20,0,0,-30,5,W axis,F,,0", u"A", minus, geometry, nullptr, arc, m_eval));
    EXPECT_EQ(plus.auxFactor, -minus.auxFactor);
}

// On an arc (FieldY counting the other way, as the machines' Y axes do) every glyph is drawn
// along the chord it spans: the points between glyphs lie on the circle of the middle radius
// around X/Y, in reading order, and a centred text is symmetric about the vertical through
// X/Y up to the difference between its chords and its arc (about 1% of the radius here, on
// each end).
TEST_F(TextLayoutTest, ArcTextFollowsTheCircleAroundItsCentre)
{
    const StrokeGeometry geometry = Field(64.0, 6400, -64.0, 6400);
    StrokeTransform t;
    TextArcContext arc;
    const QString params = QStringLiteral("Simplex,AAAA,21,1,100,100,0,0,0,50,Center,F,,0");
    ASSERT_TRUE(BuildTextGeometry(params, u"AAAA", t, geometry, nullptr, arc, m_eval));
    ASSERT_TRUE(arc.IsArc(t));
    // Middle radius: 5000 steps less half the text height of 2100.
    const double middle = 5000 - 1050;
    const std::vector<StepPoint> joints = stroke_test::GlyphJoints(u"AAAA", t, arc);
    ASSERT_EQ(joints.size(), 5u);
    for (std::size_t i = 0; i < joints.size(); ++i) {
        EXPECT_NEAR(std::hypot(joints[i].x - 10000, joints[i].y - 10000), middle, 4.0) << i;
        if (i > 0) {
            EXPECT_GT(joints[i].x, joints[i - 1].x) << i;
        }
    }
    EXPECT_NEAR(joints.front().x - 10000, -(joints.back().x - 10000), middle / 50);
    EXPECT_NEAR(joints.front().y, joints.back().y, middle / 50);
    EXPECT_NEAR(joints[2].x, 10000, middle / 100);
}

TEST_F(TextLayoutTest, SpaceForwardShiftsOnlyTheOrigin)
{
    // A space has no marked strokes; "A A" puts the second A one space further.
    const auto font = LoadShapeFile(QStringLiteral("Simplex"), SHAPE_KIND_FONT);
    ASSERT_TRUE(font);
    const int space = FindGlyph(*font, u' ').entry->advance;
    const std::vector<Points> strokes = Marked(u"Simplex,A A,21,1,10,20,0,0,0,0,Left,F,,0", TenStepsPerFontUnit());
    ASSERT_EQ(strokes.size(), 6u);
    EXPECT_EQ(strokes[3], Shifted(kLetterA, 1800 + space * 10, 0).front());
}

// The preview and the job threads lay out marks at the same time, each with its own item
// offset and dot radii: every thread gets what it would get alone.
TEST_F(TextLayoutTest, ManyThreadsLayOutAtOnceEachWithItsOwnOffset)
{
    const QString params = QStringLiteral("Simplex,VIN 42,21,1,10,20,0,0,30,0,Center,F,,0");
    const std::vector<Points> alone = Marked(params, TenStepsPerFontUnit());
    constexpr int kThreads = 4;
    std::vector<std::vector<Points>> got(kThreads);
    std::vector<DotRadii> radii(kThreads);
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            SetItemOffset({stroke_test::Fixed(n), 0, 0, 0});
            for (int round = 0; round < 20; ++round) {
                model::EvalContext eval{nullptr, false, {}};
                StrokeListPen pen;
                DrawMarkText(pen, params, TenStepsPerFontUnit(), nullptr, eval);
                got[std::size_t(n)].clear();
                for (const DrawnStroke &stroke : pen.MarkedStrokes())
                    got[std::size_t(n)].push_back(stroke.points);
            }
            radii[std::size_t(n)] = CurrentDotRadii();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int n = 0; n < kThreads; ++n) {
        EXPECT_EQ(got[std::size_t(n)], Shifted(alone, 100 * n, 0)) << n;
        EXPECT_EQ(radii[std::size_t(n)], (DotRadii{30, 30})) << n;
    }
}

// --- the glyph search, on fonts made for it ----------------------------------------------

ShapeFile FontOf(std::u16string codes)
{
    ShapeFile font;
    for (char16_t code : codes) {
        ShapeEntry entry;
        entry.code = code;
        entry.loaded = 1;
        entry.more = 1;
        entry.advance = 10;
        entry.elements = {{'J', 0, 10, 0}};
        font.entries.push_back(entry);
    }
    font.entries.back().more = -1;
    return font;
}

TEST(FindGlyphTest, ExactThenUpperCaseThenLastFallback)
{
    struct Case {
        const char16_t *codes;
        char16_t ch;
        int index; // of the entry found, -1 for none
    };
    for (const Case &c : {Case{u"Aa", u'a', 1}, Case{u"aA", u'a', 0}, Case{u"A?", u'a', 0}, Case{u"a?", u'A', 1},
                          Case{u"?BX", u'c', 2}, Case{u"XB?", u'c', 2}, Case{u"BCD", u'e', -1}, Case{u"BCd", u'D', -1},
                          Case{u"X?", u'x', 1}}) {
        const ShapeFile font = FontOf(c.codes);
        const GlyphMatch match = FindGlyph(font, c.ch);
        SCOPED_TRACE(QString::fromUtf16(c.codes).toStdString() + " " + char(c.ch));
        if (c.index < 0) {
            EXPECT_EQ(match.entry, nullptr);
        } else {
            ASSERT_NE(match.entry, nullptr);
            EXPECT_EQ(match.entry - font.entries.data(), c.index);
        }
    }
}

TEST(GlyphWalkTest, MissingOrUnloadedGlyphStopsAfterTheGlyphsBeforeIt)
{
    ShapeFile font = FontOf(u"AB");
    font.entries[1].loaded = 0;
    StrokeTransform t;
    t.mxx = t.myy = 65536;
    int stepped = 0;
    const GlyphStep step = [&](const ShapeEntry &glyph, StrokeTransform &transform) {
        ++stepped;
        StrokeListPen pen;
        return DrawStrokes(pen, &glyph, transform, false);
    };
    QString message;
    EXPECT_FALSE(WalkTextGlyphs(u"AAC", font, t, TextArcContext{}, step, &message));
    EXPECT_EQ(message, QStringLiteral("Unknown TCHAR "));
    EXPECT_EQ(stepped, 2);
    EXPECT_EQ(t.originX, 20);
    EXPECT_FALSE(WalkTextGlyphs(u"AB", font, t, TextArcContext{}, step, &message));
    EXPECT_EQ(message, QStringLiteral("Text Shape error draw: 'B' 0 -1 1"));
    EXPECT_EQ(stepped, 3);
}

// --- bad input ------------------------------------------------------------------------------

TEST_F(TextLayoutTest, MissingFontFailsWithTheLoadersMessage)
{
    StrokeListPen pen;
    EXPECT_FALSE(DrawMarkText(pen, u"NoSuchFont,A,21,1,10,20,0,0,0,0,Left,F,,0", TenStepsPerFontUnit(), nullptr, m_eval));
    // The loader's message is handed back with the build's, for the caller to show.
    EXPECT_EQ(m_eval.messages.size(), 1);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_TRUE(pen.Strokes().empty());
}

TEST_F(TextLayoutTest, EmptyTextDrawsNothingAndSucceeds)
{
    StrokeListPen pen;
    EXPECT_TRUE(DrawMarkText(pen, u"Simplex,,21,1,10,20,0,0,0,0,Left,F,,0", TenStepsPerFontUnit(), nullptr, m_eval));
    EXPECT_TRUE(pen.Strokes().empty());
    EXPECT_TRUE(m_eval.messages.isEmpty());
}

TEST_F(TextLayoutTest, CharacterOutsideTheFontUsesItsFallback)
{
    // Simplex has both '?' and 'X'; the later one in the file, 'X', stands in.
    const auto font = LoadShapeFile(QStringLiteral("Simplex"), SHAPE_KIND_FONT);
    ASSERT_TRUE(font);
    EXPECT_EQ(FindGlyph(*font, u'\u00e9').entry->code, u'X');
    EXPECT_EQ(FindGlyph(*font, u'a').entry->code, u'a');
}

TEST_F(TextLayoutTest, HugeSizeIsReportedNotWrapped)
{
    StrokeListPen pen;
    EXPECT_FALSE(DrawMarkText(pen, u"Simplex,A,30000,1,10,20,0,0,0,0,Left,F,,0", Field(0.01, 64000, 0.01, 64000),
                              nullptr, m_eval));
    EXPECT_EQ(m_eval.messages, QStringList{OutOfRangeMessage()});
    EXPECT_TRUE(pen.Strokes().empty());
}

TEST_F(TextLayoutTest, RunTimeVariableIsNotPreviewed)
{
    StrokeListPen pen;
    EXPECT_FALSE(DrawMarkText(pen, u"Simplex,@SERIAL,21,1,10,20,0,0,0,0,Left,T,,0", TenStepsPerFontUnit(), nullptr, m_eval));
    EXPECT_EQ(m_eval.messages, QStringList{model::g_language.GetString(294)});
    EXPECT_TRUE(pen.Strokes().empty());
}

TEST_F(TextLayoutTest, NoMarkFieldDrawsEverythingInTheTravelPen)
{
    StrokeListPen pen;
    ASSERT_TRUE(DrawMarkText(pen, u"Simplex,A,21,1,10,20,0,0,0,0,Left,F,,0,Y", TenStepsPerFontUnit(), nullptr, m_eval));
    EXPECT_FALSE(pen.Strokes().empty());
    EXPECT_TRUE(pen.MarkedStrokes().empty());
}

TEST_F(TextLayoutTest, TextSetsTheDotRadiiOfThisThread)
{
    StrokeTransform t;
    TextArcContext arc;
    ASSERT_TRUE(BuildTextGeometry(u"Simplex,A,21,1,10,20,0,0,0,0,Left,F,,0", u"A", t, TenStepsPerFontUnit(), nullptr, arc, m_eval));
    EXPECT_EQ(CurrentDotRadii(), (DotRadii{30, 30}));
}

} // namespace
