#include "model/fixed16.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using model::Fixed16;
using model::FormatFixed;
using model::FormatHex;
using model::ParseFixed;

constexpr Fixed16 units(int integer)
{
    return static_cast<Fixed16>(static_cast<std::uint32_t>(integer) << 16);
}

struct ParseCase {
    const char16_t *text;
    Fixed16 value;
    qsizetype end;
};

const ParseCase kParseCases[] = {
    {u"0x1FF", units(511), 5},
    {u"0x12345", units(0x2345), 7},
    {u"0X1f,", units(31), 4},
    {u"-0x10", -units(16), 5},
    {u"0x", 0, 2},
    {u"2.5", 0x28000, 3},
    {u" \"7", units(7), 3},
    {u"12abc", units(12), 2},
    {u"5.", units(5), 2},
    {u".1", 6553, 2},
    {u".5", 32768, 2},
    {u"0.99999999999999999999", 65535, 22},
    {u"1:30", units(90), 4},
    {u"1:99999", units((60 + 99999) % 65536), 7},
    {u"40000", units(-25536), 5},
    {u"65536", 0, 5},
    {u"-1.5", -0x18000, 4},
    {u"+3,", units(3), 2},
    {u"", 0, 0},
    {u"abc", 0, 0},
    {u"  x", 0, 2},
    {u"-", 0, 1},
    {u"3.25.7", 0x34000, 4},
};

struct FormatCase {
    Fixed16 value;
    int decimals;
    const char16_t *text;
};

const FormatCase kFormatCases[] = {
    {0x18000, 3, u"1.500"},
    {0, 3, u"0.000"},
    {-0x18000, 3, u"-1.500"},
    {units(5) + 0x8000, 1, u"5.5"},
    {0, 0, u"  0"},
    {units(-7), 0, u" -7"},
    {1, 3, u"0.000"},
    {units(1234) + 0x2000, 3, u"1234.125"},
    {INT_MAX, 3, u"32767.999"},
    {INT_MAX, 0, u"32767"},
    {units(32767) + 0xA000, 0, u"32767"},
    {INT_MIN, 3, u"-32768.000"},
};

void expectTextForms()
{
    for (const ParseCase &c : kParseCases) {
        qsizetype end = -1;
        EXPECT_EQ(ParseFixed(c.text, &end), c.value) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(end, c.end) << QString::fromUtf16(c.text).toStdString();
    }
    for (const FormatCase &c : kFormatCases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals), QString::fromUtf16(c.text)) << c.value;
    EXPECT_EQ(FormatHex(-257), u"-0x101");
    EXPECT_EQ(FormatHex(0x1FF), u"0x1FF");
    EXPECT_EQ(FormatHex(0), u"0x0");
    EXPECT_EQ(FormatHex(INT_MIN), u"-0x80000000");
}

TEST(Fixed16, ReadsAndWritesTheTextForms)
{
    expectTextForms();
}

// Numbers written beyond what 16.16 holds read as the language keeps them and are told apart
// from the numbers that read as written.
TEST(Fixed16, NumbersBeyondTheRangeAreToldApart)
{
    const struct {
        const char16_t *text;
        bool unheld;
    } cases[] = {
        {u"32767.99998", false}, {u"32768", true},     {u"-32768", false},  {u"-32768.5", true},
        {u"-32769", true},       {u"99999", true},     {u"40000", true},    {u"65536", true},
        {u"0x7FFF", false},      {u"0x8000", true},    {u"-0x8000", false}, {u"0x12345", true},
        {u"546:7", false},       {u"546:8", true},     {u"1:99999", true},  {u"0000000000001", false},
        {u"", false},            {u"abc", false},      {u"-", false},       {u"12abc", false},
    };
    for (const auto &c : cases) {
        bool unheld = !c.unheld;
        const Fixed16 value = ParseFixed(c.text, nullptr, &unheld);
        EXPECT_EQ(unheld, c.unheld) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(value, ParseFixed(c.text)) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(Fixed16, FormattedValuesReadBackWithinOneUnit)
{
    std::mt19937 random(1212);
    std::uniform_int_distribution<Fixed16> value(-units(256), units(256));
    for (int i = 0; i < 20000; ++i) {
        const Fixed16 v = value(random);
        const QString text = FormatFixed(v, 5);
        EXPECT_LE(std::abs(ParseFixed(text) - v), 1) << v << " " << text.toStdString();
    }
}

// The largest values round up to 32768 in a text, which reads back as -32768: each reads back
// as a positive value near it, at every number of decimals.
TEST(Fixed16, TheLargestValuesReadBackPositive)
{
    for (const Fixed16 v : {INT_MAX, INT_MAX - 1, units(32767) + 0xFF00, units(32767) + 0x8000})
        for (int decimals = 0; decimals <= 6; ++decimals) {
            const QString text = FormatFixed(v, decimals);
            const Fixed16 back = ParseFixed(text);
            EXPECT_GT(back, units(32766)) << v << " " << text.toStdString();
            EXPECT_LE(std::int64_t(back) - v, 1) << v << " " << text.toStdString();
        }
}

// The text of a number of thousandths, built from its digits.
std::string ThousandthsText(std::int64_t thousandths)
{
    const std::int64_t magnitude = thousandths < 0 ? -thousandths : thousandths;
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (thousandths < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

// Every text of three decimals that 16.16 holds is written again as itself once read: those
// of the largest magnitudes and those beyond 8192, where single precision has no third
// decimal left, included.
TEST(Fixed16, EveryTextOfThreeDecimalsIsWrittenAgainAsItself)
{
    constexpr std::int64_t kLargest = 32767999;
    std::vector<std::int64_t> thousandths = {0,       1,        -1,        999,       -999,      8191999,
                                             8192001, -8192001, 16383999,  16384001,  20000001,  -20000001,
                                             kLargest, -kLargest, kLargest - 1, -kLargest + 1};
    std::mt19937 random(1120);
    std::uniform_int_distribution<std::int64_t> any(-kLargest, kLargest);
    for (int i = 0; i < 50000; ++i)
        thousandths.push_back(any(random));
    for (const std::int64_t n : thousandths) {
        const QString text = QString::fromStdString(ThousandthsText(n));
        EXPECT_EQ(FormatFixed(ParseFixed(text), 3), text) << text.toStdString();
    }
}

// A value that no text of that many decimals gives is written as the nearest that reads back
// as a value the machine takes: near -32768 too, never as the -32768 that it refuses.
TEST(Fixed16, ValuesBetweenTextsAreWrittenAsTheNearestAMachineTakes)
{
    const struct {
        const char16_t *typed;
        int decimals;
        const char16_t *written;
    } cases[] = {
        {u"-32767.9995", 3, u"-32767.999"},  {u"-32767.99998", 3, u"-32767.999"}, {u"32767.9995", 3, u"32767.999"},
        {u"32767.99998", 3, u"32767.999"},   {u"-32767.6", 0, u"-32767"},         {u"-32767.96", 1, u"-32767.9"},
        {u"-32768", 3, u"-32768.000"},       {u"8192.0004", 3, u"8192.000"},      {u"20000.0006", 3, u"20000.001"},
        {u"-20000.0006", 3, u"-20000.001"},  {u"-12345.6789", 3, u"-12345.679"},
    };
    for (const auto &c : cases) {
        const Fixed16 value = ParseFixed(c.typed);
        const QString written = FormatFixed(value, c.decimals);
        EXPECT_EQ(written, QString::fromUtf16(c.written)) << QString::fromUtf16(c.typed).toStdString();
        bool unheld = true;
        const Fixed16 back = ParseFixed(written, nullptr, &unheld);
        EXPECT_FALSE(unheld) << written.toStdString();
        EXPECT_EQ(back == INT_MIN, value == INT_MIN) << written.toStdString();
    }
}

TEST(Fixed16, ManyDecimalsStillGiveTheNumber)
{
    const QString text = FormatFixed(units(1), 1000);
    EXPECT_TRUE(text.startsWith(u"1.000")) << text.toStdString();
    EXPECT_EQ(ParseFixed(text), units(1));
    EXPECT_EQ(FormatFixed(0x18000, -1), u"1.500000");
}

// Puts the C library and Qt into German, where the decimal separator is a comma, for the
// lifetime of the object. The locale is compiled into a temporary folder when the system
// has not generated it.
class GermanLocale {
public:
    GermanLocale() : m_previousQt(QLocale())
    {
        m_previousC = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            const int rc = QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8",
                                                           m_folder.filePath("de_DE.UTF-8")});
            if (rc == 0) {
                ::setenv("LOCPATH", m_folder.path().toLocal8Bit().constData(), 1);
                m_setPath = true;
                std::setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, m_previousC.c_str());
        if (m_setPath)
            ::unsetenv("LOCPATH");
        QLocale::setDefault(m_previousQt);
    }

    bool active() const { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

private:
    testing_support::TempFolder m_folder;
    std::string m_previousC;
    QLocale m_previousQt;
    bool m_setPath = false;
};

TEST(Fixed16, TextFormsDoNotDependOnTheLocale)
{
    GermanLocale german;
    if (!german.active())
        GTEST_SKIP() << "the German locale cannot be had on this system";
    EXPECT_EQ(QLocale().toString(1.5), u"1,5");
    expectTextForms();
}

} // namespace
