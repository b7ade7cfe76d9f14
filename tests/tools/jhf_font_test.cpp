/*
 * Tests the Hershey JHF font reader, where each glyph line becomes one entry of the stroke font.
 * The tests compare the font height and each entry's code, advances and stroke elements, or the
 * exact error text for damaged input. Elements are read as tuples of op letter and point, and no
 * element may carry flags.
 */
#include "tools/qz32/jhf_font.h"

#include <gtest/gtest.h>

namespace {

using Element = std::tuple<char, int, int>;

// Also fails the test for any element with flags set, so the compared tuples leave nothing
// unchecked.
std::vector<Element> unflaggedElements(const geometry::ShapeDesignEntry &entry)
{
    std::vector<Element> out;
    for (const geometry::StrokeElement &e : entry.elements) {
        EXPECT_EQ(e.flags, 0);
        out.emplace_back(char(e.op), e.x, e.y);
    }
    return out;
}

// Entries take successive character codes starting from the blank, whatever glyph number the line
// holds: 12345 becomes ' ' and 714 becomes '!'. Each glyph ends with a jump to its advance at y 0,
// which is 160 for the blank and 100 for '!'.
TEST(JhfFontTest, GlyphsStartAtTheLeftEdgeOnTheBaseline)
{
    // A blank, and '!' of the roman simplex font (two strokes, the second a small loop).
    const QByteArray text = "12345  1JZ\n"
                            "  714  9MWRFRT RRYQZR[SZRY\n";
    const qz32::Conversion font = qz32::ReadJhfFont(text);
    ASSERT_TRUE(font.error.isEmpty()) << qPrintable(font.error);
    EXPECT_EQ(font.design.fontHeight, 210);
    ASSERT_EQ(font.design.entries.size(), 2u);

    const auto &blank = font.design.entries[0];
    EXPECT_EQ(blank.code, ' ');
    EXPECT_EQ(blank.advance, 160);
    EXPECT_EQ(blank.verticalAdvance, 320);
    EXPECT_EQ(unflaggedElements(blank), (std::vector<Element>{{'J', 160, 0}}));

    const auto &bang = font.design.entries[1];
    EXPECT_EQ(bang.code, '!');
    EXPECT_EQ(bang.advance, 100);
    EXPECT_EQ(unflaggedElements(bang), (std::vector<Element>{{'J', 50, 210}, {'N', 50, 70}, {'J', 50, 20},
                                                   {'N', 40, 10}, {'N', 50, 0}, {'N', 60, 10},
                                                   {'N', 50, 20}, {'J', 100, 0}}));
}

// A glyph's pairs may continue on the next line, and CR LF endings are accepted. The split glyph
// must give exactly the elements of the unsplit one.
TEST(JhfFontTest, GlyphMayRunOverSeveralLines)
{
    const qz32::Conversion oneLine = qz32::ReadJhfFont("  714  9MWRFRT RRYQZR[SZRY\r\n");
    const qz32::Conversion wrapped = qz32::ReadJhfFont("  714  9MWRFRT RRYQ\r\nZR[SZRY\r\n");
    ASSERT_TRUE(oneLine.error.isEmpty() && wrapped.error.isEmpty());
    EXPECT_EQ(unflaggedElements(wrapped.design.entries.at(0)), unflaggedElements(oneLine.design.entries.at(0)));
}

TEST(JhfFontTest, DamagedFontsAreRefused)
{
    // The count after the glyph number is checked against the pairs that follow. MWRF holds two
    // pairs, so a count of 3 is cut short and a count of 1 holds more. Errors name the line and
    // the glyph number.
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "the font holds no glyphs"},
        {"\n\n", "the font holds no glyphs"},
        {"hello world\n", "line 1: not a Hershey glyph line"},
        {"  714  0MW\n", "line 1: not a Hershey glyph line"},
        {"  7x4  1MW\n", "line 1: not a Hershey glyph line"},
        {"  714  3MWRF\n", "line 1: glyph 714 is cut short"},
        {"  714  2MWRF\n  715  3MWRF\n", "line 2: glyph 715 is cut short"},
        {"  714  1MWRF\n", "line 1: glyph 714 holds more than its count"},
        {"  714  2MWR\x01\n", "line 1: glyph 714 holds a byte that is not a coordinate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qz32::ReadJhfFont(c.text).error, QString::fromLatin1(c.error));
    }
}

} // namespace
