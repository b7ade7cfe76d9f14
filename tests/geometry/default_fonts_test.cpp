// The fonts the build converts from the Hershey fonts into the run folder.
#include "geometry/shape_cache.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace geometry;

// Members are built in order, so the working directory is already the run folder when the cache is
// created, and the cache is destroyed before the directory is put back.
class DefaultFontsTest : public ::testing::Test {
protected:
    testing_support::ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::RecordingDialogs m_dialogs;
    ShapeCache m_cache;
};

TEST_F(DefaultFontsTest, EveryFontHasEveryPrintableCharacterEndingAtItsAdvance)
{
    // Each of the four fonts is checked in turn, and SCOPED_TRACE adds its name to every failure.
    for (const char *name : {"Simplex", "Duplex", "Triplex", "Script"}) {
        SCOPED_TRACE(name);
        const auto font = m_cache.Load(name, SHAPE_KIND_FONT);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->FontHeight(), 210);
        std::map<int, const ShapeEntry *> byCode;
        std::uint32_t total = 0;
        for (const ShapeEntry &entry : font->entries) {
            // Indexed by code to check below that every printable code is present, whatever the
            // order of the entries.
            byCode[entry.code] = &entry;
            total += entry.dataSize;
            ASSERT_FALSE(entry.elements.empty());
            // Each glyph must end with a plain jump to (advance, 0), which leaves the pen on the
            // baseline where the next character starts.
            const StrokeElement &last = entry.elements.back();
            EXPECT_EQ(last.op, STROKE_JUMP) << entry.code;
            EXPECT_EQ(last.flags, 0) << entry.code;
            EXPECT_EQ(last.x, entry.advance) << entry.code;
            EXPECT_EQ(last.y, 0) << entry.code;
        }
        // Every printable ASCII code from space to tilde must have an entry.
        for (int code = 32; code <= 126; ++code)
            EXPECT_TRUE(byCode.count(code)) << code;
        EXPECT_EQ(font->TotalDataSize(), total);
        // The last entry's link is −1, ending the chain.
        EXPECT_EQ(font->entries.back().more, -1);
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(DefaultFontsTest, SimplexCapitalAIsTheHersheyGlyphOnTheBaseline)
{
    // Hershey glyph 501: "I[RFJ[ RRFZ[ RMTWT", edges -9 and 9, baseline 9, y down; in
    // shape units ten times as large, from the left edge, y up.
    const auto font = m_cache.Load("Simplex", SHAPE_KIND_FONT);
    ASSERT_TRUE(font);
    // at() assumes entries are stored in code order from 32 without gaps, and throws if the table
    // is shorter.
    const ShapeEntry &a = font->entries.at('A' - 32);
    EXPECT_EQ(a.code, 'A');
    // The advance is the width between the edges, (9 − (−9))·10 = 180, and a point at Hershey x 0
    // lands at (0 + 9)·10 = 90.
    EXPECT_EQ(a.advance, 180);
    std::vector<std::tuple<char, int, int>> got;
    for (const StrokeElement &e : a.elements)
        got.emplace_back(char(e.op), e.x, e.y);
    EXPECT_EQ(got, (std::vector<std::tuple<char, int, int>>{{'J', 90, 210}, {'N', 10, 0}, {'J', 90, 210},
                                                            {'N', 170, 0}, {'J', 40, 70}, {'N', 140, 70},
                                                            {'J', 180, 0}}));
}

TEST_F(DefaultFontsTest, HersheyAcknowledgementShipsWithTheFonts)
{
    // The notice must be in the run folder next to the converted fonts, and must keep its
    // attribution lines.
    QFile notice(QStringLiteral(KAVEL_RUN_DIR "/qz/Hershey-fonts.txt"));
    ASSERT_TRUE(notice.open(QIODevice::ReadOnly));
    const QByteArray text = notice.readAll();
    EXPECT_TRUE(text.contains("The Hershey Fonts were originally created by Dr."));
    EXPECT_TRUE(text.contains("James Hurt"));
}

} // namespace
