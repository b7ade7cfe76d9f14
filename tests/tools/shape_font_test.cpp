// Shape fonts written by hand, as source text and compiled, drawn into stroke fonts.
#include "tools/qz32/shp_font.h"
#include "tools/qz32/shx_font.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Element = std::tuple<char, int, int>;

// The font description every case starts with: 10 units above the baseline, so one vector
// unit is 100 shape units.
constexpr char kDescription[] = "*0,4,Test\n10,3,0,0\n";

// Flattens one entry's strokes into (op, x, y) tuples, with the op as its character, so a whole
// glyph can be compared with EXPECT_EQ and printed readably when it differs.
std::vector<Element> elements(const geometry::ShapeDesignEntry &entry)
{
    std::vector<Element> out;
    for (const geometry::StrokeElement &e : entry.elements)
        out.emplace_back(char(e.op), e.x, e.y);
    return out;
}

// The strokes of glyph `code` of a source font made of the description and `shapes`.
std::vector<Element> glyph(const QByteArray &shapes, int code = 65)
{
    // Every font built here starts with the same description, so the cases only write shapes; the
    // char pointer plus QByteArray yields one QByteArray holding both.
    const qz32::Conversion font = qz32::ReadShpFont(kDescription + shapes);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; after a failed read the search for the glyph still runs.
    EXPECT_TRUE(font.error.isEmpty()) << qPrintable(font.error);
    for (const geometry::ShapeDesignEntry &entry : font.design.entries)
        if (entry.code == code)
            return elements(entry);
    // Returning no strokes makes the caller's comparison fail too, so a missing glyph can never
    // pass.
    ADD_FAILURE() << "no glyph " << code;
    return {};
}

// Each case is one glyph whose strokes start with a jump to the origin and add one point per drawn
// move. For example 040 is length 4 in direction 0, giving (400, 0), and 024 is length 2 in
// direction 4, straight up, giving (400, 200). Decimal 16 to 31 are the bytes 010 to 01F: length 1
// in each of the sixteen directions.
TEST(ShapeFontTest, CodesMoveThePenAsWritten)
{
    const struct {
        const char *what;
        const char *shapes;
        std::vector<Element> strokes;
    } cases[] = {
        {"vectors, hexadecimal with a leading 0", "*65,3,a\n040,024,0\n", {{'J', 0, 0}, {'N', 400, 0}, {'N', 400, 200}}},
        {"half-step directions", "*65,3,a\n021,02B,0\n", {{'J', 0, 0}, {'N', 200, 100}, {'N', 100, -100}}},
        {"decimal bytes and all sixteen directions",
         "*65,17,a\n16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,0\n",
         {{'J', 0, 0}, {'N', 100, 0}, {'N', 200, 50}, {'N', 300, 150}, {'N', 350, 250}, {'N', 350, 350},
          {'N', 300, 450}, {'N', 200, 550}, {'N', 100, 600}, {'N', 0, 600}, {'N', -100, 550},
          {'N', -200, 450}, {'N', -250, 350}, {'N', -250, 250}, {'N', -200, 150}, {'N', -100, 50}, {'N', 0, 0}}},
        {"pen up, displacement, pen down; the pen ends where it stops",
         "*65,11,a\n2,8,(3,-2),1,8,(-1,0),2,040,0\n", {{'J', 300, -200}, {'N', 200, -200}, {'J', 600, -200}}},
        {"repeated displacements", "*65,8,a\n9,(1,1),(2,0),(0,0),0\n", {{'J', 0, 0}, {'N', 100, 100}, {'N', 300, 100}}},
        {"scale down, then up", "*65,7,a\n3,2,040,4,3,010,0\n", {{'J', 0, 0}, {'N', 200, 0}, {'N', 350, 0}}},
        {"push and pop", "*65,5,a\n5,020,6,014,0\n", {{'J', 0, 0}, {'N', 200, 0}, {'N', 0, 0}, {'N', 0, 100}}},
        {"vertical-only command skipped", "*65,6,a\n14,8,(5,5),020,0\n", {{'J', 0, 0}, {'N', 200, 0}}},
        {"vertical-only run skipped", "*65,8,a\n14,9,(1,1),(0,0),020,0\n", {{'J', 0, 0}, {'N', 200, 0}}},
        {"vertical-only bulges skipped", "*65,9,a\n14,13,(1,1,0),(0,0),020,0\n", {{'J', 0, 0}, {'N', 200, 0}}},
        {"bulge 0 is a line", "*65,5,a\n12,(2,1,0),0\n", {{'J', 0, 0}, {'N', 200, 100}}},
        {"comments, blanks, CR LF and a trailing comma",
         "; glyph A\r\n*65,3,a ; name\r\n\r\n040,\r\n 024 , 0\r\n", {{'J', 0, 0}, {'N', 400, 0}, {'N', 400, 200}}},
    };
    for (const auto &c : cases) {
        // Labels any failure in this iteration with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(glyph(c.shapes), c.strokes);
    }
}

TEST(ShapeFontTest, GlyphMetricsComeFromTheDescriptionAndTheEndPoint)
{
    // Shape B (042 is 66 in hexadecimal) is written before A, yet the entries below list 65 first.
    const qz32::Conversion font = qz32::ReadShpFont(QByteArray(kDescription) + "*042,4,b\n2,060,1,0\n*65,2,a\n014,0\n");
    ASSERT_TRUE(font.error.isEmpty()) << qPrintable(font.error);
    // 10 units above the baseline at 100 shape units each.
    EXPECT_EQ(font.design.fontHeight, 1000);
    ASSERT_EQ(font.design.entries.size(), 2u);
    EXPECT_EQ(font.design.entries[0].code, 65);
    // A only moves up (014), so its end point has x 0 and its advance is 0.
    EXPECT_EQ(font.design.entries[0].advance, 0);
    EXPECT_EQ(font.design.entries[1].code, 66);
    // B moves 6 units right with the pen up: advance 600, and its only element is a jump to (600,
    // 0).
    EXPECT_EQ(font.design.entries[1].advance, 600);
    // 10 units above plus 3 below the baseline make 13 units, 1300 shape units.
    EXPECT_EQ(font.design.entries[1].verticalAdvance, 1300);
    EXPECT_EQ(elements(font.design.entries[1]), (std::vector<Element>{{'J', 600, 0}}));
}

TEST(ShapeFontTest, SubshapesDrawInPlace)
{
    // B draws A from its own pen position; A ends at (200, 100), and B's 040 continues from there
    // to (600, 100).
    EXPECT_EQ(glyph("*65,3,a\n020,014,0\n*66,4,b\n7,65,040,0\n", 66),
              (std::vector<Element>{{'J', 0, 0}, {'N', 200, 0}, {'N', 200, 100}, {'N', 600, 100}}));
    // A unicode font names subshapes with two bytes, high byte first.
    const qz32::Conversion font = qz32::ReadShpFont(
        "*UNIFONT,6,Uni\n10,3,2,0,0,0\n*0104,2,a\n020,0\n*042,5,b\n7,(01,04),014,0\n");
    ASSERT_TRUE(font.error.isEmpty()) << qPrintable(font.error);
    ASSERT_EQ(font.design.entries.size(), 2u);
    // The entries follow the code, 66 before 0x104, not the order of the text.
    EXPECT_EQ(font.design.entries[0].code, 66);
    EXPECT_EQ(elements(font.design.entries[0]), (std::vector<Element>{{'J', 0, 0}, {'N', 200, 0}, {'N', 200, 100}}));
    EXPECT_EQ(font.design.entries[1].code, 0x104);
}

// One arc case: the shape text, the circle its drawn points must lie on, and where the last point
// must land.
struct ArcCase {
    const char *what;
    const char *shapes;
    double cx, cy, radius; // the circle every point lies on, in shape units
    double endX, endY;
};

TEST(ShapeFontTest, ArcsStayOnTheirCircleAndEndWhereTheyShould)
{
    // About 141.42. A radius-2 arc starting at 45 degrees from the origin has its centre at (-r2,
    // -r2); two octants counter-clockwise, to 135 degrees, end at (-2 r2, 0), and two clockwise,
    // to -45 degrees, end at (0, -2 r2).
    const double r2 = 200 / std::sqrt(2.0);
    // A fractional arc from 55 to 170 degrees with radius 3: its centre is 3 units back along
    // the 55-degree ray from the start point.
    const double cx = -300 * std::cos(55 * M_PI / 180), cy = -300 * std::sin(55 * M_PI / 180);
    // The bulge 127 draws a half circle over its chord: the chord of 4 units up gives centre (0,
    // 200) and radius 200, and in the last case the line to (200, 0) is followed by a clockwise
    // half circle up to (200, 200) around (200, 100).
    const ArcCase cases[] = {
        {"octant arc counter-clockwise", "*65,4,a\n10,(2,012),0\n", -r2, -r2, 200, -2 * r2, 0},
        {"octant arc clockwise", "*65,4,a\n10,(2,-012),0\n", -r2, -r2, 200, 0, -2 * r2},
        {"full circle", "*65,4,a\n10,(1,020),0\n", 0, -100, 100, 0, 0},
        {"fractional arc", "*65,7,a\n11,(56,199,0,3,013),0\n", cx, cy, 300,
         cx + 300 * std::cos(170 * M_PI / 180), cy + 300 * std::sin(170 * M_PI / 180)},
        {"half circle by bulge", "*65,5,a\n12,(0,4,127),0\n", 0, 200, 200, 0, 400},
        {"half circle clockwise among bulges", "*65,10,a\n13,(2,0,0),(0,2,-127),(0,0),0\n", 200, 100, 100, 200, 200},
    };
    for (const ArcCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Element> strokes = glyph(c.shapes);
        // A jump plus at least three points are needed, since the loop below checks the last
        // three.
        ASSERT_GE(strokes.size(), 4u);
        const auto &[op, x, y] = strokes.back();
        EXPECT_EQ(op, 'N');
        // Points are whole shape units, so each end may be off by 2 units of rounding.
        EXPECT_NEAR(x, c.endX, 2);
        EXPECT_NEAR(y, c.endY, 2);
        // Only the last three points are checked against the circle; earlier elements, such as the
        // jump to (0, 0) in the last case, need not lie on it.
        for (std::size_t i = strokes.size() - 3; i < strokes.size(); ++i)
            EXPECT_NEAR(std::hypot(std::get<1>(strokes[i]) - c.cx, std::get<2>(strokes[i]) - c.cy), c.radius, 1.5);
    }
    // Which way round: the counter-clockwise quarter from 45 degrees passes through 90.
    const std::vector<Element> ccw = glyph("*65,4,a\n10,(2,012),0\n");
    // (-r2, 200 - r2) is the top of the circle, straight above its centre; a clockwise arc from 45
    // degrees would never reach it.
    const bool passesTop = std::any_of(ccw.begin(), ccw.end(), [&](const Element &e) {
        return std::abs(std::get<1>(e) + r2) <= 1 && std::abs(std::get<2>(e) - (200 - r2)) <= 1;
    });
    EXPECT_TRUE(passesTop);
    // The bulge half circle runs to the right of its upward chord.
    const std::vector<Element> bulge = glyph("*65,5,a\n12,(0,4,127),0\n");
    // The rightmost point of the circle about (0, 200) with radius 200 has x 200; a half circle
    // left of the chord would peak at x 0.
    EXPECT_EQ(std::get<1>(*std::max_element(bulge.begin(), bulge.end(), [](const Element &a, const Element &b) {
                  return std::get<1>(a) < std::get<1>(b);
              })),
              200);
}

// Each reason is the expected start of the message. Byte counts compare a shape header with what
// follows it: a header of 3 with only 020 before the next '*' is 2 bytes short, and a header of 3
// with 020,0 before the end is 1 short.
TEST(ShapeFontTest, SourceFontsThatCannotBeDrawnAreRefused)
{
    const struct {
        const char *text;
        const char *reason;
    } cases[] = {
        {"*65,2,a\n020,0\n", "the font has no description (shape 0)"},
        {"*BIGFONT 5,1,080,09E\n", "line 1: big fonts cannot be converted"},
        {"*0,4,T\n10,3,0,0\n040,0\n", "line 3: a shape header starting with '*' was expected"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n020,040,0\n", "line 4: more bytes than the shape header says (2)"},
        {"*0,4,T\n10,3,0,0\n*65,3,a\n020\n*66,2,b\n020,0\n", "line 5: a new shape starts 2 bytes short"},
        {"*0,4,T\n10,3,0,0\n*65,3,a\n020,0\n", "line 4: the file ends 1 bytes short"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n020,040\n", "line 4: the last byte of a shape must be 0"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n0x20,0\n", "line 4: '0x20' is not a number"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n300,0\n", "line 4: 300 is out of the range -128 to 255"},
        {"*0,4,T\n10,3,0,0\n*65,2001,a\n", "line 3: 2001 is out of the range 1 to 2000"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n020,0\n*041,2,a\n020,0\n", "line 5: shape 65 is defined twice"},
        {"*0,4,T\n10,3,0,0\n*0,4,T\n10,3,0,0\n", "line 3: the font is described twice"},
        {"*0,4,T\n0,3,0,0\n*65,2,a\n020,0\n", "the font height (above the baseline) must be 1 to 255, not 0"},
        {"*0,4,T\n10,3,0,0\n*65,3,a\n7,99,0\n", "shape 65: the subshape 99 does not exist"},
        {"*0,4,T\n10,3,0,0\n*65,3,a\n7,65,0\n", "shape 65: subshapes nested deeper than 8"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n6,0\n", "shape 65: a position popped that was never pushed"},
        {"*0,4,T\n10,3,0,0\n*65,3,a\n3,0,0\n", "shape 65: a scale factor of 0"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n15,0\n", "shape 65: the unknown code 15"},
        {"*0,4,T\n10,3,0,0\n*65,2,a\n8,0\n", "shape 65: its bytes end inside a command"},
        {"*0,4,T\n10,3,0,0\n*65,3,a\n8,1,0\n", "shape 65: its bytes do not end with 0"},
        {"*0,4,T\n10,3,0,0\n*65,5,a\n12,(1,1,-128),0\n", "shape 65: a bulge of -128"},
        {"*0,4,T\n1,3,0,0\n*65,5,a\n4,8,0F0,0F0,0\n", "shape 65: point outside the range of a shape"},
    };
    // For 8,1,0 the displacement code takes both 1 and 0, leaving no closing 0; 7,65 inside shape
    // 65 calls itself until the nesting limit of 8 is passed; '0x20' fails because hexadecimal is
    // written only with a leading 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const qz32::Conversion font = qz32::ReadShpFont(c.text);
        // A prefix match lets the reader add detail after the reason.
        EXPECT_TRUE(font.error.startsWith(QLatin1String(c.reason))) << qPrintable(font.error);
    }
}

// Compiled fonts, assembled byte by byte.
QByteArray le16(int value)
{
    // Two bytes, low byte first, as these layouts store numbers and lengths; the cast keeps only
    // the low 16 bits.
    QByteArray bytes(2, '\0');
    qToLittleEndian<std::uint16_t>(std::uint16_t(value), bytes.data());
    return bytes;
}

// A compiled definition: the shape's name, a NUL ending it, then its code bytes.
QByteArray definition(const char *name, const QByteArray &codes) { return QByteArray(name) + '\0' + codes; }

// The layout of "shapes" fonts: range and count, an index, then the definitions.
QByteArray compiledShapes(const std::vector<std::pair<int, QByteArray>> &shapes)
{
    // The signature is 23 bytes including the closing 0x1a; with the 6 bytes of range and count
    // after it, the index starts at byte 29.
    QByteArray out = "Hand-made shapes 1.1\r\n\x1a";
    // The range comes from front and back, so the shapes must be passed in ascending order and the
    // vector must not be empty.
    out += le16(shapes.front().first) + le16(shapes.back().first) + le16(int(shapes.size()));
    // Each index entry is 4 bytes: the shape's number and the length of its definition.
    for (const auto &[number, bytes] : shapes)
        out += le16(number) + le16(int(bytes.size()));
    // Definitions follow in index order with nothing between them, so each one's place follows
    // from the lengths before it.
    for (const auto &[number, bytes] : shapes)
        out += bytes;
    return out;
}

// Explicit lengths are needed because these bytes contain NULs, which would otherwise end the
// array early; 0x0a and 0x03 are the 10 and 3 of kDescription.
const QByteArray kFontInfo = definition("Test", QByteArray("\x0a\x03\x00\x00", 4));
const QByteArray kGlyphA = definition("a", QByteArray("\x40\x24\x00", 3));
// The compiled form of 7,65,2,8,(2,-1),0: subshape 65, pen up, a displacement of 2 right and 1
// down (0xff), end.
const QByteArray kGlyphB = definition("b", QByteArray("\x07\x41\x02\x08\x02\xff\x00", 7));

TEST(ShapeFontTest, CompiledFontDrawsLikeItsSource)
{
    const qz32::Conversion source = qz32::ReadShpFont(
        QByteArray(kDescription) + "*65,3,a\n040,024,0\n*66,7,b\n7,65,2,8,(2,-1),0\n");
    ASSERT_TRUE(source.error.isEmpty()) << qPrintable(source.error);

    const qz32::Conversion compiled = qz32::ReadShxFont(compiledShapes({{0, kFontInfo}, {65, kGlyphA}, {66, kGlyphB}}));
    ASSERT_TRUE(compiled.error.isEmpty()) << qPrintable(compiled.error);

    // This layout has no separate index: each shape's number and length come right before its
    // definition.
    QByteArray unifont = "Hand-made unifont 1.0\r\n\x1a";
    const QByteArray info = definition("Test", QByteArray("\x0a\x03\x00\x00\x00\x00", 6));
    // The subshape is named with two bytes, 00 41, high byte first, so this B means the same as
    // kGlyphB.
    const QByteArray glyphB = definition("b", QByteArray("\x07\x00\x41\x02\x08\x02\xff\x00", 8));
    unifont += QByteArray("\x03\x00\x00\x00", 4) + le16(int(info.size())) + info;
    unifont += le16(65) + le16(int(kGlyphA.size())) + kGlyphA + le16(66) + le16(int(glyphB.size())) + glyphB;
    const qz32::Conversion unicode = qz32::ReadShxFont(unifont);
    ASSERT_TRUE(unicode.error.isEmpty()) << qPrintable(unicode.error);

    // Both compiled forms must match the source entry by entry in height, code, advance and
    // strokes.
    for (const qz32::Conversion *font : {&compiled, &unicode}) {
        EXPECT_EQ(font->design.fontHeight, source.design.fontHeight);
        ASSERT_EQ(font->design.entries.size(), source.design.entries.size());
        for (std::size_t i = 0; i < source.design.entries.size(); ++i) {
            EXPECT_EQ(font->design.entries[i].code, source.design.entries[i].code);
            EXPECT_EQ(font->design.entries[i].advance, source.design.entries[i].advance);
            EXPECT_EQ(elements(font->design.entries[i]), elements(source.design.entries[i]));
        }
    }
    // Pins the source result itself: B draws A up to (400, 200), then the pen-up displacement (2,
    // -1) ends with a jump to (600, 100).
    EXPECT_EQ(elements(source.design.entries[1]),
              (std::vector<Element>{{'J', 0, 0}, {'N', 400, 0}, {'N', 400, 200}, {'J', 600, 100}}));
}

TEST(ShapeFontTest, DamagedCompiledFontsAreRefused)
{
    // Cutting to 30 bytes keeps the 29 header bytes and one byte of the first index entry; the
    // last case shows a compiled glyph failing with the same message a source glyph gets.
    const QByteArray good = compiledShapes({{0, kFontInfo}, {65, kGlyphA}});
    const struct {
        const char *what;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"no signature", "not a font at all", "not a compiled shape font"},
        {"unknown layout", "Hand-made shapes 2.0\r\n\x1a", "not a compiled shape font"},
        {"big font", "Hand-made bigfont 1.0\r\n\x1a", "big fonts cannot be converted"},
        {"cut short", good.first(good.size() - 2), "the file ends at byte"},
        {"cut in the index", good.first(30), "the file ends at byte 30"},
        {"name without its end", compiledShapes({{0, kFontInfo}, {65, QByteArray("\x40\x24\x41", 3)}}), "shape 65 has no end to its name"},
        {"no description", compiledShapes({{65, kGlyphA}}), "the font has no description (shape 0)"},
        {"glyph that cannot be drawn", compiledShapes({{0, kFontInfo}, {65, definition("a", "\x08\x01")}}),
         "shape 65: its bytes end inside a command"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qz32::Conversion font = qz32::ReadShxFont(c.bytes);
        EXPECT_TRUE(font.error.startsWith(QLatin1String(c.reason))) << qPrintable(font.error);
    }
}

} // namespace
