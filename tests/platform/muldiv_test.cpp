/*
 * Tests MulDiv, which computes a*b/c on 32-bit values with a wider product and rounds halves away
 * from zero. It returns -1 when c is zero or the result does not fit. Also tests CheckedMulDiv,
 * which takes 64-bit factors and returns std::nullopt on failure, so a true -1 can be told from an
 * error.
 */
#include "platform/muldiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

struct MulDivCase {
    std::int32_t a, b, c, expected;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // 1000*65536/2000 is 32768. 5/2 is 2.5 and rounds to 3, and -5/2 rounds to -3. 7/3 gives 2 and
    // 8/3 gives 3. kMax*kMax/kMax works through the wide product. kMax*2, the lowest int divided
    // by -1, and division by 0 all give -1.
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

// The checked form tells a quotient of -1 from a failure and forms 64-bit factors exactly.
TEST(MulDiv, CheckedFormIsExactForWideFactorsAndRefusesWhatDoesNotFit)
{
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    // kMax64*3/kMax64 needs a product wider than 64 bits to give exactly 3. The lowest int64 over
    // 2^32 is -2^31 and fits, while over -2^32 it is 2^31 and does not. 2^63 over 2^34 gives 2^29,
    // and 2^63 over 2^33 gives 2^30.
    const struct {
        std::int64_t a, b, c;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {-1, 1, 1, -1},
        {kMax64, kMax64, kMax64, std::nullopt},
        {kMax64, 3, kMax64, 3},
        {kMax64 / 2, -4, kMax64, -2},
        {2 * kMax + 1, 1, 2, std::nullopt}, // kMax + 0.5 rounds away from zero, past the range
        {2 * kMax, 1, 2, std::int32_t(kMax)},
        {2 * kMin - 1, 1, 2, std::nullopt},
        {2 * kMin, 1, 2, std::int32_t(kMin)},
        {kMin, -1, 1, std::nullopt},
        {123, 456, 0, std::nullopt},
        // Products at the edge of 64 bits, on either side of it.
        {kMin64, 1, kMin64, 1},
        {kMin64, 1, 2 * (kMax + 1), -std::int32_t(kMax) - 1},
        {kMin64, 1, -2 * (kMax + 1), std::nullopt},
        {kMin64, -1, 2 * (kMax + 1) * 4, std::int32_t(1 << 29)},
        {kMax64, 1, kMax64, 1},
        {kMax64 / 2 + 1, 2, 4 * (kMax + 1), std::int32_t(1 << 30)},
        {kMax64 / 2 + 1, -2, kMax64, -1},
        {kMax64, kMax64, 1, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::CheckedMulDiv(c.a, c.b, c.c), c.expected) << c.a << '*' << c.b << '/' << c.c;
}

} // namespace
