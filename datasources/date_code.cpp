/*
 * Expands a date-code pattern into text from a broken-down local time. The pattern is scanned left
 * to right: a run of one repeated code letter becomes a field whose form depends on the run's
 * length, '@' copies the next character literally, and any other character passes through. Output
 * stops growing once it holds kMaxDateCode characters and is cut to that length. The overload with
 * messages takes the current local time and reports when it cannot get it.
 */
#include "datasources/date_code.h"

#include "platform/format.h"

#include <algorithm>
#include <array>

namespace datasources {

namespace {

// Runs longer than this are written as if they had this width.
constexpr int kMaxRunWidth = 9;

constexpr std::array<const char16_t *, 7> kShortDays{u"SUN", u"MON", u"TUE", u"WED",
                                                     u"THU", u"FRI", u"SAT"};
constexpr std::array<const char16_t *, 7> kLongDays{u"SUNDAY",   u"MONDAY", u"TUESDAY",
                                                    u"WEDNESDAY", u"THURSDAY", u"FRIDAY",
                                                    u"SATURDAY"};
constexpr std::array<const char16_t *, 12> kShortMonths{u"JAN", u"FEB", u"MAR", u"APR",
                                                        u"MAY", u"JUN", u"JUL", u"AUG",
                                                        u"SEP", u"OCT", u"NOV", u"DEC"};
constexpr std::array<const char16_t *, 12> kLongMonths{
    u"JANUARY", u"FEBRUARY", u"MARCH",     u"APRIL",   u"MAY",      u"JUNE",
    u"JULY",    u"AUGUST",   u"SEPTEMBER", u"OCTOBER", u"NOVEMBER", u"DECEMBER"};

bool isCodeLetter(char16_t upper)
{
    // Expects an upper-cased letter, so code letters work in either case.
    return QStringView(u"DWMYJHSAUVZ").contains(QChar(upper));
}

char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// A name from a table, or nothing for an index outside it.
template <std::size_t N>
QString nameAt(const std::array<const char16_t *, N> &names, int index)
{
    return index >= 0 && index < int(N) ? QString::fromUtf16(names[std::size_t(index)]) : QString();
}

QString number(int value, int k)
{
    // A single letter gives no padding (7); longer runs pad to two digits (07), whatever their
    // length.
    return platform::Format(k == 1 ? u"%d" : u"%02d", value);
}

// The last `width` digits of a year, zero-padded to `width`.
QString lastDigits(int year, int width)
{
    int modulus = 1;
    for (int i = 0; i < width; ++i)
        modulus *= 10;
    // E.g. 2024 with width 2 gives 24, with width 3 gives 024.
    return platform::Format(u"%0*d", width, year % modulus);
}

// Week number where week 1 holds 1 January and weeks begin on the day `firstDay` (0 Sunday).
int weekFrom(const std::tm &time, int firstDay)
{
    // f is the year-day of the latest week start; e.g. year-day 10 on a Wednesday with firstDay 0
    // gives f 7 and week 1 + 13/7 = 2.
    const int f = time.tm_yday - (time.tm_wday - firstDay + 7) % 7;
    return f <= 0 ? 1 : 1 + (f + 6) / 7;
}

// Week of the year counted from the first week with four days in the year, 0 for the days
// before it.
int mondayWeek(const std::tm &time)
{
    // d is the year-day of this week's Monday and r the year-day of the year's first Monday; e.g.
    // 1 January on a Friday gives d -4, r 3, q 0, so week 0.
    const int d = time.tm_yday - (time.tm_wday + 6) % 7;
    const int r = (d + 7) % 7;
    const int q = (d + 6) / 7;
    return r >= 1 && r <= 3 ? q : q + 1;
}

} // namespace

QString FormatDateCode(QStringView format, const std::tm &time)
{
    const int year = time.tm_year + 1900;
    // An upper-case 'A' from an H run onward writes that hour in 12-hour form.
    const qsizetype lastUpperA = format.lastIndexOf(u'A');
    bool minutes = false;
    QString out;
    // The length is checked before each pattern character, so the last field may overshoot; the
    // truncate after the loop trims it.
    for (qsizetype i = 0; i < format.size() && out.size() < kMaxDateCode; ++i) {
        const char16_t c = format[i].unicode();
        if (c == u'@') {
            // A trailing '@' writes nothing.
            if (++i < format.size())
                out += format[i];
            continue;
        }
        const char16_t code = asciiUpper(c);
        if (!isCodeLetter(code)) {
            out += QChar(c);
            continue;
        }
        int k = 1;
        // A run continues only on the identical character, so "Dd" is two runs of one although
        // both are code D.
        while (i + 1 < format.size() && format[i + 1] == c) {
            ++k;
            ++i;
        }
        // E.g. twelve Y write 2024 as the nine digits 000002024.
        k = std::min(k, kMaxRunWidth);

        switch (code) {
        case u'D':
            // D runs of five or more write nothing.
            if (k <= 2)
                out += number(time.tm_mday, k);
            else if (k == 3)
                out += nameAt(kShortDays, time.tm_wday);
            else if (k == 4)
                out += nameAt(kLongDays, time.tm_wday);
            break;
        case u'M':
            // After an H run the next M run is minutes and clears the flag, so in "HH:MM DD/MM"
            // the second MM is the month.
            if (minutes)
                out += platform::Format(u"%02d", time.tm_min);
            else if (k <= 2)
                out += number(time.tm_mon + 1, k);
            else if (k == 3)
                out += nameAt(kShortMonths, time.tm_mon);
            else if (k == 4)
                out += nameAt(kLongMonths, time.tm_mon);
            minutes = false;
            break;
        case u'Y':
            out += lastDigits(year, k);
            break;
        case u'J':
            out += platform::Format(u"%0*d", k, time.tm_yday + 1);
            break;
        case u'H': {
            int hour = time.tm_hour;
            // 12-hour form applies when an upper-case 'A' stands at or after this run's last
            // letter: at 13:05, "HH:MMA" gives "01:05P", while "AHH" keeps 13.
            if (lastUpperA >= i) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += number(hour, k);
            minutes = true;
            break;
        }
        case u'S':
            out += platform::Format(u"%02d", time.tm_sec);
            break;
        case u'A':
            // Only AA gives AM or PM; any other run length gives a single A or P.
            out += time.tm_hour < 12 ? (k == 2 ? u"AM" : u"A") : (k == 2 ? u"PM" : u"P");
            break;
        case u'U':
            out += number(weekFrom(time, 0), k);
            break;
        case u'W':
            out += number(weekFrom(time, 1), k);
            break;
        case u'V': {
            const int week = mondayWeek(time);
            // Days before the first four-day week are written as week 53, and a Z run then writes
            // the previous year.
            out += number(week == 0 ? 53 : week, k);
            break;
        }
        case u'Z':
            out += lastDigits(mondayWeek(time) == 0 ? year - 1 : year, k);
            break;
        }
    }
    out.truncate(kMaxDateCode);
    return out;
}

int FormatDateCode(QString &output, QStringView format, platform::UserMessages &messages)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // std::time fails with -1 and localtime_r with nullptr; either way output is left as it was
    // and -1 is returned.
    if (now == std::time_t(-1) || localtime_r(&now, &local) == nullptr) {
        messages.push_back({platform::UserMessage::Kind::Message, QStringLiteral("Unable to get local time")});
        return -1;
    }
    output = FormatDateCode(format, local);
    return 0;
}

} // namespace datasources
