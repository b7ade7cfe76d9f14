#include "model/io_bit_code.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(DecodeBitCode, GivesTheInputMaskOrAllOnesWhenInverted)
{
    const std::pair<model::IoBitCode, std::uint32_t> cases[] = {
        {0x301, 0x100},
        {-0x301, 0xFFFFFEFF},
        {0x200, 0},
        {-0x200, 0xFFFFFFFF},
        {0x101, 0x1},
        {0x1FF, 0xFF},
        {-0x101, 0xFFFFFFFE},
        {0x502, 0x20000},
        {0xFFF, 0xFF000000},   // P 15: shifted by 56 bits modulo 32
        {0x9AB, 0xAB},         // P 9 wraps round to the first input byte
        {0x002, 0},
        {0, 0},
        {INT_MIN, 0xFFFFFFFF}, // magnitude 0x80000000: no input bit
    };
    for (const auto &[code, mask] : cases)
        EXPECT_EQ(model::DecodeBitCode(code), mask) << std::hex << code;
}

} // namespace
