/*
 * Checks the conversion between decimal text and integers counted in units of a scale, such as
 * thousandths. It also checks the spin step, which reads the text, adds a step, clamps the result
 * and writes it back.
 */
#include "model/scaled_number.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ParseScaled, ReadsDecimalTextInUnitsOfTheScale)
{
    struct Case {
        const char16_t *text;
        int scale;
        int expected;
    } cases[] = {
        {u"1.5", 1000, 1500},     {u"1.23456", 1000, 1235}, {u"1.2344", 1000, 1234},
        {u"1,5", 1000, 1500},     {u" \t-0.5", 1000, -500}, {u"+2", 1000, 2000},
        {u"-1.0005", 1000, -1001}, {u"4", 1, 4},            {u"0.05", 10, 1},
        {u"1A", 1000, 20000},     {u"1.A", 1000, 1000},     {u"1.5.7", 1000, 1500},
        {u"", 1000, 0},           {u"x", 1000, 0},          {u"3.990 mm", 1000, 3990},
        {u"99999999999999999999", 1000, INT_MAX},            {u"-99999999999999999999", 1000, INT_MIN},
    };
    // Digits past the scale are rounded half away from zero (1.23456 gives 1235, -1.0005 gives
    // -1001), and a comma serves as the decimal point. Reading stops at a second point or at text
    // after the number, text with no number is 0, and values past the int range clamp to INT_MAX
    // or INT_MIN.
    for (const Case &c : cases)
        EXPECT_EQ(model::ParseScaled(c.text, c.scale), c.expected) << QStringView(c.text).toString().toStdString();
}

TEST(FormatScaled, WritesTheWholePartAndPaddedDecimals)
{
    EXPECT_EQ(model::FormatScaled(-500, 1000), "-0.500");
    EXPECT_EQ(model::FormatScaled(4000, 1000), "4.000");
    EXPECT_EQ(model::FormatScaled(-1025, 1000), "-1.025");
    EXPECT_EQ(model::FormatScaled(7, 1000), "0.007");
    // INT_MIN is written whole, as 2147483 units and 648 thousandths.
    EXPECT_EQ(model::FormatScaled(INT_MIN, 1000), "-2147483.648");
    // A scale of 1 or below still gets one decimal, "5.0".
    EXPECT_EQ(model::FormatScaled(5, 1), "5.0");
    EXPECT_EQ(model::FormatScaled(5, 0), "5.0");
}

TEST(SpinEditValue, StepsAndClampsTheText)
{
    // 3.990 plus a step of 0.025 is 4.015, past the maximum 4.000, so the maximum is written.
    // Stepping 0.010 down by 0.025 likewise stops at the minimum 0.
    EXPECT_EQ(model::SpinEditValue(u"3.990", 4000, 0, 25, 1000), "4.000");
    EXPECT_EQ(model::SpinEditValue(u"4.000", 4000, 0, 25, 1000), "4.000");
    EXPECT_EQ(model::SpinEditValue(u"0.010", 4000, 0, -25, 1000), "0.000");
    EXPECT_EQ(model::SpinEditValue(u"1.2", 4000, 0, -25, 1000), "1.175");
    EXPECT_EQ(model::SpinEditValue(u"", 4000, 0, 25, 1000), "0.025");
    // Only the first 9 characters are read: "1.2345678" is 1.235.
    EXPECT_EQ(model::SpinEditValue(u"1.23456789999", 4000, 0, 0, 1000), "1.235");
    // "0001.9999" is exactly nine characters, so all of it is read, and 1.9999 rounds up to 2.000.
    EXPECT_EQ(model::SpinEditValue(u"0001.9999", 4000, 0, 0, 1000), "2.000");
    // A step past INT_MAX is clamped to the maximum rather than wrapping.
    EXPECT_EQ(model::SpinEditValue(u"2147483.647", INT_MAX, INT_MIN, 1000, 1000), "2147483.647");
}

} // namespace
