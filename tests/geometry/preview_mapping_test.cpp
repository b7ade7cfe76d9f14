// The preview's zoomed field size and the document mapping it writes.

#include "geometry/preview_mapping.h"
#include "model/kavel_doc.h"

#include <gtest/gtest.h>

using geometry::UpdateViewMapping;
using geometry::ZoomedFieldSize;

namespace {

// Field sizes are fixed point with 65536 per unit, so a 4.0 field becomes 262144.
constexpr int kUnit = 65536;

TEST(ZoomedFieldSizeTest, FitsTheTighterSideAndKeepsTheProportions)
{
    const struct {
        QSize client;
        int percent;
        double fieldX, fieldY;
        QSize expected;
    } cases[] = {
        {{400, 300}, 100, 4.0, 3.0, {400, 300}},
        {{400, 300}, 150, 4.0, -3.0, {600, 450}},
        {{400, 300}, 100, 4.0, 4.0, {300, 300}},
        {{400, 300}, 250, -8.0, 2.0, {1000, 250}},
        {{400, 300}, 100, 1.0, 3.0, {100, 300}},
        {{1920, 1080}, 100, 30000.0, 10000.0, {1920, 640}}, // products beyond 32 bits
        {{1920, 1080}, 1200, 3.0, 1.0, {23040, 7680}},
        {{400, 300}, 100, 0.0, 3.0, {0, 0}},
    };
    // Cases: a 4 x 3 field in a 400 x 300 client fills it at 100% and grows to 600 x 450 at 150%,
    // while a square field is held to the shorter side, 300. A field's sign does not change the
    // size, and a zero side gives 0 x 0.
    for (const auto &c : cases)
        EXPECT_EQ(ZoomedFieldSize(c.client, c.percent, int(c.fieldX * kUnit), int(c.fieldY * kUnit)), c.expected)
            << c.fieldX << " x " << c.fieldY << " at " << c.percent;
}

// Here the signs place machine zero: a positive Y puts it at the bottom (view y 400), and a
// negative X puts it at the right. Machine y 500 of 2000 is 100 of 400 pixels from that edge.
TEST(UpdateViewMappingTest, FieldSignsChooseWhereMachineZeroIs)
{
    const struct {
        double fieldX, fieldY;
        QPoint origin;  // machine (0, 0) in view coordinates
        QPoint corner;  // machine (2000, 500)
    } cases[] = {
        {4.0, 4.0, {0, 400}, {400, 300}},
        {4.0, -4.0, {0, 0}, {400, 100}},
        {-4.0, 4.0, {400, 400}, {0, 300}},
        {-4.0, -4.0, {400, 0}, {0, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fieldX << " x " << c.fieldY);
        model::CKavelDoc doc;
        doc.SetMachineGeometry({2000, 2000, 0, 0, int(c.fieldX * kUnit), int(c.fieldY * kUnit), 0, 0});
        UpdateViewMapping(doc, QSize(400, 400), QPoint(30, 40));
        EXPECT_EQ(doc.MachineToView({0, 0}, false), c.origin);
        EXPECT_EQ(doc.MachineToView({2000, 500}, false), c.corner);
        // Passing true subtracts the scroll position (30, 40) and gives client coordinates, and
        // the next line checks that ViewToMachine maps them back.
        EXPECT_EQ(doc.MachineToView({2000, 500}, true), c.corner - QPoint(30, 40));
        EXPECT_EQ(doc.ViewToMachine(c.corner - QPoint(30, 40), true), QPoint(2000, 500));
    }
}

TEST(UpdateViewMappingTest, LargeFieldsMapWithoutOverflow)
{
    model::CKavelDoc doc;
    doc.SetMachineGeometry({1000000, 1000000, 0, 0, 100 * kUnit, 100 * kUnit, 0, 0});
    UpdateViewMapping(doc, QSize(12000, 12000), QPoint(0, 0));
    // Machine x 999999 times 12000 pixels does not fit in 32 bits. Dividing by 1000000 gives
    // 11999.988, which truncates to 11999. Machine y 1000000 is at the top because the field's Y
    // is positive.
    EXPECT_EQ(doc.MachineToView({999999, 1000000}, false), QPoint(11999, 0));
    EXPECT_EQ(doc.ViewToMachine({6000, 3000}, false), QPoint(500000, 750000));
}

} // namespace
