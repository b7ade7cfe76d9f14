// The ruler's choice of tick spacing, tick lengths and labels.

#include "geometry/ruler_ticks.h"

#include <gtest/gtest.h>

#include <QStringList>

using geometry::RulerTick;
using geometry::RulerTicks;

namespace {

constexpr int kFixedUnit = 65536;

QStringList Labels(const std::vector<RulerTick> &ticks)
{
    QStringList labels;
    for (const RulerTick &t : ticks)
        if (!t.label.isEmpty())
            labels << t.label;
    return labels;
}

// Every tick `step` apart from the first, as the spacing promises.
void ExpectEvenSpacing(const std::vector<RulerTick> &ticks, int first, int step)
{
    ASSERT_FALSE(ticks.empty());
    for (std::size_t i = 0; i < ticks.size(); ++i)
        ASSERT_EQ(ticks[i].position, first + int(i) * step) << "tick " << i;
}

TEST(RulerTicksTest, PowerOfTwoSpacingSubdividesDownToFivePixels)
{
    const struct {
        int pixelsPerUnit;
        int division;
    } cases[] = {{100, 16}, {60, 16}, {30, 8}, {20, 8}, {14, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixelsPerUnit);
        const auto ticks = RulerTicks(0, 3 * kFixedUnit, 3 * c.pixelsPerUnit, QSize(8, 8));
        ExpectEvenSpacing(ticks, 0, kFixedUnit / c.division);
        EXPECT_EQ(ticks.size(), std::size_t(3 * c.division + 1));
        EXPECT_EQ(Labels(ticks), QStringList({"0", "1", "2", "3"}));
    }
}

TEST(RulerTicksTest, PowerOfTwoLengthsFollowTheSixteenths)
{
    const auto ticks = RulerTicks(0, kFixedUnit, 100, QSize(8, 16));
    ASSERT_EQ(ticks.size(), 17u);
    const int lengths[17] = {12, 4, 6, 4, 8, 4, 6, 4, 12, 4, 6, 4, 8, 4, 6, 4, 12};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(ticks[std::size_t(i)].length, lengths[i]) << "sixteenth " << i;
}

TEST(RulerTicksTest, DecimalSpacingSpreadsLabelsSoTheyDoNotTouch)
{
    const struct {
        int units;
        int lengthPx;
        int stepUnits; // between ticks, in tenths of a unit
        int labelEvery;
        int minorEvery;
    } cases[] = {
        {200, 200, 50, 50, 5},      // 1 px a unit: labels every 50, ticks every 5
        {40, 120, 10, 10, 5},       // 3 px a unit: labels every 10, long ticks every 5
        {2000, 200, 500, 500, 50},  // 0.1 px a unit
        {100, 400, 5, 5, 1},        // 4 px a unit: half units, labels every 5
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lengthPx * 1000 / c.units);
        const auto ticks = RulerTicks(0, c.units * kFixedUnit, c.lengthPx, QSize(10, 12));
        ExpectEvenSpacing(ticks, 0, c.stepUnits * kFixedUnit / 10);
        for (const RulerTick &t : ticks) {
            const int whole = t.position / kFixedUnit;
            const bool labelled = t.position % kFixedUnit == 0 && whole % c.labelEvery == 0;
            EXPECT_EQ(t.label, labelled ? QString::number(whole) : QString()) << whole;
            EXPECT_EQ(t.length, labelled ? 18 : whole % c.minorEvery == 0 ? 9 : 6) << whole;
        }
    }
}

TEST(RulerTicksTest, BoundsInEitherOrderAndUnalignedStarts)
{
    EXPECT_TRUE(RulerTicks(kFixedUnit, kFixedUnit, 100, QSize(8, 8)).empty());
    EXPECT_EQ(RulerTicks(4 * kFixedUnit, 0, 400, QSize(8, 8)), RulerTicks(0, 4 * kFixedUnit, 400, QSize(8, 8)));
    // 0.3 units on: the first sixteenth after it (0.3125), and nothing beyond the end.
    const auto ticks = RulerTicks(kFixedUnit * 3 / 10, kFixedUnit * 2, 170, QSize(8, 8));
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().position, 5 * kFixedUnit / 16);
    EXPECT_EQ(ticks.back().position, 2 * kFixedUnit);
    // Negative positions (a mirrored field) count like positive ones.
    EXPECT_EQ(Labels(RulerTicks(-2 * kFixedUnit, 0, 200, QSize(8, 8))), QStringList({"-2", "-1", "0"}));
}

TEST(RulerLabelDigitsTest, DigitsOfTheLargerField)
{
    const struct {
        double x, y;
        int digits;
    } cases[] = {{4.0, 3.0, 1}, {4.0, -120.0, 3}, {0.5, 0.25, 0}, {-9.99, 10.0, 2}, {32767.0, 1.0, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(geometry::RulerLabelDigits(int(c.x * kFixedUnit), int(c.y * kFixedUnit)), c.digits) << c.x << " " << c.y;
}

} // namespace
