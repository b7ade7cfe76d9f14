/*
 * Tests CStylusPage, whose two sliders hold a StylusLevels pair and whose labels show each level
 * plus one. Also tests how StylusLevels::FromPositions clamps positions.
 */
#include "machine/ui/stylus_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>

using namespace machine;

namespace {

QSlider *slider(QWidget &page, int id)
{
    for (QSlider *s : page.findChildren<QSlider *>())
        if (s->property("kavelId").toInt() == id)
            return s;
    return nullptr;
}

QString shown(QWidget &page, int id)
{
    for (QLabel *l : page.findChildren<QLabel *>())
        if (l->property("kavelId").toInt() == id)
            return l->text();
    return {};
}

TEST(StylusPage, ShowsEachLevelPlusOne)
{
    CStylusPage page;
    // Levels {4, 0} put the sliders at 4 and 0 and the labels at "5" and "1".
    page.SetLevels({4, 0});
    EXPECT_EQ(shown(page, 1174), "5");
    EXPECT_EQ(shown(page, 1168), "1");
    EXPECT_EQ(slider(page, 1162)->value(), 4);
    EXPECT_EQ(slider(page, 1163)->value(), 0);
}

TEST(StylusPage, MovingATrackbarTakesBothPositions)
{
    CStylusPage page;
    page.SetLevels({1, 2});
    // Moving one slider changes only its own level in Levels() and updates its own label.
    slider(page, 1163)->setValue(3);
    EXPECT_EQ(page.Levels(), (StylusLevels{1, 3}));
    EXPECT_EQ(shown(page, 1168), "4");
    slider(page, 1162)->setValue(0);
    EXPECT_EQ(page.Levels(), (StylusLevels{0, 3}));
    EXPECT_EQ(shown(page, 1174), "1");
}

TEST(StylusLevels, PositionsStayWithinTheLists)
{
    // Positions are clamped, so -1 becomes 0 and 9 becomes 4.
    EXPECT_EQ(StylusLevels::FromPositions(-1, 9), (StylusLevels{0, 4}));
    EXPECT_EQ(StylusLevelText(0), "1");
}

} // namespace
