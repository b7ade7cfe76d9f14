/*
 * Tests FormatDateCode, which expands the day, month, year, day-of-year, week and hour codes of a
 * format for a given time. It also tests the overload that formats the local time now and hands
 * back messages. makeTime normalises its fields through timegm and gmtime_r so that the weekday
 * and day of year are filled in. The last test checks every day from 2000 to 2039 against
 * strftime.
 */
#include "datasources/date_code.h"

#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>

namespace {

using datasources::FormatDateCode;

std::tm makeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // The round trip through time_t sets tm_wday and tm_yday for the date, which the week and
    // day-of-year codes read.
    const std::time_t t = timegm(&fields);
    std::tm result{};
    gmtime_r(&t, &result);
    return result;
}

TEST(FormatDateCode, ExpandsEveryCodeOfAGivenTime)
{
    const std::tm tuesday = makeTime(2024, 3, 5, 14, 7, 9);
    struct Case {
        QString format;
        QString expected;
    };
    // Uppercase A turns H into a 12-hour hour, while lowercase a only adds the marker: "H A" gives
    // 2 P but "hh:mm a" keeps 14. @ makes the next letter literal, and a trailing @ disappears.
    const Case cases[] = {
        {"D, DD, DDD, DDDD", "5, 05, TUE, TUESDAY"},
        {"M, MM, MMM, MMMM", "3, 03, MAR, MARCH"},
        {"Y, YY, YYYY", "4, 24, 2024"},
        {"J, JJJ", "65, 065"},
        {"HH:MM:SS", "14:07:09"},
        {"H A", "2 P"},
        {"HH AA", "02 PM"},
        {"hh:mm a", "14:07 P"},
        {"MM/DD HH:MM", "03/05 14:07"},
        {"U, W, V, Z", "10, 10, 10, 4"},
        {"@D@M D", "DM 5"},
        {"DDDDD", ""},
        {"MMMMM-D", "-5"},
        {"Dd", "55"},
        {"H@A", "2A"},
        {"Hx", "14x"},
        {"DD@", "05"},
        {"yyyyy", "02024"},
        // Runs are written at most 9 wide.
        {"YYYYYYYYYYYY", "000002024"},
        {"JJJJJJJJJJJJ", "000000065"},
        {"ZZZZZZZZZZZZ", "000002024"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateCode(c.format, tuesday), c.expected) << qPrintable(c.format);
}

TEST(FormatDateCode, WeeksAtTheTurnOfTheYearAndTwelveHourClock)
{
    // 1 January 2021 lies in ISO week 53 of 2020. 31 December 2024 lies in ISO week 1 of 2025,
    // outside its own year's weeks, so it also gets 53 with year 2024.
    EXPECT_EQ(FormatDateCode(u"V ZZZZ", makeTime(2021, 1, 1)), "53 2020");
    EXPECT_EQ(FormatDateCode(u"V ZZZZ", makeTime(2024, 12, 31)), "53 2024");
    // 1 January 2022 is a Saturday. On Sunday the 2nd, U, whose weeks start on Sunday, moves to 2,
    // while W, whose weeks start on Monday, stays 1.
    EXPECT_EQ(FormatDateCode(u"U W", makeTime(2022, 1, 1)), "1 1");
    EXPECT_EQ(FormatDateCode(u"U W", makeTime(2022, 1, 2)), "2 1");
    // Midnight is 12 A and noon is 12 P, while lowercase a keeps the 24-hour 0.
    EXPECT_EQ(FormatDateCode(u"H A", makeTime(2024, 3, 5, 0, 30)), "12 A");
    EXPECT_EQ(FormatDateCode(u"H A", makeTime(2024, 3, 5, 12, 30)), "12 P");
    EXPECT_EQ(FormatDateCode(u"H a", makeTime(2024, 3, 5, 0, 30)), "0 A");
}

TEST(FormatDateCode, ResultIsCutAt255Characters)
{
    const std::tm tuesday = makeTime(2024, 3, 5, 14, 7, 9);
    // Plain text beyond 255 characters is cut, just as expanded codes are below.
    EXPECT_EQ(FormatDateCode(QString(300, u'x'), tuesday), QString(255, u'x'));
    QString format;
    for (int i = 0; i < 100; ++i)
        format += u"DDDD ";
    const QString out = FormatDateCode(format, tuesday);
    EXPECT_EQ(out.size(), 255);
    EXPECT_TRUE(out.startsWith("TUESDAY TUESDAY "));
}

TEST(FormatDateCode, LocalTimeOfNow)
{
    testing_support::RecordingDialogs dialogs;
    QString out = "old";
    platform::UserMessages messages;
    // @Y is a literal Y, so the output does not depend on the clock; the call returns 0 and hands
    // back no messages.
    EXPECT_EQ(FormatDateCode(out, u"@Y-x", messages), 0);
    EXPECT_EQ(out, "Y-x");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Every day from 2000 to 2039 against the C library's calendar. The program's weeks differ
// from the library's on purpose: U and W count the week holding 1 January as week 1, and V
// gives 53 to every day outside the ISO weeks of its own year, whose Z is then the calendar
// year, except in early January, where it is the previous year.
TEST(FormatDateCode, AgreesWithTheCLibraryCalendar)
{
    const std::tm first = makeTime(2000, 1, 1, 12);
    std::tm start = first;
    std::time_t t = timegm(&start);
    for (;; t += 24 * 60 * 60) {
        std::tm day{};
        gmtime_r(&t, &day);
        if (day.tm_year + 1900 > 2039)
            break;
        std::array<char, 64> buffer{};
        std::strftime(buffer.data(), buffer.size(), "%d/%m/%Y %j %U %W %V %G", &day);
        int mday, month, year, yday, u, w, isoWeek, isoYear;
        ASSERT_EQ(std::sscanf(buffer.data(), "%d/%d/%d %d %d %d %d %d", &mday, &month, &year, &yday,
                              &u, &w, &isoWeek, &isoYear),
                  8);
        // The weekday of 1 January, made non-negative. For Tuesday 5 March 2024 (wday 2, yday 64),
        // (2 - 64) % 7 is -6 in C++, and adding 7 gives 1, a Monday.
        const int jan1Weekday = ((day.tm_wday - day.tm_yday) % 7 + 7) % 7;
        // %U puts days before the first Sunday in week 0, so the program's U is one more unless 1
        // January is itself a Sunday. %W does the same with Monday.
        const int expectedU = jan1Weekday == 0 ? u : u + 1;
        const int expectedW = jan1Weekday == 1 ? w : w + 1;
        // Days outside their own year's ISO weeks get 53.
        const int expectedV = isoYear == year ? isoWeek : 53;
        // Z keeps the calendar year except when the ISO year is the earlier one.
        const int expectedZ = isoYear < year ? isoYear : year;
        const QString expected = QString::asprintf("%02d/%02d/%04d %03d %d %d %d %04d", mday, month,
                                                   year, yday, expectedU, expectedW, expectedV,
                                                   expectedZ);
        ASSERT_EQ(FormatDateCode(u"DD/MM/YYYY JJJ U W V ZZZZ", day), expected) << buffer.data();
    }
}

} // namespace
