/*
 * Tests the HPGL reader by feeding it plot text and comparing the stroke elements of the single
 * entry it yields, read as tuples of op letter and point: 'J' for a move with the pen up and 'N'
 * for a drawn line. Pen moves, absolute and relative points, arcs and circles are checked by their
 * coordinates. Bad or unconvertible input is checked by the exact error text and an empty design.
 */
#include "tools/qz32/hpgl_drawing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Element = std::tuple<char, int, int>;

// Fails the test on any reader error. Any entry count other than one gives an empty list, which
// then fails the comparison with the expected elements.
std::vector<Element> readHpgl(const char *text)
{
    const qz32::Conversion drawing = qz32::ReadHpglDrawing(text);
    EXPECT_TRUE(drawing.error.isEmpty()) << qPrintable(drawing.error);
    std::vector<Element> out;
    if (drawing.design.entries.size() != 1)
        return out;
    for (const geometry::StrokeElement &e : drawing.design.entries[0].elements)
        out.emplace_back(char(e.op), e.x, e.y);
    return out;
}

TEST(HpglDrawingTest, PenMovesBecomeJumpsAndLines)
{
    // Points round to whole units: 1.4 gives 1, -2.6 gives -3, 3.5 gives 4 and .5 gives 1. Blanks
    // separate numbers as commas do. A move that no line follows leaves no jump, and IN puts the
    // pen back at 0,0. After PR, points are offsets until PA, so PD5,0,0,5 from 10,10 reaches
    // 15,10 and then 15,15. Empty labels, a changed terminator and a quoted comment draw nothing
    // and raise no error.
    const struct {
        const char *text;
        std::vector<Element> elements;
    } cases[] = {
        {"PU0,0;PD100,0,100,100;", {{'J', 0, 0}, {'N', 100, 0}, {'N', 100, 100}}},
        {"IN;PD100,0;", {{'J', 0, 0}, {'N', 100, 0}}},
        {"PU10 10 20 20;PD30,20;PU;PU50,50;PD50,60;PU70,70;",
         {{'J', 20, 20}, {'N', 30, 20}, {'J', 50, 50}, {'N', 50, 60}}},
        {"PU10,10;PR;PD5,0,0,5;PA;PD0,0;", {{'J', 10, 10}, {'N', 15, 10}, {'N', 15, 15}, {'N', 0, 0}}},
        {"pu1.4,-2.6;pd+3.5,.5;", {{'J', 1, -3}, {'N', 4, 1}}},
        {"IN;DF;SP1;VS10;LT;CT0;LB\x03" "DT*;LB*CO\"PD5,5\";PU0,0;PD1,1;", {{'J', 0, 0}, {'N', 1, 1}}},
        {"PU5,5;PD;IN;PD0,7;", {{'J', 0, 0}, {'N', 0, 7}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readHpgl(c.text), c.elements);
    }
}

// In AA0,0,90,45 the start 100,0 lies 100 from the centre, so the 45-degree point is 100 times cos
// 45, about 70.7, which rounds to 71.
TEST(HpglDrawingTest, ArcsAreFlattenedBySweepAndChord)
{
    // A quarter turn around (0, 0) from (100, 0) in 45-degree chords.
    EXPECT_EQ(readHpgl("PU100,0;PD;AA0,0,90,45;"), (std::vector<Element>{{'J', 100, 0}, {'N', 71, 71}, {'N', 0, 100}}));
    // The same arc relative to the current point, clockwise.
    EXPECT_EQ(readHpgl("PU100,0;PD;AR-100,0,-90,45;"), (std::vector<Element>{{'J', 100, 0}, {'N', 71, -71}, {'N', 0, -100}}));
    // With the pen up an arc only moves.
    EXPECT_EQ(readHpgl("PU100,0;AA0,0,180;PD-100,10;"), (std::vector<Element>{{'J', -100, 0}, {'N', -100, 10}}));

    // A circle is drawn whatever the pen, with 5-degree chords by default, and the pen
    // ends at the centre.
    const std::vector<Element> circle = readHpgl("PU50,50;CI10;PD50,40;");
    // This is one jump to the rim at the centre plus the radius on X, then 360 / 5 = 72 chords
    // back round to it. Next come the jump to the centre and the line PD draws from there.
    ASSERT_EQ(circle.size(), 1u + 72 + 2);
    EXPECT_EQ(circle.front(), (Element{'J', 60, 50}));
    EXPECT_EQ(circle[72], (Element{'N', 60, 50}));
    EXPECT_EQ(circle[73], (Element{'J', 50, 50}));
    EXPECT_EQ(circle[74], (Element{'N', 50, 40}));
    // Chord ends are rounded to whole units, so each lies within 0.8 of the radius of 10 rather
    // than exactly on it.
    for (std::size_t i = 1; i <= 72; ++i)
        EXPECT_NEAR(std::hypot(std::get<1>(circle[i]) - 50, std::get<2>(circle[i]) - 50), 10.0, 0.8);
}

TEST(HpglDrawingTest, BadDrawingsAreRefused)
{
    // A fault in an instruction's count or range reports the byte just past its semicolon: 11 for
    // the eleven bytes of PD10,20,30;, and 6 for AA1,2;. A bad number reports its own first byte.
    // An instruction that cannot be converted reports its first byte, 0 for the leading SC.
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "the drawing holds no marked lines"},
        {"IN;PU100,100;SP1;", "the drawing holds no marked lines"},
        {"PD10,20,30;", "HPGL at byte 11: odd number of coordinates"},
        {"PD40000,0;", "HPGL at byte 10: point outside the range of a shape file (-32768 to 32767)"},
        {"PD1.2.3,4;", "HPGL at byte 2: bad number"},
        {"PD-,4;", "HPGL at byte 2: bad number"},
        {"PD1e3,4;", "HPGL at byte 3: odd number of coordinates"},
        {"PD12345678901,0;", "HPGL at byte 2: bad number"},
        {"AA1,2;", "HPGL at byte 6: AA needs a centre, an angle and at most a chord angle"},
        {"CI;", "HPGL at byte 3: CI needs a radius and at most a chord angle"},
        // What cannot be drawn as asked fails with the instruction's name.
        {"PD1,1;EA5,5;", "HPGL at byte 6: the instruction EA cannot be converted"},
        {"PD1,1;ER5,5;", "HPGL at byte 6: the instruction ER cannot be converted"},
        {"PD1,1;RA5,5;", "HPGL at byte 6: the instruction RA cannot be converted"},
        {"PD1,1;RR5,5;", "HPGL at byte 6: the instruction RR cannot be converted"},
        {"PD1,1;EW5,0,90;", "HPGL at byte 6: the instruction EW cannot be converted"},
        {"PD1,1;WG5,0,90;", "HPGL at byte 6: the instruction WG cannot be converted"},
        {"PD1,1;PE<=;", "HPGL at byte 6: the instruction PE cannot be converted"},
        {"PD1,1;BZ1,2,3,4,5,6;", "HPGL at byte 6: the instruction BZ cannot be converted"},
        {"SC0,10,0,10;PD1,1;", "HPGL at byte 0: the instruction SC cannot be converted"},
        {"PD1,1;LT2;", "HPGL at byte 6: the instruction LT cannot be converted"},
        {"PD1,1;LBText\x03", "HPGL at byte 6: the instruction LB (a label) cannot be converted"},
    };
    // Every refusal must also leave the design without entries, so nothing partial reaches a shape
    // file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const qz32::Conversion drawing = qz32::ReadHpglDrawing(c.text);
        EXPECT_EQ(drawing.error, QString::fromLatin1(c.error));
        EXPECT_TRUE(drawing.design.entries.empty());
    }
}

} // namespace
