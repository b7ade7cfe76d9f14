#include "datasources/trailing_number.h"

#include <gtest/gtest.h>

namespace {

TEST(IncrementTrailingNumber, StepsTheLastNumberAndKeepsEverythingElse)
{
    struct Case {
        QString text;
        QString step;
        QString expected;
    };
    const Case cases[] = {
        {"LOT0099", "", "LOT0100"},
        {"A9", "", "A10"},
        {"A009", "1", "A010"},
        {"12.50", "1", "13.50"},
        {"NONE", "", "1"},
        {"", "", "1"},
        {"X05", "-10", "X-5"},
        {"7", "abc", "7"},
        {"P12-Q", " +3", "P15-Q"},
        {"1.2.3", "", "2.2.3"},
        // A point without digits before it is no decimal point.
        {"V.5", "", "V.6"},
        // Nineteen or more digits saturate at the largest 64-bit number.
        {"N99999999999999999999", "1", "N09223372036854775807"},
        {"9223372036854775807", "5", "9223372036854775807"},
        {"S0", "-99999999999999999999", "S-9223372036854775807"},
    };
    for (const Case &c : cases) {
        QString text = c.text;
        datasources::IncrementTrailingNumber(text, c.step);
        EXPECT_EQ(text, c.expected) << qPrintable(c.text) << " step " << qPrintable(c.step);
    }
}

} // namespace
