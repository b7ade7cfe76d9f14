// The field texts a mark gets after a drag or resize in the preview.
#include "geometry/tracked_rescale.h"
#include "stroke_test_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace geometry;

// 500 steps per unit on both axes.
const model::MachineGeometry kField = stroke_test::Field(4.0, 2000, 4.0, 2000).machine;

TEST(RescaleTrackedItemTest, MoveShiftsXAndYByTheEdgesInUnits)
{
    QString height = QStringLiteral("0.5"), aspect = QStringLiteral("1.0");
    QString x = QStringLiteral("1.0"), y = QStringLiteral("2.0");
    RescaleTrackedItem(kField, &height, &aspect, x, y, {600, 1300, 900, 1050}, {500, 1250, 800, 1000}, false);
    EXPECT_EQ(x, QStringLiteral("1.200"));
    EXPECT_EQ(y, QStringLiteral("2.100"));
    EXPECT_EQ(height, QStringLiteral("0.500"));
    EXPECT_EQ(aspect, QStringLiteral("1.000"));
}

TEST(RescaleTrackedItemTest, ResizeScalesHeightAndAspect)
{
    struct Case {
        StepRect next;
        bool keepAspect;
        const char *height;
        const char *aspect;
    };
    // Old box 300 wide, 250 high.
    const StepRect old{500, 1250, 800, 1000};
    for (const Case &c : {Case{{500, 1500, 800, 1000}, false, "1.000", "0.500"}, // twice as high: aspect halves
                          Case{{500, 1500, 1100, 1000}, false, "1.000", "1.000"}, // both doubled
                          Case{{500, 1500, 1100, 1000}, true, "1.000", "1.0"},     // aspect kept as written
                          Case{{500, 1250, 500, 1000}, false, "0.500", "1.000"},   // no width: aspect stays
                          Case{{500, 1000, 800, 1000}, false, "0.000", "1.000"}}) { // no height: aspect stays
        QString height = QStringLiteral("0.5"), aspect = QStringLiteral("1.0");
        QString x = QStringLiteral("1.0"), y = QStringLiteral("2.0");
        RescaleTrackedItem(kField, &height, &aspect, x, y, c.next, old, c.keepAspect);
        EXPECT_EQ(height, QLatin1String(c.height));
        EXPECT_EQ(aspect, QLatin1String(c.aspect));
    }
}

TEST(RescaleTrackedItemTest, HugeRectanglesKeepTheAspectInsteadOfOverflowing)
{
    // The width and height products exceed 32 bits; formed in 64 bits they give the true ratio.
    QString aspect = QStringLiteral("1.0");
    QString x = QStringLiteral("0"), y = QStringLiteral("0");
    RescaleTrackedItem(kField, nullptr, &aspect, x, y, {0, 200000, 400000, 0}, {0, 100000, 100000, 0}, false);
    EXPECT_EQ(aspect, QStringLiteral("2.000"));
}

// Rectangles at the far ends of the steps, on a machine whose field holds the most negative
// values: a change of width or height that 64 bits cannot multiply keeps the aspect, and a
// move whose result 16.16 cannot hold leaves the position where it was; one it can hold moves
// it by the whole displacement.
TEST(RescaleTrackedItemTest, ExtremeRectanglesKeepWhatTheyCannotChange)
{
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const model::MachineGeometry extreme{kMin, kMin, 0, 0, kMin, kMin, 0, 0}; // one step per 16.16 unit
    QString height = QStringLiteral("1.0"), aspect = QStringLiteral("1.0");
    QString x = QStringLiteral("30000"), y = QStringLiteral("-30000");
    RescaleTrackedItem(extreme, &height, &aspect, x, y, {kMax, kMax, kMin, kMin}, {kMin, kMax, kMax, kMin}, false);
    EXPECT_EQ(aspect, QStringLiteral("1.000"));
    EXPECT_EQ(height, QStringLiteral("1.000"));
    EXPECT_EQ(x, QStringLiteral("30000.000")); // 30000 + 65535.99998 cannot be held
    EXPECT_EQ(y, QStringLiteral("-30000.000"));

    x = QStringLiteral("-30000");
    RescaleTrackedItem(extreme, nullptr, nullptr, x, y, {kMin + 65536, 0, 0, 10 * 65536},
                       {kMin, 0, 0, 0}, false);
    EXPECT_EQ(x, QStringLiteral("-29999.000"));
    EXPECT_EQ(y, QStringLiteral("-29990.000"));
}

TEST(MapRectInGroupTest, MarkKeepsItsPlaceAndScalesWithTheGroup)
{
    // View coordinates: a height is bottom minus top; a group of 100 x 100 grows to 200 x 50.
    const ViewRect oldGroup{0, 0, 100, 100}, newGroup{10, 50, 210, 100};
    const std::optional<ViewRect> mapped = MapRectInGroup({20, 40, 60, 80}, oldGroup, newGroup);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, (ViewRect{30, 60, 110, 80}));
    EXPECT_FALSE(MapRectInGroup({20, 40, 60, 80}, {0, 0, 0, 100}, newGroup));
    EXPECT_FALSE(MapRectInGroup({20, 40, 60, 80}, {0, 5, 100, 5}, newGroup));
}

} // namespace
