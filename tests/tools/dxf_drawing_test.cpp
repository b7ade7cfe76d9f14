/*
 * Checks the reading of DXF drawings into qz32 logos. Each test builds a drawing's text, group
 * code line by value line, and converts it with qz32::ReadDxfDrawing. It then compares either the
 * strokes of the single entry (char op, x, y in logo units, 40 to the millimetre in every case
 * here) or the error text. The helpers drawing, squareAnd, withBlocks and nestedBlocks assemble
 * the sections around the entities under test. readDxf flattens a conversion into comparable
 * tuples. passesNear and farthestOffTheStrokes judge curves within a tolerance, since curves come
 * out as chords.
 */
#include "tools/qz32/dxf_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

using Element = std::tuple<char, int, int>;

// A drawing with `header` variables and `entities`, each written as group code and value lines.
QByteArray drawing(const char *entities, const char *header = "9\n$INSUNITS\n70\n4\n")
{
    // The HEADER section takes `header` verbatim and the TABLES section holds an empty LAYER
    // table, so every entity lands on a layer the table does not name. The default header's unit
    // gives 40 logo units per drawing unit, as the straight cases show.
    return QByteArray("999\nwritten by hand\n0\nSECTION\n2\nHEADER\n") + header
        + "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nENDTAB\n0\nENDSEC\n"
          "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// Extents that put the logo's origin at (-20, -20) millimetres.
constexpr char kExtents[] = "9\n$INSUNITS\n70\n4\n9\n$EXTMIN\n10\n-20\n20\n-20\n30\n0\n9\n$EXTMAX\n10\n20\n20\n20\n";

// Flattens a conversion that must succeed: a non-empty error adds a non-fatal failure, and the
// strokes are compared afterwards anyway.
std::vector<Element> readDxf(const QByteArray &text)
{
    const qz32::Conversion logo = qz32::ReadDxfDrawing(text);
    EXPECT_TRUE(logo.error.isEmpty()) << qPrintable(logo.error);
    std::vector<Element> out;
    // A design with no entry or with several gives an empty vector, so the caller's comparison
    // fails instead of indexing past the end.
    if (logo.design.entries.size() != 1)
        return out;
    for (const geometry::StrokeElement &e : logo.design.entries[0].elements)
        out.emplace_back(char(e.op), e.x, e.y);
    return out;
}

// True when some stroke point lies within 1.5 logo units of (x, y). Only the points are tested,
// not the chords between them, so the curve must have put a vertex near that spot.
bool passesNear(const std::vector<Element> &strokes, double x, double y)
{
    return std::any_of(strokes.begin(), strokes.end(), [&](const Element &e) {
        return std::hypot(std::get<1>(e) - x, std::get<2>(e) - y) <= 1.5;
    });
}

// Example: the closed 10 mm square becomes 400 logo units a side and returns to (0, 0). A 1 inch
// line becomes 25.4 * 40 = 1016, and a 1 cm line becomes 400. With extents from (99, 50), a line
// from x 100 to 101 gives 40 to 80. The VIEWPORT and the group 30 heights leave no stroke.
TEST(DxfDrawingTest, StraightEntitiesBecomeJumpsAndLines)
{
    const struct {
        const char *what;
        QByteArray text;
        std::vector<Element> strokes;
    } cases[] = {
        {"closed square in millimetres",
         drawing("0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n10\n20\n10\n10\n0\n20\n10\n"),
         {{'J', 0, 0}, {'N', 400, 0}, {'N', 400, 400}, {'N', 0, 400}, {'N', 0, 0}}},
        {"open polyline with its vertices",
         drawing("0\nPOLYLINE\n66\n1\n70\n0\n0\nVERTEX\n10\n1\n20\n1\n0\nVERTEX\n10\n2\n20\n1\n0\nVERTEX\n10\n2\n20\n3\n0\nSEQEND\n"),
         {{'J', 0, 0}, {'N', 40, 0}, {'N', 40, 80}}},
        {"two lines, each from a jump",
         drawing("0\nLINE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n0\nLINE\n10\n0\n20\n1\n11\n1\n21\n1\n0\nVIEWPORT\n10\n5\n20\n5\n"),
         {{'J', 0, 0}, {'N', 40, 0}, {'J', 0, 40}, {'N', 40, 40}}},
        {"inches", drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", "9\n$INSUNITS\n70\n1\n"), {{'J', 0, 0}, {'N', 1016, 0}}},
        {"centimetres", drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", "9\n$INSUNITS\n70\n5\n"), {{'J', 0, 0}, {'N', 400, 0}}},
        {"no unit, imperial measurement", drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", "9\n$INSUNITS\n70\n0\n9\n$MEASUREMENT\n70\n0\n"),
         {{'J', 0, 0}, {'N', 1016, 0}}},
        {"no header: millimetres", drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", ""), {{'J', 0, 0}, {'N', 40, 0}}},
        {"the extents' lower-left corner is the origin",
         drawing("0\nLINE\n10\n100\n20\n50\n11\n101\n21\n50\n",
                 "9\n$INSUNITS\n70\n4\n9\n$EXTMIN\n10\n99\n20\n50\n9\n$EXTMAX\n10\n200\n20\n100\n"),
         {{'J', 40, 0}, {'N', 80, 0}}},
        {"extents of an empty drawing are ignored",
         drawing("0\nLINE\n10\n100\n20\n50\n11\n101\n21\n50\n",
                 "9\n$EXTMIN\n10\n1e+20\n20\n1e+20\n9\n$EXTMAX\n10\n-1e+20\n20\n-1e+20\n"),
         {{'J', 0, 0}, {'N', 40, 0}}},
        {"CR LF line ends and indented codes",
         QByteArray("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 11\r\n0.5\r\n 21\r\n0.25\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"),
         {{'J', 0, 0}, {'N', 20, 10}}},
    };
    // SCOPED_TRACE names the case in each failure message, since all cases share one test.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readDxf(c.text), c.strokes);
    }
}

// kExtents put the origin at (-20, -20) mm, so a centre at (0, 0) mm is (800, 800) and a 10 mm
// radius is 400. For the bulges, the vertices at 0 and 10 mm give a 200-unit half circle around
// (1000, 800). Bulge 1 passes below at (1000, 600) and bulge -1 passes above at (1000, 1000). The
// downward extrusion mirrors X, so the arc starts at (400, 800).
TEST(DxfDrawingTest, CurvesStayOnTheirCircleAndRunTheRightWay)
{
    const struct {
        const char *what;
        QByteArray text;
        double cx, cy, radius;    // logo units; the circle the points lie on
        double startX, startY, endX, endY;
        double throughX, throughY; // a point the curve passes
    } cases[] = {
        {"arc a quarter counter-clockwise", drawing("0\nARC\n10\n0\n20\n0\n40\n10\n50\n0\n51\n90\n", kExtents),
         800, 800, 400, 1200, 800, 800, 1200, 800 + 400 / std::sqrt(2.0), 800 + 400 / std::sqrt(2.0)},
        {"arc across 0 degrees", drawing("0\nARC\n10\n0\n20\n0\n40\n10\n50\n350\n51\n10\n", kExtents),
         800, 800, 400, 800 + 400 * std::cos(-10 * M_PI / 180), 800 + 400 * std::sin(-10 * M_PI / 180),
         800 + 400 * std::cos(10 * M_PI / 180), 800 + 400 * std::sin(10 * M_PI / 180), 1200, 800},
        {"circle", drawing("0\nCIRCLE\n10\n0\n20\n0\n40\n10\n", kExtents), 800, 800, 400, 1200, 800, 1200, 800, 400, 800},
        {"arc seen from below", drawing("0\nARC\n10\n0\n20\n0\n40\n10\n50\n0\n51\n90\n210\n0\n220\n0\n230\n-1\n", kExtents),
         800, 800, 400, 400, 800, 800, 1200, 800 - 400 / std::sqrt(2.0), 800 + 400 / std::sqrt(2.0)},
        {"bulge 1 is a half circle counter-clockwise",
         drawing("0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n42\n1\n10\n10\n20\n0\n", kExtents),
         1000, 800, 200, 800, 800, 1200, 800, 1000, 600},
        {"bulge -1 is a half circle clockwise",
         drawing("0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n42\n-1\n10\n10\n20\n0\n", kExtents),
         1000, 800, 200, 800, 800, 1200, 800, 1000, 1000},
        {"bulges on vertices",
         drawing("0\nPOLYLINE\n70\n0\n0\nVERTEX\n10\n0\n20\n0\n42\n1\n0\nVERTEX\n10\n10\n20\n0\n0\nSEQEND\n", kExtents),
         1000, 800, 200, 800, 800, 1200, 800, 1000, 600},
        {"quarter ellipse", drawing("0\nELLIPSE\n10\n0\n20\n0\n11\n10\n21\n0\n40\n0.5\n41\n0\n42\n1.5707963267948966\n", kExtents),
         800, 800, -1, 1200, 800, 800, 1000, 800 + 400 * std::cos(M_PI / 4), 800 + 200 * std::sin(M_PI / 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Element> strokes = readDxf(c.text);
        // At least three points, so that a curve is not drawn as a single chord between its ends.
        ASSERT_GE(strokes.size(), 3u);
        EXPECT_EQ(std::get<0>(strokes.front()), 'J');
        EXPECT_NEAR(std::get<1>(strokes.front()), c.startX, 1);
        EXPECT_NEAR(std::get<2>(strokes.front()), c.startY, 1);
        EXPECT_NEAR(std::get<1>(strokes.back()), c.endX, 1);
        EXPECT_NEAR(std::get<2>(strokes.back()), c.endY, 1);
        EXPECT_TRUE(passesNear(strokes, c.throughX, c.throughY));
        // The ellipse case passes radius -1, which skips the check that every point lies on one
        // circle.
        if (c.radius > 0) {
            for (const Element &e : strokes)
                EXPECT_NEAR(std::hypot(std::get<1>(e) - c.cx, std::get<2>(e) - c.cy), c.radius, 1);
        }
    }
}

// Worked example, plain case: control points (0,0), (10,20), (20,0) mm with weights 1/4, 1/2, 1/4
// give (10, 10) mm, which is (400, 400). Rational case with weights 1, 2, 1: y = (2 * 0.5 * 20) /
// 1.5 = 13.33 mm, which is 40 * 40 / 3, about 533.
TEST(DxfDrawingTest, SplineFollowsItsControlPolygon)
{
    // A quadratic spline with clamped knots is a Bezier curve: at its middle it is at a
    // quarter, a half and a quarter of its three control points (weighted when rational).
    const char *plain = "0\nSPLINE\n70\n8\n71\n2\n72\n6\n73\n3\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
                        "10\n0\n20\n0\n10\n10\n20\n20\n10\n20\n20\n0\n";
    // The same span as `plain`, with a weight (group 41) after each control point; the middle one
    // counts double.
    const char *rational = "0\nSPLINE\n70\n12\n71\n2\n72\n6\n73\n3\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
                           "10\n0\n20\n0\n41\n1\n10\n10\n20\n20\n41\n2\n10\n20\n20\n0\n41\n1\n";
    const char *extents = "9\n$INSUNITS\n70\n4\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n20\n20\n20\n";
    const struct {
        const char *what;
        const char *entity;
        double midX, midY;
    } cases[] = {
        {"polynomial", plain, 400, 400},
        {"rational", rational, 400, 40 * 40.0 / 3},
    };
    // Each spline must start at (0, 0) and end at (20, 0) mm, which is 800 units.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Element> strokes = readDxf(drawing(c.entity, extents));
        ASSERT_GE(strokes.size(), 3u);
        EXPECT_EQ(strokes.front(), (Element{'J', 0, 0}));
        EXPECT_EQ(strokes.back(), (Element{'N', 800, 0}));
        EXPECT_TRUE(passesNear(strokes, c.midX, c.midY));
        // The control polygon is symmetric with its peak at the middle, so no point of the strokes
        // may rise above the middle point, beyond one unit of rounding.
        for (const Element &e : strokes)
            EXPECT_LE(std::get<2>(e), c.midY + 1);
    }
}

// The largest distance, in logo units, between the curve `at` (from parameter 0 to 1, in logo
// units) and the strokes: each of many points of the curve to the nearest chord.
template <class Curve>
double farthestOffTheStrokes(const Curve &at, const std::vector<Element> &strokes)
{
    // Samples the curve at 4001 parameters, from 0 to 1 in steps of 1/4000. For each sample it
    // takes the distance to the nearest segment between consecutive strokes, and it returns the
    // largest such distance.
    double farthest = 0;
    for (int i = 0; i <= 4000; ++i) {
        const auto [x, y] = at(i / 4000.0);
        double nearest = std::numeric_limits<double>::max();
        for (std::size_t j = 1; j < strokes.size(); ++j) {
            const double ax = std::get<1>(strokes[j - 1]), ay = std::get<2>(strokes[j - 1]);
            // Every consecutive pair counts as a chord, jumps included, which is harmless for the
            // single-span spline measured here.
            const double bx = std::get<1>(strokes[j]) - ax, by = std::get<2>(strokes[j]) - ay;
            const double length2 = bx * bx + by * by;
            // Projects the sample onto the chord and clamps the projection to the chord's ends. A
            // zero-length chord measures to its start point, which avoids dividing by zero.
            const double s = length2 == 0 ? 0 : std::clamp(((x - ax) * bx + (y - ay) * by) / length2, 0.0, 1.0);
            nearest = std::min(nearest, std::hypot(x - ax - s * bx, y - ay - s * by));
        }
        farthest = std::max(farthest, nearest);
    }
    return farthest;
}

// A long spline is drawn as finely as a circle as large: its chords lie no farther off the
// curve than the 5 degree chords of such a circle lie off it, with the logo's whole units.
TEST(DxfDrawingTest, LongSplineLiesAsCloseToItsChordsAsAnArc)
{
    // One cubic span 116 mm wide and 80 mm high (its control points' box) on knots of its own:
    // the Bezier curve of its four control points.
    const double cx[] = {0, 10, 150, 116}, cy[] = {0, 80, 80, 0};
    // Degree 3 (group 71) with eight knots and four control points. The repeated knots 2.5 and
    // 7.25 clamp the span, so the curve is the Bezier curve of its control points even though the
    // knots do not run from 0 to 1.
    QByteArray entity = "0\nSPLINE\n70\n8\n71\n3\n72\n8\n73\n4\n";
    for (const char *knot : {"2.5", "2.5", "2.5", "2.5", "7.25", "7.25", "7.25", "7.25"})
        entity += QByteArray("40\n") + knot + '\n';
    for (int i = 0; i < 4; ++i)
        entity += "10\n" + QByteArray::number(cx[i]) + "\n20\n" + QByteArray::number(cy[i]) + '\n';
    const std::vector<Element> strokes =
        readDxf(drawing(entity, "9\n$INSUNITS\n70\n4\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n150\n20\n80\n"));
    ASSERT_GE(strokes.size(), 2u);
    // The reference curve in logo units: the cubic Bernstein weights applied to the control
    // points, scaled by 40.
    const auto bezier = [&](double t) {
        const double b[] = {(1 - t) * (1 - t) * (1 - t), 3 * t * (1 - t) * (1 - t), 3 * t * t * (1 - t), t * t * t};
        double x = 0, y = 0;
        for (int i = 0; i < 4; ++i) {
            x += b[i] * cx[i] * 40;
            y += b[i] * cy[i] * 40;
        }
        return std::pair{x, y};
    };
    EXPECT_EQ(strokes.front(), (Element{'J', 0, 0}));
    // The end control point lies at 116 mm, which gives 116 * 40 = 4640 logo units.
    EXPECT_EQ(strokes.back(), (Element{'N', 116 * 40, 0}));
    // A circle 150 mm across (the box's larger side): 75 mm of radius, chords of 5 degrees.
    const double arcTolerance = 75 * 40 * (1 - std::cos(2.5 * M_PI / 180));
    // Worked number: a 3000-unit radius with 5 degree chords sags 3000 * (1 - cos 2.5°), about
    // 2.86 units. The added sqrt(0.5), about 0.71, allows for each coordinate being rounded to
    // whole units by up to half a unit.
    EXPECT_LE(farthestOffTheStrokes(bezier, strokes), arcTolerance + std::sqrt(0.5)) << strokes.size() << " strokes";
}

// A drawing that shows a 10 mm square, with `layers` in its LAYER table, `blocks` in its BLOCKS
// section and `more` entities after the square.
QByteArray squareAnd(const char *more, const char *layers = "", const char *blocks = "")
{
    // The extents start at (0, 0), so the square's corner is the logo's origin. The LAYER table
    // always holds layer 0, followed by `layers`.
    return QByteArray("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n40\n20\n40\n"
                      "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n2\n*ACTIVE\n70\n0\n0\nENDTAB\n"
                      "0\nTABLE\n2\nLAYER\n70\n3\n0\nLAYER\n2\n0\n70\n0\n62\n7\n")
        + layers + "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks
        + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
          "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n10\n20\n10\n10\n0\n20\n10\n"
        + more + "0\nENDSEC\n0\nEOF\n";
}

// The tick comes from the blocks' line from (20, 0) to (21, 0) mm, which is (800, 0) to (840, 0).
// Each case either adds the tick to the square or leaves the square alone.
TEST(DxfDrawingTest, TheLogoIsWhatTheDrawingShowsInModelSpace)
{
    const std::vector<Element> square{{'J', 0, 0}, {'N', 400, 0}, {'N', 400, 400}, {'N', 0, 400}, {'N', 0, 0}};
    const std::vector<Element> squareAndTick{{'J', 0, 0},   {'N', 400, 0},  {'N', 400, 400}, {'N', 0, 400},
                                             {'N', 0, 0},   {'J', 800, 0}, {'N', 840, 0}};
    // Layers that are off, frozen, and shown; a block drawn on layer 0 and one on a layer of
    // its own.
    const char *layers = "0\nLAYER\n2\nOff\n70\n0\n62\n-1\n0\nLAYER\n2\nFrozen\n70\n1\n62\n7\n"
                         "0\nLAYER\n2\nShown\n70\n0\n62\n3\n";
    // OnZero's line is on layer 0, so it takes the layer of the insert that places it. OnShown's
    // and OnFrozen's lines keep their own layers wherever they are inserted.
    const char *blocks = "0\nBLOCK\n8\n0\n2\nOnZero\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n20\n20\n0\n11\n21\n21\n0\n0\nENDBLK\n"
                         "0\nBLOCK\n8\n0\n2\nOnShown\n10\n0\n20\n0\n0\nLINE\n8\nShown\n10\n20\n20\n0\n11\n21\n21\n0\n0\nENDBLK\n"
                         "0\nBLOCK\n8\n0\n2\nOnFrozen\n10\n0\n20\n0\n0\nLINE\n8\nFrozen\n10\n20\n20\n0\n11\n21\n21\n0\n0\nENDBLK\n";
    // Case by case, group 67 set to 1 places an entity in paper space and group 60 set to 1 makes
    // it invisible; neither draws. Layer names match in any letter case. The last case shows that
    // a hidden insert does not stop a later visible insert of the same block from drawing it.
    const struct {
        const char *what;
        const char *more;
        std::vector<Element> strokes;
    } cases[] = {
        {"a line in paper space", "0\nLINE\n67\n1\n8\n0\n10\n20\n20\n0\n11\n30\n21\n0\n", square},
        {"an invisible line", "0\nLINE\n60\n1\n8\n0\n10\n20\n20\n0\n11\n30\n21\n0\n", square},
        {"a line on a layer that is off", "0\nLINE\n8\nOff\n10\n20\n20\n0\n11\n30\n21\n0\n", square},
        {"a line on a frozen layer, named in other letters", "0\nLINE\n8\nFROZEN\n10\n20\n20\n0\n11\n30\n21\n0\n", square},
        {"a paper-space frame of lines and a title", "0\nLWPOLYLINE\n67\n1\n8\n0\n90\n2\n10\n-5\n20\n-5\n10\n50\n20\n-5\n"
                                                     "0\nTEXT\n67\n1\n8\n0\n10\n0\n20\n-4\n40\n2\n1\nTitle\n", square},
        {"a polyline with its vertices on a frozen layer",
         "0\nPOLYLINE\n8\nFrozen\n66\n1\n70\n0\n0\nVERTEX\n8\nFrozen\n10\n20\n20\n0\n0\nVERTEX\n8\nFrozen\n10\n30\n20\n0\n"
         "0\nSEQEND\n8\nFrozen\n", square},
        {"a dimension on a layer that is off", "0\nDIMENSION\n8\nOff\n2\n*D1\n10\n0\n20\n0\n", square},
        {"a block on layer 0 inserted on a layer that is off", "0\nINSERT\n8\nOff\n2\nOnZero\n10\n0\n20\n0\n", square},
        {"a block on layer 0 inserted on a frozen layer", "0\nINSERT\n8\nFrozen\n2\nOnZero\n10\n0\n20\n0\n", square},
        {"a block on a frozen layer inserted on a shown one", "0\nINSERT\n8\nShown\n2\nOnFrozen\n10\n0\n20\n0\n", square},
        {"an invisible insert", "0\nINSERT\n60\n1\n8\nShown\n2\nOnShown\n10\n0\n20\n0\n", square},
        {"a block on layer 0 inserted on a shown layer", "0\nINSERT\n8\nShown\n2\nOnZero\n10\n0\n20\n0\n", squareAndTick},
        {"a block on layer 0 inserted on layer 0", "0\nINSERT\n2\nOnZero\n10\n0\n20\n0\n", squareAndTick},
        {"a block on a shown layer inserted on one that is off", "0\nINSERT\n8\nOff\n2\nOnShown\n10\n0\n20\n0\n", squareAndTick},
        {"a block on layer 0 inserted on a layer that is off, then on a shown one",
         "0\nINSERT\n8\nOff\n2\nOnZero\n10\n0\n20\n0\n0\nINSERT\n8\nShown\n2\nOnZero\n10\n0\n20\n0\n", squareAndTick},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readDxf(squareAnd(c.more, layers, blocks)), c.strokes);
    }
}

// Each tail is appended after the EOF marker: end-of-file bytes with or without a line end, or
// stray text. The line must still convert to the same 40-unit stroke.
TEST(DxfDrawingTest, WhatFollowsTheEndMarkerIsIgnored)
{
    const std::vector<Element> line{{'J', 0, 0}, {'N', 40, 0}};
    for (const char *tail : {"\x1a", "\r\n\x1a", "\x1a\x1a\x1a", "left over\nfrom an older drawing\n"}) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(readDxf(drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", "") + tail), line);
    }
}

// A drawing whose BLOCKS section defines `blocks`, with `entities` as its ENTITIES section.
QByteArray withBlocks(const char *blocks, const char *entities)
{
    // Unlike `drawing`, this has no TABLES section and no extents, so the cases below start at (0,
    // 0) mm.
    return QByteArray("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n") + blocks
        + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// A block "Tick": a line from its base point (1, 1) one unit to the right.
constexpr char kTick[] = "0\nBLOCK\n8\n0\n2\nTick\n70\n0\n10\n1\n20\n1\n0\nLINE\n10\n1\n20\n1\n11\n2\n21\n1\n0\nENDBLK\n";

// With the base point (1, 1): an insert at (5, 0) puts the tick at 5 to 6 mm, which is 200 to 240.
// Scaling X by 3 and turning 90° makes it a 3 mm upright, 120 units long. Two columns 2 mm apart
// and two rows 1 mm apart give starts at x 0 and 80 and y 0 and 40.
TEST(DxfDrawingTest, InsertsPlaceTheirBlock)
{
    // Block Two inserts the tick twice, 1 mm apart vertically, under names spelled in other letter
    // cases than the block's definition.
    const QByteArray nested = QByteArray(kTick)
        + "0\nBLOCK\n2\nTwo\n10\n0\n20\n0\n0\nINSERT\n2\ntick\n10\n0\n20\n0\n0\nINSERT\n2\nTICK\n10\n0\n20\n1\n0\nENDBLK\n";
    const struct {
        const char *what;
        QByteArray text;
        std::vector<Element> strokes;
    } cases[] = {
        {"moved to its insertion point", withBlocks(kTick, "0\nLINE\n10\n0\n20\n0\n11\n0\n21\n1\n0\nINSERT\n2\nTick\n10\n5\n20\n0\n"),
         {{'J', 0, 0}, {'N', 0, 40}, {'J', 200, 0}, {'N', 240, 0}}},
        {"scaled and turned a quarter",
         withBlocks(kTick, "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nINSERT\n2\nTick\n10\n5\n20\n0\n41\n3\n42\n2\n50\n90\n"),
         {{'J', 0, 0}, {'N', 40, 0}, {'J', 200, 0}, {'N', 200, 120}}},
        {"in two columns and two rows",
         withBlocks(kTick, "0\nINSERT\n2\nTick\n10\n0\n20\n0\n70\n2\n71\n2\n44\n2\n45\n1\n"),
         {{'J', 0, 0}, {'N', 40, 0}, {'J', 80, 0}, {'N', 120, 0}, {'J', 0, 40}, {'N', 40, 40}, {'J', 80, 40}, {'N', 120, 40}}},
        {"blocks within blocks, names in any case", withBlocks(nested.constData(), "0\nINSERT\n2\ntwo\n10\n0\n20\n0\n"),
         {{'J', 0, 0}, {'N', 40, 0}, {'J', 0, 40}, {'N', 40, 40}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readDxf(c.text), c.strokes);
    }
}

// Blocks B0 to Bn, where each of the n first inserts the next `copies` times, its i-th copy
// moved by i times its move in `moves`, and the last holds `leaf`; the drawing inserts B0.
QByteArray nestedBlocks(const std::vector<std::pair<double, double>> &moves, int copies, const QByteArray &leaf)
{
    // Builds levels 0 to moves.size(), so `moves` with n entries gives n + 1 blocks and copies^n
    // copies of `leaf`. Copy i of the next level is moved by i times the level's move.
    QByteArray blocks;
    for (std::size_t level = 0; level <= moves.size(); ++level) {
        blocks += "0\nBLOCK\n2\nB" + QByteArray::number(level) + "\n10\n0\n20\n0\n";
        if (level == moves.size()) {
            blocks += leaf;
        } else {
            for (int copy = 0; copy < copies; ++copy)
                blocks += "0\nINSERT\n2\nB" + QByteArray::number(level + 1) + "\n10\n"
                    + QByteArray::number(moves[level].first * copy) + "\n20\n"
                    + QByteArray::number(moves[level].second * copy) + "\n";
        }
        blocks += "0\nENDBLK\n";
    }
    return withBlocks(blocks.constData(), "0\nINSERT\n2\nB0\n10\n0\n20\n0\n");
}

// Blocks that insert each other are flattened once each and copied: three levels of ten copies
// place a thousand lines, each where its three insertion points put it.
TEST(DxfDrawingTest, NestedInsertsPlaceEveryCopy)
{
    // A line 0.05 mm long, copied along X by 1 mm, along Y by 1 mm and along X by 0.1 mm; 40
    // logo units to the millimetre.
    const std::vector<Element> strokes =
        readDxf(nestedBlocks({{1, 0}, {0, 1}, {0.1, 0}}, 10, "0\nLINE\n10\n0\n20\n0\n11\n0.05\n21\n0\n"));
    std::set<std::pair<int, int>> starts;
    int lines = 0;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const auto [op, x, y] = strokes[i];
        if (op != 'J') {
            ++lines;
            continue;
        }
        starts.insert({x, y});
        ASSERT_LT(i + 1, strokes.size());
        EXPECT_EQ(strokes[i + 1], Element('N', x + 2, y));
    }
    // 10 * 10 * 10 = 1000 lines. The set comparison below also shows that no two copies share a
    // start point.
    EXPECT_EQ(lines, 1000);
    std::set<std::pair<int, int>> expected;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c)
                expected.insert({40 * a + 4 * c, 40 * b});
    EXPECT_EQ(starts, expected);
}

// Twelve levels of blocks each inserting the next ten times ask for 10^11 copies of the last:
// the work is bounded, so the drawing fails with the reason at once, or, when the copies draw
// nothing, ends with nothing drawn.
TEST(DxfDrawingTest, BlocksInsertingEachOtherManyTimesOverAreBounded)
{
    // Eleven moves give twelve blocks, B0 to B11. The eleven levels that insert the next one ten
    // times each ask for 10^11 copies of the leaf.
    const std::vector<std::pair<double, double>> moves(11, {0.001, 0.001});
    const QByteArray withLine = nestedBlocks(moves, 10, "0\nLINE\n10\n0\n20\n0\n11\n0.001\n21\n0\n");
    // The drawing text stays under 5000 bytes, so the bound concerns the copies requested, not the
    // size of the input.
    EXPECT_LT(withLine.size(), 5000);
    const qz32::Conversion refused = qz32::ReadDxfDrawing(withLine);
    EXPECT_TRUE(refused.error.contains(u"too many strokes (more than 1000000 points)"_qs)) << qPrintable(refused.error);
    EXPECT_TRUE(refused.design.entries.empty());
    // With an empty leaf the same nesting draws nothing. The conversion then fails with the
    // message for a drawing without lines, not with the stroke bound.
    const qz32::Conversion empty = qz32::ReadDxfDrawing(nestedBlocks(moves, 10, ""));
    EXPECT_EQ(empty.error, u"the drawing holds no marked lines"_qs);
    EXPECT_TRUE(empty.design.entries.empty());
}

// The points kept for blocks are bounded apart from those the drawing makes: a block of
// 950 000 points wrapped in five more levels keeps its points once per level, and the drawing
// fails with that reason as soon as they pass two million.
TEST(DxfDrawingTest, BlocksKeepingTooManyPointsAreRefused)
{
    // The leaf block W5 inserts Tick in arrays of 100 columns by 1000, 1000, 1000, 1000 and 750
    // rows: 475 000 ticks of two points each, which is 950 000 points.
    QByteArray leaf;
    for (const int rows : {1000, 1000, 1000, 1000, 750})
        leaf += "0\nINSERT\n2\nTick\n10\n0\n20\n0\n70\n100\n71\n" + QByteArray::number(rows) + "\n44\n1.5\n45\n0.25\n";
    QByteArray blocks = kTick;
    // W0 to W4 each insert the next level once, so each level passes the 950 000 points up to the
    // level above.
    for (int level = 0; level <= 5; ++level)
        blocks += "0\nBLOCK\n2\nW" + QByteArray::number(level) + "\n10\n0\n20\n0\n"
            + (level == 5 ? leaf : "0\nINSERT\n2\nW" + QByteArray::number(level + 1) + "\n10\n0\n20\n0\n")
            + "0\nENDBLK\n";
    const qz32::Conversion refused = qz32::ReadDxfDrawing(withBlocks(blocks.constData(), "0\nINSERT\n2\nW0\n10\n0\n20\n0\n"));
    EXPECT_TRUE(refused.error.contains(u"blocks too large (more than 2000000 points kept for their copies)"_qs))
        << qPrintable(refused.error);
    EXPECT_TRUE(refused.design.entries.empty());
}

// Each bad drawing must fail with a message containing `reason`. Among the worked cases: a comma
// is not a decimal point, and 1000 mm is 40 000 units, which is out of range. The lower-case block
// name is reported in capitals. Control bytes are shown as <0xNN>, and DXF line numbers count from
// 1.
TEST(DxfDrawingTest, DrawingsThatCannotBeConvertedAreRefused)
{
    const char *line = "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n";
    const struct {
        const char *what;
        QByteArray text;
        const char *reason;
    } cases[] = {
        {"text", drawing("0\nTEXT\n10\n0\n20\n0\n1\nHello\n"), "the entity TEXT cannot be converted"},
        {"reference to a block the drawing lacks", drawing("0\nINSERT\n2\nLogo\n10\n0\n20\n0\n"), "INSERT of the unknown block \"LOGO\""},
        {"point", drawing("0\nPOINT\n10\n0\n20\n0\n"), "the entity POINT cannot be converted"},
        {"missing end point", drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n"), "LINE without its group 21"},
        {"bad number", drawing("0\nLINE\n10\n0\n20\n0\n11\n1,5\n21\n0\n"), "\"1,5\" is not a usable number"},
        {"huge number", drawing("0\nLINE\n10\n0\n20\n0\n11\n1e300\n21\n0\n"), "\"1e300\" is not a usable number"},
        {"beyond the range of a logo", drawing("0\nLINE\n10\n0\n20\n0\n11\n1000\n21\n0\n"), "point outside the range"},
        {"bad group code", "0\nSECTION\n2\nENTITIES\nLINE\n", "DXF line 5: a group code was expected, not \"LINE\""},
        {"code without a value", "0\nSECTION\n2\nENTITIES\n0", "DXF line 5: the group code 0 has no value"},
        {"end-of-file byte where the end marker should be", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n\x1a\n",
         "DXF line 7: a group code was expected, not \"<0x1A>\""},
        {"control characters in a number", drawing("0\nLINE\n10\n0\n20\n0\n11\n1\x01\t2\n21\n0\n"),
         "\"1<0x01><0x09>2\" is not a usable number"},
        {"unknown unit", drawing(line, "9\n$INSUNITS\n70\n99\n"), "the drawing unit 99 is unknown"},
        {"nothing drawn", drawing("0\nVIEWPORT\n10\n0\n20\n0\n"), "the drawing holds no marked lines"},
        {"entities without an end", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", "a section of entities has no ENDSEC"},
        {"not a drawing", "0\nLINE\n", "DXF line 1: a SECTION was expected"},
        {"polyline without its end", drawing("0\nPOLYLINE\n70\n0\n0\nVERTEX\n10\n0\n20\n0\n"), "POLYLINE without its SEQEND"},
        {"mesh", drawing("0\nPOLYLINE\n70\n16\n0\nSEQEND\n"), "POLYLINE meshes cannot be converted"},
        {"tilted plane", drawing("0\nCIRCLE\n10\n0\n20\n0\n40\n1\n210\n1\n220\n0\n230\n0\n"), "CIRCLE is not in the drawing plane"},
        {"vertex out of order", drawing("0\nLWPOLYLINE\n10\n0\n10\n1\n20\n0\n"), "LWPOLYLINE with a vertex out of order"},
        {"spline knots", drawing("0\nSPLINE\n71\n2\n40\n0\n40\n1\n10\n0\n20\n0\n10\n1\n20\n1\n10\n2\n20\n0\n"),
         "SPLINE with 2 knots where its control points need 6"},
        {"spline by fit points only", drawing("0\nSPLINE\n71\n3\n11\n0\n21\n0\n11\n1\n21\n1\n"), "SPLINE needs at least 4 control points"},
        {"block within itself",
         withBlocks("0\nBLOCK\n2\nLoop\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nINSERT\n2\nLoop\n10\n1\n20\n0\n0\nENDBLK\n",
                    "0\nINSERT\n2\nLoop\n10\n0\n20\n0\n"),
         "blocks nested deeper than 16"},
        {"block without its end", withBlocks("0\nBLOCK\n2\nOpen\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n", ""), "a BLOCK without its ENDBLK"},
        {"attributes of an insert", withBlocks(kTick, "0\nINSERT\n66\n1\n2\nTick\n10\n0\n20\n0\n0\nATTRIB\n1\nSerial\n0\nSEQEND\n"),
         "the entity ATTRIB cannot be converted"},
        {"zero radius", drawing("0\nCIRCLE\n10\n0\n20\n0\n40\n0\n"), "CIRCLE with a radius of 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qz32::Conversion logo = qz32::ReadDxfDrawing(c.text);
        EXPECT_TRUE(logo.error.contains(QLatin1String(c.reason))) << qPrintable(logo.error);
        // A refused drawing leaves no entries at all, not just the ones that failed.
        EXPECT_TRUE(logo.design.entries.empty());
    }
}

} // namespace
