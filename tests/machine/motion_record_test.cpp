/*
 * Checks the fixed-layout motion record and its two-bit step packing. A record encodes to 18
 * bytes: the code in two bytes, then each of four 32-bit axes, low byte first. For example,
 * 0x01020304 becomes 04 03 02 01 and -2 becomes FE FF FF FF. The packing gives step i the bits 2i
 * and 2i+1, where 01 is +1, 11 is -1 and 00 is 0.
 */
#include "machine/motion_record.h"

#include <gtest/gtest.h>

namespace {

using namespace machine;

TEST(MotionRecord, EncodesCodeAndFourAxesLittleEndian)
{
    const MotionRecordBytes bytes = EncodeMotionRecord({MOTION_MOVE | MOTION_RAISE, 0x01020304, -2, 0x7FFFFFFF, INT32_MIN});
    const MotionRecordBytes expected{0x22, 0x00, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(DecodeMotionRecord(bytes), (MotionRecord{0x22, 0x01020304, -2, 0x7FFFFFFF, INT32_MIN}));
}

TEST(MotionRecord, PackedStepsReadAndWriteTwoBitsPerStep)
{
    // A marked line of (2, -1) then one of (1, 1): x = 01 01 01, y = 11 00 01 from bit 0 on.
    std::int32_t x = 0;
    std::int32_t y = 0;
    x = WithPackedStep(x, 0, 1);
    x = WithPackedStep(x, 1, 1);
    y = WithPackedStep(y, 0, -1);
    x = WithPackedStep(x, 2, 1);
    y = WithPackedStep(y, 2, 1);
    EXPECT_EQ(x, 0b010101);
    EXPECT_EQ(y, 0b010011);
    EXPECT_EQ(PackedStep(y, 0), -1);
    EXPECT_EQ(PackedStep(y, 1), 0);
    EXPECT_EQ(PackedStep(y, 2), 1);
    // Step 15 occupies bits 30 and 31. Here 0x80000000 leaves them as 10 and 0xC0000000 as 11.
    EXPECT_EQ(PackedStep(std::int32_t(0x80000000u), 15), 0); // 10 is no step
    EXPECT_EQ(PackedStep(std::int32_t(0xC0000000u), 15), -1);
}

} // namespace
