/*
 * Checks platform::Format, a printf-style formatter over a UTF-16 format text and typed arguments.
 * The expected results cover flags, width, precision, star arguments, length modifiers, %s, %c and
 * %%, and real conversions that ignore both the C and the Qt locale. A conversion whose argument
 * is missing or of the wrong kind makes Format return the whole format text unchanged, and a huge
 * width is capped.
 */
#include "platform/format.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

using platform::Format;

namespace {

TEST(Format, IntegerConversionsMatchPrintf)
{
    EXPECT_EQ(Format(u"%d", 42), u"42");
    EXPECT_EQ(Format(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042");
    EXPECT_EQ(Format(u"%+d % d %.3d", 7, 7, 7), u"+7  7 007");
    EXPECT_EQ(Format(u"%x %X %#x %08X", 255, 255, 255, 0xBEEF), u"ff FF 0xff 0000BEEF");
    // Negative values under %x and %u print as their 32-bit two's complement: -257 gives fffffeff
    // and -1 gives 4294967295.
    EXPECT_EQ(Format(u"%x %u", -257, -1), u"fffffeff 4294967295");
    EXPECT_EQ(Format(u"%d", std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
    // The l and I64 length modifiers are accepted and the value prints as with plain d or u.
    EXPECT_EQ(Format(u"%ld %lu %I64d", 1, 2u, std::int64_t(3)), u"1 2 3");
    // A star takes the width or precision from the argument before the value: 4 then 1 gives "
    // 1", 3 then 2 left-justified gives "2  ", and precision 2 then 3 gives "03".
    EXPECT_EQ(Format(u"%*d|%-*d|%.*d", 4, 1, 3, 2, 2, 3), u"   1|2  |03");
    // A negative star width means left-justify, as in printf.
    EXPECT_EQ(Format(u"%*d", -4, 1), u"1   ");
    // Precision zero with the value zero prints no digits at all.
    EXPECT_EQ(Format(u"%.0d", 0), u"");
}

TEST(Format, TextCharacterAndPercent)
{
    EXPECT_EQ(Format(u"Unable to find %s in %s", QStringLiteral("Deutsch"), QStringLiteral("/x")),
              u"Unable to find Deutsch in /x");
    EXPECT_EQ(Format(u"[%6s][%-6s][%.2s]", QStringLiteral("ab"), QStringLiteral("ab"),
                     QStringLiteral("abcdef")),
              u"[    ab][ab    ][ab]");
    // %c accepts a QChar, a char or an int code, so 67 gives C.
    EXPECT_EQ(Format(u"%c%c%c", QChar(u'ä'), 'b', 67), u"äbC");
    EXPECT_EQ(Format(u"100%% %s", "sure"), u"100% sure");
    EXPECT_EQ(Format(u"no conversions"), u"no conversions");
}

TEST(Format, RealsUseTheCLocaleWhateverTheUserLocale)
{
    // The current C locale name is kept so it can be restored at the end; a null result falls back
    // to "C".
    const char *previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // The German locale writes a comma as decimal separator, so the dots expected below show that
    // Format ignores both locale settings.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(Format(u"%3.*f", 3, 1.5), u"1.500");
    EXPECT_EQ(Format(u"%f|%.1f|%8.2f|%-8.2f|", 0.25, -2.25, 3.14159, 3.14159),
              u"0.250000|-2.2|    3.14|3.14    |");
    EXPECT_EQ(Format(u"%g %g %G", 0.0001, 1e20, 1e-10), u"0.0001 1e+20 1E-10");
    EXPECT_EQ(Format(u"%e", 12345.678), u"1.234568e+04");
    EXPECT_EQ(Format(u"%+08.2f", 3.5), u"+0003.50");
    // Infinity prints as "inf".
    EXPECT_EQ(Format(u"%f", std::numeric_limits<double>::infinity()), u"inf");
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}

// A conversion that does not fit its argument never reads a wrong type: the format text
// comes back unchanged.
TEST(Format, MismatchGivesTheRawFormat)
{
    const QString text = QStringLiteral("x");
    EXPECT_EQ(Format(u"%s items", 3), u"%s items");
    EXPECT_EQ(Format(u"%d items", text), u"%d items");
    EXPECT_EQ(Format(u"%f", 3), u"%f");
    // Too few arguments, a star given text, an unknown conversion, a lone percent at the end and
    // %n each return the format unchanged.
    EXPECT_EQ(Format(u"%d and %d", 1), u"%d and %d");
    EXPECT_EQ(Format(u"%*d", text, 1), u"%*d");
    EXPECT_EQ(Format(u"%q", 1), u"%q");
    EXPECT_EQ(Format(u"trailing %", 1), u"trailing %");
    EXPECT_EQ(Format(u"%n", 1), u"%n");
    // A null char pointer prints "(null)" rather than being read.
    EXPECT_EQ(Format(u"%s", static_cast<const char *>(nullptr)), u"(null)");
}

TEST(Format, HugeWidthIsBounded)
{
    // A width of 99999999999 is capped, so the result is exactly 65536 characters.
    EXPECT_EQ(Format(u"%99999999999d", 1).size(), 65536);
}

} // namespace
