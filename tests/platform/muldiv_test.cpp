#include "platform/muldiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct MulDivCase {
    std::int32_t a, b, c, expected;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const MulDivCase cases[] = {
        {1000, 65536, 2000, 32768},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {-5, -1, -2, -3},
        {7, 1, 3, 2},
        {8, 1, 3, 3},
        {kMax, kMax, kMax, kMax},
        {kMax, 2, 1, -1},
        {std::numeric_limits<std::int32_t>::min(), 1, -1, -1},
        {std::numeric_limits<std::int32_t>::min(), 1, 1, std::numeric_limits<std::int32_t>::min()},
        {123, 456, 0, -1},
    };
    for (const MulDivCase &c : cases)
        EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.expected) << c.a << '*' << c.b << '/' << c.c;
}

} // namespace
