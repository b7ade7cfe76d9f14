/*
 * A test checks CheckVinDigit against fixed numbers and against a reference rule written inside
 * the test. For 2000 random VINs the test computes the due check digit, puts it at the ninth place
 * and expects a pass, then puts a different digit there and expects kErrorCheckDigit. With
 * checking turned off, the function must accept any text. CheckErrorText must return the program's
 * message for each error code, and an empty string for 0.
 */
#include "datasources/check_errors.h"
#include "datasources/vin_check.h"

#include <gtest/gtest.h>

#include <QString>

#include <random>

namespace {

using namespace datasources;

// The public check digit rule, written out independently: letters are transliterated
// A-H 1-8, J-N 1-5, P 7, R 9, S-Z 2-9; the weighted sum's remainder of 11 is the digit, 10 is X.
QChar ReferenceCheckDigit(const QString &vin)
{
    // The ninth weight is 0 because that place holds the check digit itself, so the digit does not
    // count toward its own sum.
    static const int weights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    static const QString groups[] = {"ABCDEFGH", "JKLMN", "STUVWXYZ"};
    static const int firstValue[] = {1, 1, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        const QChar c = vin[i];
        int value = -1;
        if (c.isDigit())
            value = c.digitValue();
        else if (c == u'P')
            value = 7;
        else if (c == u'R')
            value = 9;
        // Letters in a group take the group's first value plus their offset in it, so 'C' gives 1
        // + 2 = 3 and 'T' gives 2 + 1 = 3.
        for (int g = 0; g < 3; ++g)
            if (groups[g].contains(c))
                value = firstValue[g] + int(groups[g].indexOf(c));
        sum += weights[i] * value;
    }
    // A remainder of 10 has no single digit, so it is written as 'X'; remainders 0 to 9 become '0'
    // to '9'.
    const int r = sum % 11;
    return r == 10 ? QChar(u'X') : QChar(u'0' + r);
}

TEST(VinCheck, KnownNumbers)
{
    struct Case {
        const char *vin;
        unsigned expected;
    };
    const Case cases[] = {
        {"1M8GDM9AXKP042788", kCheckPassed},      // check digit X
        {"1HGCM82633A004352", kCheckPassed},      // check digit 3
        {"JH4KA8260MC000000", kErrorCheckDigit},  // 0 where 7... is due
        {"1HGCM82633A00435", kErrorVinLength},    // 16 characters
        {"1HGCM82633A0043521", kErrorVinLength},  // 18 characters
        {"", kErrorVinLength},
        {"1m8gdm9axkp042788", kErrorVinCharacter}, // lower case
        {"1HGCM82633AO04352", kErrorVinCharacter}, // letter O
        {"1HGCM82633AI04352", kErrorVinCharacter}, // letter I
        {"1HGCM82633AQ04352", kErrorVinCharacter}, // letter Q
        {"1HGCM82633A-04352", kErrorVinCharacter},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckVinDigit(true, QString::fromLatin1(c.vin)), c.expected) << c.vin;
    // The reference rule is held to the known numbers too, so the random test below compares
    // against a rule shown to match real cases.
    EXPECT_EQ(ReferenceCheckDigit("1M8GDM9AXKP042788"), u'X');
    EXPECT_EQ(ReferenceCheckDigit("1HGCM82633A004352"), u'3');
    EXPECT_NE(ReferenceCheckDigit("JH4KA8260MC000000"), u'0');
    // A VIN with a digit outside ASCII is refused, not read as its digit value.
    EXPECT_EQ(CheckVinDigit(true, QStringLiteral("1HGCM82633A00435\u0662")), kErrorVinCharacter);
}

TEST(VinCheck, OffAcceptsAnything)
{
    // These inputs would fail each kind of check (length, character, check digit) if checking were
    // on.
    for (const char *text : {"", "abc", "JH4KA8260MC000000", "1HGCM82633AO04352"})
        EXPECT_EQ(CheckVinDigit(false, QString::fromLatin1(text)), kCheckPassed) << text;
}

TEST(VinCheck, AgreesWithTheReferenceRule)
{
    // I, O and Q are missing from the alphabet, so every generated VIN has only valid characters.
    const QString alphabet = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
    // A fixed seed makes each run draw the same 2000 VINs, so a failure can be repeated.
    std::mt19937 random(1965);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    for (int n = 0; n < 2000; ++n) {
        QString vin;
        for (int i = 0; i < 17; ++i)
            vin += alphabet[pick(random)];
        const QChar due = ReferenceCheckDigit(vin);
        vin[8] = due;
        ASSERT_EQ(CheckVinDigit(true, vin), kCheckPassed) << qPrintable(vin);
        // The digit moves to one it can never equal: '3' becomes '4', '9' becomes 'X' and 'X'
        // becomes '0'.
        vin[8] = due == u'X' ? QChar(u'0') : QChar(due == u'9' ? u'X' : QChar(due.unicode() + 1));
        ASSERT_EQ(CheckVinDigit(true, vin), kErrorCheckDigit) << qPrintable(vin);
    }
}

// The messages are compared character for character, so the texts must stay exactly as written.
TEST(CheckErrors, TextsOfTheProgram)
{
    EXPECT_EQ(CheckErrorText(32796), "Incorret length of VIN");
    EXPECT_EQ(CheckErrorText(32797), "Invalid charactes in String. String must end with a minimum "
                                     "of 4 numeric characters for duplicate checking.");
    EXPECT_EQ(CheckErrorText(32798), "Out of memory for duplicate storage");
    EXPECT_EQ(CheckErrorText(32799), "Not an Error");
    EXPECT_EQ(CheckErrorText(32800), "Duplicate VIN");
    EXPECT_EQ(CheckErrorText(32801), "Invalid Check Digit");
    EXPECT_EQ(CheckErrorText(32802), "Invalid character in VIN");
    EXPECT_EQ(CheckErrorText(0), QString());
}

} // namespace
